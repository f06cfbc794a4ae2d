// Digest text: the one form in which the system prints, stores and compares SHA-256 digests.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// The SHA-256 (FIPS 180-4) of the bytes as 64 lower-case hexadecimal characters.
std::string sha256(std::string_view bytes);

}  // namespace orvanel
