// Desktop entries of the XDG data folders, read as far as the bundle identifier needs.
#include "platform/desktop/x11/desktop_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/regular_file.h"

namespace orvanel::platform::x11 {
namespace {

constexpr std::uint64_t kMaxDesktopEntryBytes = 256 * 1024;
constexpr std::size_t kMaxEnvironBytes = 256 * 1024;

bool sameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A variable of another process's environment, read from /proc without following it into
// anything but the kernel's own file.
std::optional<std::string> processVariable(ProcessId pid, std::string_view name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string environ;
  char buffer[8192];
  while (environ.size() < kMaxEnvironBytes) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    environ.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return environmentValueOf(environ, name);
}

}  // namespace

std::optional<std::string> startupWMClassOf(std::string_view entryText) {
  bool inEntry = false;
  std::size_t start = 0;
  while (start < entryText.size()) {
    std::size_t end = entryText.find('\n', start);
    if (end == std::string_view::npos) end = entryText.size();
    std::string_view line = entryText.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("[")) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    constexpr std::string_view kKey = "StartupWMClass=";
    if (inEntry && line.starts_with(kKey)) return std::string(line.substr(kKey.size()));
  }
  return std::nullopt;
}

std::optional<std::string> environmentValueOf(std::string_view block, std::string_view name) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\0', start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view entry = block.substr(start, end - start);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> applicationFolders(const Environment& environment, const std::string& dataHome) {
  std::vector<std::string> folders;
  if (!dataHome.empty()) folders.push_back(dataHome + "/applications");
  const std::string dataDirs = lookup(environment, "XDG_DATA_DIRS").value_or("");
  std::string dirs = !dataDirs.empty() ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (dir.starts_with("/")) folders.push_back(dir + "/applications");
    start = end + 1;
  }
  return folders;
}

std::optional<std::string> desktopIdOfPath(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  constexpr std::string_view kSuffix = ".desktop";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  return name.substr(0, name.size() - kSuffix.size());
}

std::optional<std::string> desktopIdForClass(const std::vector<std::string>& folders,
                                             const std::string& wmClass) {
  std::optional<std::string> byName;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".desktop") entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    for (const std::filesystem::path& entry : entries) {
      const std::optional<std::string> id = desktopIdOfPath(entry.string());
      if (!id) continue;
      Result<std::string> text = readRegularFile(entry.string(), kMaxDesktopEntryBytes);
      if (text.ok()) {
        const std::optional<std::string> declared = startupWMClassOf(text.value());
        if (declared && *declared == wmClass) return id;
      }
      if (!byName && sameWithoutCase(*id, wmClass)) byName = id;
    }
  }
  return byName;
}

std::optional<std::string> desktopFileIdFor(ProcessId pid, const std::optional<std::string>& wmClass,
                                            const std::optional<std::string>& gtkApplicationId,
                                            const Environment& environment, const std::string& dataHome) {
  if (const std::optional<std::string> launched = processVariable(pid, "GIO_LAUNCHED_DESKTOP_FILE")) {
    if (std::optional<std::string> id = desktopIdOfPath(*launched)) return id;
  }
  if (gtkApplicationId) return gtkApplicationId;
  if (!wmClass) return std::nullopt;
  // Scanning the data folders is costly; an answer holds for the life of the process.
  static std::map<std::string, std::optional<std::string>> byClass;
  auto known = byClass.find(*wmClass);
  if (known == byClass.end())
    known = byClass.emplace(*wmClass, desktopIdForClass(applicationFolders(environment, dataHome), *wmClass))
                .first;
  if (known->second) return known->second;
  return wmClass;
}

}  // namespace orvanel::platform::x11
