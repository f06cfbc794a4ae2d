// cairo draws the framebuffer layers into an ARGB32 surface that is then turned into
// straight RGBA.
#include "platform/imaging/framebuffer_renderer.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/json_members.h"

namespace orvanel::platform {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Defaults to white, which is also what parseColour gives for a text of the wrong length.
struct Colour {
  double red = 1;
  double green = 1;
  double blue = 1;
};

// "#rrggbb"; validation has already checked the form.
Colour parseColour(const std::string& text) {
  // Reads two hex digits and scales them to cairo's 0 to 1 range: "#336699" gives 51, 102 and 153,
  // so 0.2, 0.4 and 0.6.
  auto channel = [&](std::size_t at) {
    return static_cast<double>(std::stoi(text.substr(at, 2), nullptr, 16)) / 255.0;
  };
  if (text.size() != 7) return Colour{};
  return Colour{channel(1), channel(3), channel(5)};
}

void setColour(cairo_t* context, const Json& entry, const char* fallback) {
  const Colour colour = parseColour(entry.value("color", std::string(fallback)));
  cairo_set_source_rgb(context, colour.red, colour.green, colour.blue);
}

// A member that yields no number counts as 0, so a rectangle without a width covers nothing.
double number(const Json& entry, const char* key) {
  return jsonNumber(entry, key).value_or(0.0);
}

// Set once a text has been drawn: only then do cairo's and fontconfig's caches hold fonts.
std::atomic<bool> textsDrawn{false};

// A premultiplied ARGB32 copy of a straight RGBA picture.
Surface pictureSurface(const RgbaImage& picture) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(picture.width),
                                             static_cast<int>(picture.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
  // cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, so
  // that it does not work from stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::int64_t y = 0; y < picture.height; ++y) {
    // The stride is in bytes and is cairo's to choose, so rows are found through it and not
    // through the width.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    const std::uint8_t* source = picture.pixels.data() + y * picture.width * 4;
    for (std::int64_t x = 0; x < picture.width; ++x) {
      const std::uint32_t alpha = source[x * 4 + 3];
      // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255, giving 100.
      auto premultiplied = [&](std::uint8_t value) { return (value * alpha + 127) / 255; };
      // ARGB32 is a 32-bit word in native byte order, so channels are placed by shifts and not by
      // byte position.
      row[x] = (alpha << 24) | (premultiplied(source[x * 4]) << 16) |
               (premultiplied(source[x * 4 + 1]) << 8) | premultiplied(source[x * 4 + 2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace

// Paints in a fixed order, each layer over the one before: background, picture, rectangles, texts.
// The result has the size of the area, with fractions cut off, and pixels outside every display
// stay fully transparent.
RgbaImage renderFramebuffer(const Json& framebuffer, const std::vector<Rect>& displays,
                            const RgbaImage* picture, const Rect& area) {
  RgbaImage image;
  image.width = static_cast<std::int64_t>(area.width);
  image.height = static_cast<std::int64_t>(area.height);
  // Zeroed up front, so the early return below delivers a transparent picture of the requested
  // size.
  image.pixels.assign(static_cast<std::size_t>(image.width * image.height * 4), 0);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                             static_cast<int>(image.height)));
  // The empty check also protects displays.front() further down.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || displays.empty()) {
    return image;
  }
  {
    // The inner scope ends the context, and with it all drawing, before the pixels are read.
    Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    // Moves global points to surface pixels: with the area at (100, 50), point (110, 60) lands on
    // pixel (10, 10).
    cairo_translate(cr, -area.x, -area.y);
    for (const Rect& display : displays) {
      cairo_rectangle(cr, display.x, display.y, display.width, display.height);
    }
    // Limits all later drawing to the union of the displays. It also clears the path, which would
    // otherwise be filled along with the first rectangle.
    cairo_clip(cr);
    if (const auto it = framebuffer.find("background"); it != framebuffer.end()) {
      const Colour colour = parseColour(it->get<std::string>());
      cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    } else {
      cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_paint(cr);
    if (picture != nullptr && picture->width > 0 && picture->height > 0) {
      Surface source = pictureSurface(*picture);
      const Rect& main = displays.front();
      // The picture is drawn unscaled from the first display's top-left corner; where it does not
      // reach, the background stays.
      cairo_set_source_surface(cr, source.get(), main.x, main.y);
      cairo_paint(cr);
    }
    if (const auto rects = framebuffer.find("rects"); rects != framebuffer.end()) {
      for (const Json& rect : *rects) {
        setColour(cr, rect, "#000000");
        cairo_rectangle(cr, number(rect, "x"), number(rect, "y"), number(rect, "width"),
                        number(rect, "height"));
        cairo_fill(cr);
      }
    }
    if (const auto texts = framebuffer.find("texts"); texts != framebuffer.end()) {
      // Set before any font call, so releaseTextCaches cannot miss fonts loaded here.
      textsDrawn.store(true, std::memory_order_relaxed);
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      for (const Json& text : *texts) {
        setColour(cr, text, "#000000");
        const double size = number(text, "size");
        cairo_set_font_size(cr, size > 0 ? size : 16);
        // The point is the left end of the text's baseline, so letters rise above y.
        cairo_move_to(cr, number(text, "x"), number(text, "y"));
        cairo_show_text(cr, text.value("text", std::string()).c_str());
      }
    }
  }
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::int64_t y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = image.pixels.data() + y * image.width * 4;
    for (std::int64_t x = 0; x < image.width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t alpha = pixel >> 24;
      auto straight = [&](std::uint32_t value) -> std::uint8_t {
        // Undoes the premultiplication with rounding, and alpha 0 gives 0 instead of a division by
        // zero. Low alpha loses precision: 200 at alpha 128 was stored as 100 and returns as 199.
        return alpha == 0 ? 0 : static_cast<std::uint8_t>((value * 255 + alpha / 2) / alpha);
      };
      out[x * 4] = straight((pixel >> 16) & 0xff);
      out[x * 4 + 1] = straight((pixel >> 8) & 0xff);
      out[x * 4 + 2] = straight(pixel & 0xff);
      out[x * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

void releaseTextCaches() {
  // The exchange clears the flag in one step, so of several callers only one does the cleanup, and
  // it runs again only after another text is drawn. cairo requires that no cairo objects are in
  // use at that point.
  if (!textsDrawn.exchange(false, std::memory_order_relaxed)) return;
  // cairo's caches go first because they hold fontconfig's patterns.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace orvanel::platform
