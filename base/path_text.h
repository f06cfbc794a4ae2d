// Paths as text: normalising one and comparing two by whole components, without ever
// touching the file system. The walks, private folders and user folders all build on it.
#pragma once

#include <string>
#include <vector>

namespace orvanel {

// Lexical normalisation: "." and empty components dropped, ".." resolved against the
// preceding component, no trailing "/". Never touches the file system.
std::string lexicallyNormalPath(const std::string& path);

// True when the normalised absolute `path` is `root` itself or lies below it, compared by
// whole components ("/a/bc" is not below "/a/b"); every path is below "/".
bool isPathOnOrBelow(const std::string& path, const std::string& root);

// The components of `path` in order, empty ones dropped: "/a//b/" gives "a", "b".
std::vector<std::string> pathComponents(const std::string& path);

}  // namespace orvanel
