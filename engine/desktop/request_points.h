// How pointer, scroll, drag and window operations read numbers and points from a request.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// A JSON number as a double; a text that is wholly one C-locale floating numeral
// (readFiniteDouble: decimal or hexadecimal, no blanks); nothing for anything else,
// booleans included.
std::optional<double> requestNumber(const Json* value);

// The point of two request keys read with requestNumber; nothing unless both are finite.
std::optional<platform::Point> requestPoint(const Json& request, std::string_view xKey,
                                            std::string_view yKey);

// The point of "x" and "y" when both are finite JSON numbers (texts are refused) and it
// lies inside desktopBounds (left and top edges in, right and bottom edges out; gaps
// between displays count as inside); nothing otherwise.
std::optional<platform::Point> requestedPoint(platform::Desktop& desktop, const Json& request);

}  // namespace orvanel::engine
