// The three levels of the operation table. Registering an operation is one line in
// operation_table.cc.
#pragma once

#include <map>
#include <string_view>

#include "engine/core/native_engine.h"

namespace orvanel::engine {

struct OperationTable {
  using Table = std::map<std::string_view, NativeEngine::Handler, std::less<>>;
  static const Table& firstLevel();
  static const Table& advanced();
  static const Table& reliability();
  // True for the names the second level hands to the third.
  static bool isReliabilityOperation(std::string_view operation);
};

}  // namespace orvanel::engine
