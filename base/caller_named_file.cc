// The path is compared with the program's own files twice: as written, and with the links
// of its existing folders resolved, so that a linked folder cannot lead a write in; the
// write itself then opens its folder without following a link.
#include "base/caller_named_file.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "base/exclusive_file.h"
#include "base/link_free_folder.h"
#include "base/private_directory.h"
#include "base/system_error.h"

namespace orvanel {
namespace {

// `path` (absolute, normalised) with the links of its deepest existing folder resolved;
// the part that does not exist yet is kept as written.
std::string resolvedExistingPart(const std::string& path) {
  std::string head = path;
  std::string tail;
  while (!head.empty() && head != "/") {
    std::unique_ptr<char, decltype(&::free)> real(::realpath(head.c_str(), nullptr), ::free);
    if (real) return lexicallyNormalPath(std::string(real.get()) + tail);
    const std::size_t slash = head.rfind('/');
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return path;
}

// checkCallerNamedPath, then the folders on the way that exist: none a link. A file where
// a folder belongs is left to the write, which fails on it with the writer's own code.
Result<std::string, CallerNamedFileError> checkPathAndWay(
    const std::string& path, std::string_view what, const std::vector<std::string>& privatePaths) {
  Result<std::string, CallerNamedFileError> checked =
      checkCallerNamedPath(path, what, privatePaths);
  if (!checked.ok()) return checked;
  const std::string& normal = checked.value();
  const std::size_t slash = normal.rfind('/');
  const std::optional<LinkFreeFolderError> link =
      linkOnTheWayTo(slash == 0 ? "/" : normal.substr(0, slash));
  if (link && link->error == ELOOP) {
    return CallerNamedFileError{"invalid_path",
                                std::string(what) + " path component is unsafe: " + link->message};
  }
  return checked;
}

}  // namespace

std::optional<std::string> privatePathHolding(const std::string& location,
                                              const std::vector<std::string>& roots) {
  const std::string path = lexicallyNormalPath(location);
  const std::string resolved = resolvedExistingPart(path);
  for (const std::string& root : roots) {
    const std::string normalRoot = lexicallyNormalPath(root);
    const std::string resolvedRoot = resolvedExistingPart(normalRoot);
    for (const std::string* candidate : {&path, &resolved}) {
      if (isPathOnOrBelow(*candidate, normalRoot) || isPathOnOrBelow(*candidate, resolvedRoot))
        return normalRoot;
    }
  }
  return std::nullopt;
}

Result<std::string, CallerNamedFileError> checkCallerNamedPath(
    const std::string& path, std::string_view what, const std::vector<std::string>& privatePaths) {
  if (path.empty() || path.front() != '/')
    return CallerNamedFileError{"invalid_path", std::string(what) + " must be an absolute path"};
  const std::string normal = lexicallyNormalPath(path);
  if (privatePathHolding(normal, privatePaths)) {
    return CallerNamedFileError{"invalid_path",
                                std::string(what) + " may not be one of the engine's own files"};
  }
  return normal;
}

Result<std::string, CallerNamedFileError> checkCallerNamedFile(
    const std::string& path, std::string_view what, std::string_view writeFailedCode,
    const std::vector<std::string>& privatePaths) {
  Result<std::string, CallerNamedFileError> checked = checkPathAndWay(path, what, privatePaths);
  if (!checked.ok()) return checked;
  struct stat existing {};
  if (::lstat(checked.value().c_str(), &existing) == 0) {
    return CallerNamedFileError{std::string(writeFailedCode),
                                errnoMessage("create " + checked.value(), EEXIST)};
  }
  return checked;
}

Result<std::string, CallerNamedFileError> writeCallerNamedFile(
    const std::string& path, std::string_view bytes, std::string_view what,
    std::string_view writeFailedCode, const std::vector<std::string>& privatePaths) {
  Result<std::string, CallerNamedFileError> checked = checkPathAndWay(path, what, privatePaths);
  if (!checked.ok()) return checked;
  const Status<FileCreateError> created = createFileExclusively(checked.value(), bytes);
  if (!created.ok())
    return CallerNamedFileError{std::string(writeFailedCode), created.error().message};
  return checked;
}

}  // namespace orvanel
