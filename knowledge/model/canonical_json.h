// CanonicalJSON: the one JSON text of stored payloads and of every digest over model
// values. Compact, keys in UTF-8 byte order at every level, "/" written "\/", non-ASCII
// as raw UTF-8, integers exact, other numbers in shortest round-trip form. Writing is a
// fixed point of parse-then-write, so a peer that parses a payload and writes it again
// gets the same bytes and the same digest.
#pragma once

#include <string>

#include "base/json.h"

namespace orvanel::knowledge {

class CanonicalJSON {
 public:
  // The canonical text of an object or array; "" for any other value and for a value
  // that cannot be written (a non-finite number somewhere inside).
  static std::string payload(const Json& value);

  // Text for a field that may hold text or structure. nullptr (absent) gives ""; a
  // string is returned unquoted; an object or array gives payload(); true, false and
  // null give "true", "false" and "null"; a number gives its JSON text ("42").
  static std::string string(const Json* value);
};

}  // namespace orvanel::knowledge
