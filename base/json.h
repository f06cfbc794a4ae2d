// The JSON value type of the whole system. Objects keep their keys sorted in byte order,
// which is the order every JSON text we write uses.
#pragma once

#include <nlohmann/json.hpp>

namespace orvanel {

using Json = nlohmann::json;

}  // namespace orvanel
