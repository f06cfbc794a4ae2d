/*
 * Draws a random UUID with libuuid and drops the terminating NUL from its text.
 */
#include "app/hands/request_id.h"

#include <uuid/uuid.h>

namespace orvanel::app::hands {

std::string newRequestId() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace orvanel::app::hands
