// Text of browser-control errors.
#include "engine/browser/cdp_error.h"

namespace orvanel::engine {

std::string CDPError::text() const {
  if (code == 0) return message;
  return "Orvanel.CDP error " + std::to_string(code) + ": " + message;
}

CDPError cdpError(int code, std::string message) {
  return CDPError{code, std::move(message), false, false};
}

CDPError platformError(std::string message) {
  return CDPError{0, std::move(message), false, false};
}

}  // namespace orvanel::engine
