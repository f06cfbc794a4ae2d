// Desktop pictures: the safe-file rule, the installed pictures in collation order and the
// read-back of every display.
#include "engine/desktop/wallpaper.h"

#include <sys/stat.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/ascii_case.h"
#include "engine/desktop/standard_path.h"

namespace orvanel::engine {
namespace {

constexpr Duration kReadBackPoll = std::chrono::milliseconds(20);

bool hasPictureExtension(const std::string& path) {
  const std::string extension = asciiLowercased(std::filesystem::path(path).extension().string());
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".heic";
}

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// The collator of the process locale (root for C and POSIX), with numeric ordering on at
// its default strength; nothing when ICU cannot open one.
Collator pictureCollator() {
  const char* current = std::setlocale(LC_COLLATE, nullptr);
  std::string name = current == nullptr ? "C" : current;
  name = name.substr(0, name.find_first_of(".@"));
  // The empty name is ICU's root locale.
  if (name == "C" || name == "POSIX") name.clear();
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(name.c_str(), &status));
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

// Appends the safe pictures under `folder` in walk order. Unreadable folders and entries
// contribute nothing; the walk goes on past them.
void collectPictures(const std::string& folder, std::vector<std::string>& found) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  if (error) return;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    if (path.filename().string().starts_with(".")) {
      walk.disable_recursion_pending();
      continue;
    }
    // Links are never followed (the walk does not enter them) and never accepted.
    const std::string text = path.string();
    if (wallpaperFileIsSafe(text)) found.push_back(absoluteStandardPath(text));
  }
}

}  // namespace

bool wallpaperFileIsSafe(const std::string& path) {
  if (!hasPictureExtension(path)) return false;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  return S_ISREG(status.st_mode);
}

std::vector<std::string> installedWallpaperCandidates(platform::Desktop& desktop) {
  std::vector<std::string> candidates;
  for (const std::string& folder : desktop.installedPictureFolders())
    collectPictures(folder, candidates);
  const Collator collator = pictureCollator();
  if (collator == nullptr) return candidates;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&collator](const std::string& a, const std::string& b) {
                     UErrorCode status = U_ZERO_ERROR;
                     return ucol_strcollUTF8(collator.get(), a.data(),
                                             static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()),
                                             &status) == UCOL_LESS;
                   });
  return candidates;
}

std::vector<std::optional<std::string>> currentDesktopPictures(platform::Desktop& desktop,
                                                               std::size_t displayCount) {
  std::vector<std::optional<std::string>> pictures;
  for (std::size_t display = 0; display < displayCount; ++display) {
    std::optional<std::string> picture = desktop.desktopPicture(display);
    if (picture) picture = absoluteStandardPath(*picture);
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

bool desktopImagesMatch(platform::Desktop& desktop, const std::vector<std::string>& paths,
                        std::int64_t timeoutMs) {
  Clock& clock = desktop.clock();
  const MonotonicTime deadline =
      clock.monotonicNow() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const std::vector<std::optional<std::string>> shown =
        currentDesktopPictures(desktop, paths.size());
    bool match = true;
    for (std::size_t i = 0; i < shown.size() && match; ++i)
      match = shown[i] && *shown[i] == paths[i];
    if (match) return true;
    if (clock.monotonicNow() >= deadline) return false;
    clock.sleepFor(kReadBackPoll);
  }
}

}  // namespace orvanel::engine
