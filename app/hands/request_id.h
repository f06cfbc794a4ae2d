// Request ids: random UUIDs in their 36-character upper-case text form.
#pragma once

#include <string>

namespace orvanel::app::hands {

std::string newRequestId();

}  // namespace orvanel::app::hands
