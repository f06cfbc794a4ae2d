// A list of values bound as the one parameter of an "IN (SELECT value FROM json_each(?))"
// clause: the values as a compact JSON array. Texts that are not valid UTF-8 are written
// with replacement characters instead of failing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvanel::knowledge {

template <typename Values>
std::string jsonEachList(const Values& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value);
  return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvanel::knowledge
