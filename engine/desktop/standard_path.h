// Paths a request names for the desktop to use (a file to open, a file to select in a
// dialog), in the one form the engine compares, hands over and digests.
#pragma once

#include <string>

namespace orvanel::engine {

// The absolute, lexically standardized form of a path: a relative path is taken against
// the process's current directory, "." and empty components dropped, ".." resolved, no
// link followed.
std::string absoluteStandardPath(const std::string& path);

// "file://" and the absolute path with every byte outside RFC 3986's path characters
// (unreserved, sub-delimiters, ":", "@" and "/") percent-encoded in upper case.
std::string fileURL(const std::string& absolutePath);

}  // namespace orvanel::engine
