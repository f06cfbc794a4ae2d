// Percent-encoding of file paths for URIs and for the places that store paths the way URIs
// do (a "file:" URI's body, a trash entry's Path= line).
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// Every byte other than the unreserved characters (A-Z, a-z, 0-9, "-", ".", "_", "~")
// and "/" written as "%XX" with upper-case hex digits, so that "?", "#", "%", spaces and
// non-ASCII bytes stay part of the path.
std::string percentEncodePath(std::string_view path);

}  // namespace orvanel
