// Which handler serves which operation name. A name without a row here answers
// "unknown_operation".
#include "engine/core/operation_table.h"

#include <array>

namespace orvanel::engine {

// Maps operation names to NativeEngine member functions in three tables, and tells separately
// whether a name belongs to the reliability group. Each table is a function-local static, built
// once at its first call and then shared by reference; its keys are views of string literals, so
// they stay valid for the whole run.
const OperationTable::Table& OperationTable::firstLevel() {
  static const Table table = {
      {"ping", &NativeEngine::ping},
      {"route", &NativeEngine::route},
      {"doctor", &NativeEngine::doctor},
      {"frontmost", &NativeEngine::frontmost},
      {"windows", &NativeEngine::windows},
      {"focused", &NativeEngine::focused},
      {"targets", &NativeEngine::targetsOperation},
      {"act", &NativeEngine::act},
      {"web_targets", &NativeEngine::webTargets},
      {"web_snapshot", &NativeEngine::webSnapshot},
      {"web_act", &NativeEngine::webAct},
      {"web_eval", &NativeEngine::webEval},
      {"capture", &NativeEngine::capture},
      {"read_text", &NativeEngine::readText},
  };
  return table;
}

const OperationTable::Table& OperationTable::advanced() {
  static const Table table = {
      {"audit_read", &NativeEngine::auditRead},
      {"snapshot", &NativeEngine::unifiedSnapshot},
      {"table", &NativeEngine::readTable},
      {"ax_watch", &NativeEngine::watchAccessibility},
      {"read_barcodes", &NativeEngine::readBarcodes},
  };
  return table;
}

const OperationTable::Table& OperationTable::reliability() {
  static const Table table = {};
  return table;
}

bool OperationTable::isReliabilityOperation(std::string_view operation) {
  // The array size must equal the number of names: a larger one would leave empty views at the
  // end, and an empty operation name would then match.
  static constexpr std::array<std::string_view, 8> kNames = {
      "undo",          "trajectory_record_start", "trajectory_record_stop", "trajectory_replay",
      "effect_trace",  "profile_list",            "profile_show",           "profile_run"};
  for (std::string_view name : kNames) {
    if (name == operation) return true;
  }
  return false;
}

}  // namespace orvanel::engine
