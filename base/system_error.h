// The one way an operating-system error becomes text: "context: text", with the
// platform's own error text for the errno value.
#pragma once

#include <string>
#include <string_view>

namespace orvanel {

// "context: text" for the errno value `error`, such as "open /a/b: No such file or
// directory". An empty context gives the text alone.
std::string errnoMessage(std::string_view context, int error);

// errnoMessage for the current value of errno; read it before any other call can change it.
std::string lastErrnoMessage(std::string_view context);

}  // namespace orvanel
