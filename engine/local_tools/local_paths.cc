// Lexical and physical path handling for roots and confined reads.
#include "engine/local_tools/local_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace orvanel::engine {
namespace {

// Splits slash-separated paths into components, edits the list and joins it again, which is how
// both path normalizers here work. One normalizer is purely textual, while the other asks the file
// system about each component and follows links. Splitting drops empty components, so doubled and
// trailing slashes vanish, and joining an empty list gives "/". The remaining helpers cut or join
// path text without touching the disk, except for the check for executable files. No state is
// shared between calls.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string out;
  for (const std::string& part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

// An empty path names the working directory itself. "../b/./c" against "/a/x" becomes
// "/a/x/../b/./c" and then "/a/b/c". A ".." at the root is dropped, and one after a link removes
// the link's name, not a folder of its target.
std::string standardizedPath(std::string_view path, std::string_view workingDirectory) {
  std::string absolute;
  if (path.empty() || path.front() != '/') {
    absolute = std::string(workingDirectory) + "/" + std::string(path);
  } else {
    absolute = std::string(path);
  }
  std::vector<std::string> kept;
  for (std::string& part : components(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  return joined(kept);
}

// Works through a queue of components still to visit. With /a/l linking to "../b", the path
// "/a/l/x" reaches l, drops it and queues "..", "b", "x"; ".." then removes a, and the answer is
// "/b/x".
std::optional<std::string> resolvedPath(std::string_view absolutePath) {
  constexpr int kMaximumLinks = 40;
  std::deque<std::string> pending;
  for (std::string& part : components(absolutePath)) pending.push_back(std::move(part));
  std::vector<std::string> resolved;
  bool missing = false;
  int linksFollowed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (missing) continue;
    const std::string current = joined(resolved);
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      missing = true;  // From here on the path is kept as written.
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    // The count covers the whole path, not each component: the 40th link is still followed and the
    // 41st ends the call.
    if (linksFollowed >= kMaximumLinks) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    ++linksFollowed;
    // A relative target starts from the folder holding the link, so the link's own name goes
    // first; an absolute target discards everything resolved so far.
    resolved.pop_back();
    const std::string_view targetText(target, static_cast<std::size_t>(length));
    if (targetText.front() == '/') resolved.clear();
    std::vector<std::string> targetParts = components(targetText);
    // Queued ahead of the rest, because the target may itself contain links and ".." that must be
    // settled before the remaining components.
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  return joined(resolved);
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view lastPathComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/etc" gives "/", and so does a name without any slash.
std::string parentPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Expects a bare name, since a dot in a folder name would count too. "x.tar.gz" gives "gz", while
// ".profile" and "x." give nothing.
std::string_view pathExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// The regular-file test is needed because folders carry execute permission as well. AT_EACCESS
// checks the effective user and group, where plain access() would use the real ones.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace orvanel::engine
