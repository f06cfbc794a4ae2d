// Random identifiers: version-4 UUIDs drawn from OpenSSL's random source.
#pragma once

#include <optional>
#include <string>

namespace orvanel {

enum class UuidLetters { lower, upper };

// A random version-4 UUID in its 36-character text form (8-4-4-4-12 hexadecimal digits with
// hyphens), its letters in the case asked for; nothing when the random source fails.
std::optional<std::string> randomUuid(UuidLetters letters = UuidLetters::lower);

}  // namespace orvanel
