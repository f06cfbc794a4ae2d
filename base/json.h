// The JSON value type of the whole system. Objects keep their keys sorted in byte order,
// which is the order every JSON text we write uses.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvanel {

using Json = nlohmann::json;

// The member `key` of an object; nullptr when the value is not an object or has no such
// member.
inline const Json* jsonMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace orvanel
