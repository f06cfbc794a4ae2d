// The pictures of SkillAppearance: a skill's symbol and its application's icon as 40 × 40
// PNG data URLs, the payload they go into, and the caches that keep them for the process.
// Symbols are the project's own SVG files; icons come from the desktop entries and the
// hicolor icon theme, as desktops find them.
#include <cairo.h>
#include <dirent.h>
#include <librsvg/rsvg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "app/teach/skill_appearance.h"
#include "base/base64.h"
#include "base/regular_file.h"

namespace orvanel::app {
namespace {

// Put before each picture drawn here, and also how enrich recognises a skill's symbol that is
// already a picture.
constexpr const char* kDataURLPrefix = "data:image/png;base64,";
constexpr std::uint64_t kLargestPicture = 8 * 1024 * 1024;
constexpr std::uint64_t kLargestDesktopEntry = 1024 * 1024;

// The mutex guards every member. No entry is ever erased, so an icon or symbol file changed after
// its picture was remembered is not read again in this process.
struct SkillAppearanceCaches {
  std::mutex mutex;
  // The session is kept beside the name so that a skill pointing to a new recording misses the
  // cache. An empty name is a remembered recording without a main application.
  std::map<std::string, std::pair<std::string, std::string>> apps;  // key → (session, name)
  // Holds successes only: a symbol that could not be drawn is tried again at the next call.
  std::map<std::string, std::string> symbols;
  std::map<std::string, std::string> icons;  // "" is a remembered miss
  // Empty until setSymbolFolder sets it or the first symbol that has to be drawn fills in the
  // default.
  std::string symbolFolder;
};

SkillAppearanceCaches& caches() {
  // Allocated once and never deleted, so a thread still drawing while the process exits does not
  // meet destroyed maps or a destroyed mutex.
  static SkillAppearanceCaches* shared = new SkillAppearanceCaches;
  return *shared;
}

// Must match ignoredApps in skill_appearance.cc. That list filters the counting in mainApp; this
// one also stops a skill that names such an application itself.
const std::set<std::string>& ignoredAppNames() {
  static const std::set<std::string> ignored = {
      "Orvanel", "Orvanel Corvantis", "UserNotificationCenter", "loginwindow",
      "Dock",    "SystemUIServer",    "Control Center"};
  return ignored;
}

std::string defaultSymbolFolder() {
  char self[4096];
  // readlink adds no terminating zero, so the path is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "symbols";
  std::string path(self, static_cast<std::size_t>(length));
  // Drops the program's file name: "/opt/demo/app" gives "/opt/demo/Contents/Resources/symbols".
  path = path.substr(0, path.rfind('/'));
  return path + "/Contents/Resources/symbols";
}

// A name that could leave its folder never becomes a path.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool hasSuffix(const std::string& text, const std::string& suffix) {
  // The size is compared first, since the subtraction would wrap around for a text shorter than
  // the suffix. Case counts: ".PNG" is not ".png".
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// cairo hands over the encoded PNG in pieces; `closure` is the string that collects them.
cairo_status_t appendPNGBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws a picture of `width` × `height` centred in a 20-point square at two pixels a point,
// white where it drew when `white` is set.
std::optional<std::string> renderPNG(double width, double height, const std::function<void(cairo_t*)>& draw,
                                     bool white) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
  // before the divisions below.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  // The smaller ratio fits the whole picture and keeps its proportions. For 64 × 32 it is
  // min(0.3125, 0.625) = 0.3125: the picture becomes 20 × 10 points and is moved down by 5.
  const double f = std::min(20 / width, 20 / height);
  cairo_save(cr);
  cairo_translate(cr, (20 - width * f) / 2, (20 - height * f) / 2);
  cairo_scale(cr, f, f);
  draw(cr);
  // Returns to the 20-point coordinates, so that the rectangle below covers the whole square and
  // not a square in the picture's own units.
  cairo_restore(cr);
  if (white) {
    // ATOP keeps the alpha already there and replaces only the colour: empty pixels stay empty and
    // soft edges stay soft. The default operator would fill the entire square with white.
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, 20, 20);
    cairo_fill(cr);
  }
  // A cairo context keeps its first error, so one check after all the drawing covers every step.
  // It has to be read before the context is destroyed.
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::string bytes;
  const bool encoded = drawn && cairo_surface_write_to_png_stream(surface, appendPNGBytes, &bytes) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!encoded) return std::nullopt;
  return kDataURLPrefix + base64Encode(bytes);
}

std::optional<std::string> renderSVG(const std::string& bytes, bool white) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  gdouble width = 0, height = 0;
  // An SVG sized in percentages has no pixel size of its own; the logical rectangle of the whole
  // document serves instead. If that cannot be had either, the size stays 0 × 0 and renderPNG
  // returns nothing.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    RsvgRectangle ink, logical;
    if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
      width = logical.width;
      height = logical.height;
    }
  }
  std::optional<std::string> url = renderPNG(
      width, height,
      [&](cairo_t* cr) {
        // The viewport is the picture's own size, because renderPNG has already set the scale that
        // fits it into the square.
        const RsvgRectangle viewport{0, 0, width, height};
        GError* renderError = nullptr;
        if (!rsvg_handle_render_document(handle, cr, &viewport, &renderError) && renderError) {
          g_error_free(renderError);
        }
      },
      white);
  // The drawing callback uses the handle, so it is released only after renderPNG has returned.
  g_object_unref(handle);
  return url;
}

// A read position in a string it does not own; the string must outlive the decoding.
struct PNGBytes {
  const std::string* bytes;
  std::size_t offset = 0;
};

cairo_status_t readPNGBytes(void* closure, unsigned char* data, unsigned int length) {
  PNGBytes* source = static_cast<PNGBytes*>(closure);
  // cairo asks for an exact number of bytes, so a shorter rest is an error and a truncated file
  // fails to decode. `offset` never passes the size, which keeps the subtraction from wrapping.
  if (source->bytes->size() - source->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(source->bytes->data() + source->offset, length, data);
  source->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> renderPicture(const std::string& path, bool white) {
  Result<std::string> bytes = readRegularFile(path, kLargestPicture);
  if (!bytes.ok()) return std::nullopt;
  // The file name alone decides the decoder: whatever does not end in ".svg" is read as PNG, and
  // other formats end in the failure branch below.
  if (hasSuffix(path, ".svg")) return renderSVG(bytes.value(), white);
  PNGBytes source{&bytes.value()};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(readPNGBytes, &source);
  // cairo reports a failed decode through the status of a surface it still returns, not through a
  // null pointer; that surface is destroyed as well.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return std::nullopt;
  }
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  std::optional<std::string> url = renderPNG(
      width, height,
      [&](cairo_t* cr) {
        cairo_set_source_surface(cr, image, 0, 0);
        // The filter belongs to the current source pattern, so it has to be set after the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
      },
      white);
  cairo_surface_destroy(image);
  return url;
}

// The data folders in the order desktops search them: the user's data home, then the
// system's.
std::vector<std::string> dataFolders(const Environment& environment, const std::string& dataHome) {
  std::vector<std::string> folders;
  folders.push_back(dataHome);
  std::string dirs = lookup(environment, "XDG_DATA_DIRS").value_or("");
  // An unset and an empty variable both mean the standard folders.
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string folder = dirs.substr(start, end - start);
    // Empty and relative pieces are skipped: "/a::b:/c" adds "/a" and "/c".
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> desktopEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A data folder without "applications" is normal and simply gives no entries.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (hasSuffix(name, ".desktop")) names.push_back(name);
  }
  closedir(dir);
  // readdir returns names in no fixed order. Sorting makes the choice between two entries with the
  // same "Name=" the same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// `icon` must not be empty; desktopEntryIcon returns nothing rather than an empty value.
std::optional<std::string> iconFile(const std::string& icon, const std::vector<std::string>& folders) {
  if (icon[0] == '/') return access(icon.c_str(), R_OK) == 0 ? std::optional(icon) : std::nullopt;
  if (!isPlainName(icon)) return std::nullopt;
  // Only these two endings count as a file name. "org.demo.Viewer" has dots but neither ending, so
  // both "org.demo.Viewer.png" and "org.demo.Viewer.svg" are tried.
  const bool named = hasSuffix(icon, ".png") || hasSuffix(icon, ".svg");
  const std::vector<std::string> files = named ? std::vector<std::string>{icon}
                                               : std::vector<std::string>{icon + ".png", icon + ".svg"};
  // In order of preference. The smallest size is already above the 40 pixels drawn, so a bitmap of
  // its nominal size is shrunk, not enlarged.
  static const std::vector<std::string> sizes = {"48x48",   "64x64",   "72x72",   "96x96",   "128x128",
                                                 "192x192", "256x256", "512x512", "scalable"};
  // Size is the outer loop, so it outweighs the folder: a 48x48 icon in a system folder is taken
  // before a 64x64 one in the user's data home.
  for (const std::string& size : sizes) {
    for (const std::string& folder : folders) {
      for (const std::string& file : files) {
        const std::string path = folder + "/icons/hicolor/" + size + "/apps/" + file;
        if (access(path.c_str(), R_OK) == 0) return path;
      }
    }
  }
  for (const std::string& file : files) {
    const std::string path = "/usr/share/pixmaps/" + file;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return std::nullopt;
}

std::optional<std::string> findAppIcon(const std::string& name, const Environment& environment,
                                       const std::string& dataHome) {
  const std::vector<std::string> folders = dataFolders(environment, dataHome);
  for (const std::string& folder : folders) {
    const std::string applications = folder + "/applications";
    for (const std::string& entry : desktopEntries(applications)) {
      Result<std::string> text = readRegularFile(applications + "/" + entry, kLargestDesktopEntry);
      if (!text.ok()) continue;
      const std::optional<std::string> icon = desktopEntryIcon(text.value(), name);
      // An entry with another name, or with the right name but no icon, is passed over, and a
      // later entry may still supply the picture.
      if (!icon) continue;
      // The first entry with the name decides, found or not.
      const std::optional<std::string> path = iconFile(*icon, folders);
      if (!path) return std::nullopt;
      // Application icons keep their own colours; only symbols are painted white.
      return renderPicture(*path, false);
    }
  }
  return std::nullopt;
}

std::string stringMember(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Collects both values in one pass and compares the name at the end, since the keys may come in
// either order. A translated "Name[de]=" line does not match the five characters "Name=" and is
// ignored.
std::optional<std::string> desktopEntryIcon(std::string_view entry, std::string_view name) {
  bool mainGroup = false;
  std::optional<std::string_view> entryName, icon;
  std::size_t start = 0;
  while (start < entry.size()) {
    std::size_t end = entry.find('\n', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view line = entry.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') {
      // Set anew at each group header, so the "Name=" and "Icon=" of a group such as "[Desktop
      // Action new]" do not count.
      mainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!mainGroup) continue;
    if (line.substr(0, 5) == "Name=" && !entryName) entryName = line.substr(5);
    if (line.substr(0, 5) == "Icon=" && !icon) icon = line.substr(5);
  }
  if (!entryName || *entryName != name || !icon || icon->empty()) return std::nullopt;
  // The views point into `entry`; the copy lets the result outlive it.
  return std::string(*icon);
}

void SkillAppearance::setSymbolFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(caches().mutex);
  caches().symbolFolder = std::move(folder);
}

std::optional<std::string> SkillAppearance::symbolPNG(const std::string& name) {
  SkillAppearanceCaches& shared = caches();
  // Held through the file read and the drawing, so a symbol is drawn by one thread while others
  // wait. The mutex is not recursive: nothing called from here may lock it again.
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (const auto cached = shared.symbols.find(name); cached != shared.symbols.end()) return cached->second;
  if (shared.symbolFolder.empty()) shared.symbolFolder = defaultSymbolFolder();
  auto load = [&](const std::string& symbol) -> std::optional<std::string> {
    if (!isPlainName(symbol)) return std::nullopt;
    Result<std::string> bytes = readRegularFile(shared.symbolFolder + "/" + symbol + ".svg", kLargestPicture);
    if (!bytes.ok()) return std::nullopt;
    return bytes.value();
  };
  std::optional<std::string> svg = load(name);
  if (!svg) svg = load("sparkles");
  if (!svg) return std::nullopt;
  std::optional<std::string> url = renderSVG(*svg, true);
  // Stored under the requested name even when the picture is that of "sparkles", so the missing
  // file is not looked for again.
  if (url) shared.symbols[name] = *url;
  return url;
}

std::optional<std::string> SkillAppearance::appPNG(const std::string& name, const Environment& environment,
                                                   const std::string& dataHome) {
  SkillAppearanceCaches& shared = caches();
  {
    // Locked only for the lookup and again for the storing, so the search through folders and
    // files holds up no other caller. Two threads may then search for the same name at once; the
    // later result replaces the earlier one.
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (const auto cached = shared.icons.find(name); cached != shared.icons.end()) {
      if (cached->second.empty()) return std::nullopt;
      return cached->second;
    }
  }
  if (!isPlainName(name)) return std::nullopt;
  const std::optional<std::string> url = findAppIcon(name, environment, dataHome);
  std::lock_guard<std::mutex> lock(shared.mutex);
  // A miss is stored as an empty string, which no real data URL can be; the lookup above turns it
  // back into nothing.
  shared.icons[name] = url.value_or("");
  return url;
}

void SkillAppearance::enrich(const Json& skill, Json& payload, const Environment& environment,
                             const std::string& dataHome) {
  // A payload that is not an object is replaced by an empty one, since the assignments below need
  // keys.
  if (!payload.is_object()) payload = Json::object();
  std::string symbol = stringMember(skill, "symbol");
  // rfind with position 0 tests only the start of the text, so this means "begins with the
  // prefix".
  if (symbol.rfind(kDataURLPrefix, 0) == 0) {
    payload["symbol"] = symbol;
  } else {
    if (symbol.empty()) symbol = fallbackSymbol(stringMember(skill, "name"));
    if (const std::optional<std::string> url = symbolPNG(symbol)) {
      payload["symbol"] = *url;
    } else {
      payload.erase("symbol");
    }
  }

  std::string app = cleanApp(stringMember(skill, "app"));
  const std::string session = stringMember(skill, "source_session");
  if (app.empty() && !session.empty()) {
    // `skill` is const, and reading a key that is absent from a const object is not allowed, so
    // `contains` comes before the access.
    const bool hasId = skill.is_object() && skill.contains("id") && skill["id"].is_string();
    const std::string key = hasId ? skill["id"].get<std::string>() : session;
    SkillAppearanceCaches& shared = caches();
    std::optional<std::string> known;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      // With the same id but another recording the entry does not count; the main application is
      // worked out again and overwrites it.
      if (const auto cached = shared.apps.find(key); cached != shared.apps.end() && cached->second.first == session) {
        known = cached->second.second;
      }
    }
    if (known) {
      app = *known;
    } else {
      // Reads and parses a whole recording log, so it runs without the lock.
      app = mainApp(session).value_or("");
      std::lock_guard<std::mutex> lock(shared.mutex);
      // An empty result is remembered too, which saves reading the log again for a recording that
      // names no application.
      shared.apps[key] = {session, app};
    }
  }
  // An unknown or ignored application leaves any "app" and "appIcon" already in the payload as
  // they are.
  if (!app.empty() && ignoredAppNames().count(app) == 0) {
    payload["app"] = app;
    if (const std::optional<std::string> icon = appPNG(app, environment, dataHome)) payload["appIcon"] = *icon;
  }
}

}  // namespace orvanel::app
