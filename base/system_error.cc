// strerror_r in its GNU form returns a pointer that may or may not be the buffer.
#include "base/system_error.h"

#include <cerrno>
#include <cstring>

namespace orvanel {

std::string errnoMessage(std::string_view context, int error) {
  char buffer[256];
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  if (context.empty()) return text;
  std::string message(context);
  message += ": ";
  message += text;
  return message;
}

std::string lastErrnoMessage(std::string_view context) { return errnoMessage(context, errno); }

}  // namespace orvanel
