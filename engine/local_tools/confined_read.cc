// Confinement is decided on resolved paths, so neither ".." nor a link can leave the root,
// and enforced again by the kernel when the file is opened below the root's descriptor.
#include "engine/local_tools/confined_read.h"

#include <cerrno>

#include "base/private_directory.h"
#include "base/system_error.h"
#include "base/utf8.h"
#include "engine/local_tools/bounded_file_read.h"
#include "engine/local_tools/confined_root.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/orvanel_local_tools.h"

namespace orvanel::engine {

// Reads one file below an allowed root and returns its content as a result document. The root is
// resolved first, the path is then resolved against it, and only a path on or below the root goes
// on to be opened. Each step returns its own error, so nothing is read once one has failed.
ToolResult<Json> readFile(std::string_view path, std::string_view allowedRoot,
                          std::string_view component, std::int64_t maxBytes,
                          std::string_view workingDirectory) {
  const std::string rootPath = standardizedPath(allowedRoot, workingDirectory);
  const std::optional<std::string> resolvedRoot = resolvedPath(rootPath);
  if (!resolvedRoot) {
    return LocalToolError{"root_unavailable",
                          errnoMessage("root " + rootPath + " is not usable", ELOOP)};
  }
  const std::string& root = *resolvedRoot;
  // A relative path is taken from the resolved root, not from the working directory, which serves
  // only to place the root.
  const std::optional<std::string> resolved = resolvedPath(standardizedPath(path, root));
  if (!resolved) {
    return LocalToolError{"file_unavailable", "file could not be opened without following links"};
  }
  const std::string& candidate = *resolved;
  // Both sides must be resolved by now: if the root were still a link, files truly inside it would
  // seem to lie elsewhere.
  if (!isPathOnOrBelow(candidate, root)) {
    return LocalToolError{"path_outside_root", "path resolves outside the allowed root"};
  }
  ToolResult<ConfinedRoot> opened = ConfinedRoot::open(root);
  if (!opened) return opened.error();
  ToolResult<std::string> bytes = boundedFileData(opened.value(), candidate, maxBytes);
  if (!bytes) return bytes.error();
  return OrvanelLocalTools::ok(Json{{"component", std::string(component)},
                                    {"operation", "read"},
                                    {"path", candidate},
                                    {"bytes", static_cast<std::int64_t>(bytes.value().size())},
                                    {"content", validUtf8(bytes.value())}});
}

}  // namespace orvanel::engine
