// Path text helpers of the local tools. Paths are byte strings; none of these follow a
// link unless its contract says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel::engine {

// The path made absolute against `workingDirectory` (when relative), with "." and empty
// components removed and ".." applied lexically; no trailing "/" except for "/" itself.
// Links are not resolved.
std::string standardizedPath(std::string_view path, std::string_view workingDirectory);

// An absolute, standardized path with every link in its existing leading part resolved;
// the part from the first missing component on is kept as written (like `realpath -m`).
// Nothing when resolving would take more than 40 links (a cycle, or a chain as long as
// the kernel refuses): a path only partly resolved is never answered.
std::optional<std::string> resolvedPath(std::string_view absolutePath);

// `directory` + "/" + `name`, without doubling the "/" of the root.
std::string joinPath(std::string_view directory, std::string_view name);

// The text after the last "/" (the whole text when there is none).
std::string_view lastPathComponent(std::string_view path);

// The folder holding `path` ("/" for a top-level path).
std::string parentPath(std::string_view path);

// The text after the last "." of the name, when that "." is neither its first nor its
// last character; empty otherwise.
std::string_view pathExtension(std::string_view name);

// True when `path` names a regular file (links followed) that this process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace orvanel::engine
