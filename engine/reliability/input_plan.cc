// Input plans and the focus guard of their text steps.
#include "engine/reliability/input_plan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "engine/core/operation_registry.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_focus.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kMaximumPlanSteps = 32;

bool isPlanOperation(const OperationRegistry& operations, const Json& step) {
  const std::optional<std::string> op = jsonString(step, "op");
  return op && operations.isPlanStep(*op);
}

Json invalidPlan(std::string_view message) { return failure("invalid_input_plan", message); }

// Whether "pid" is an integer in 1 ..< 2^31 of a running application.
bool isLivePlanPid(OperationContext& context, const Json& request) {
  const auto pid = request.find("pid");
  if (pid == request.end() || !pid->is_number_integer()) return false;
  const std::int64_t value = jsonSaturatedInteger(request, "pid").value_or(0);
  if (value < 1 || value >= (std::int64_t{1} << 31)) return false;
  Result<platform::Desktop*> source = context.desktop.desktop();
  if (!source.ok()) return false;
  const std::vector<platform::RunningApplication> running = source.value()->runningApplications();
  return std::any_of(running.begin(), running.end(),
                     [&](const platform::RunningApplication& app) { return app.pid == value; });
}

std::optional<std::string> currentFocusIdentity(OperationContext& context) {
  Result<platform::Desktop*> source = context.desktop.desktop();
  if (!source.ok()) return std::nullopt;
  return inputFocusIdentity(*source.value());
}

}  // namespace

Json inputPlan(OperationContext& context, const Json& request) {
  const std::optional<std::string> observeAfter = jsonString(request, "observe_after");
  if (observeAfter) {
    if (*observeAfter != "semantic" && *observeAfter != "visual" && *observeAfter != "full")
      return invalidPlan("observe_after must be semantic, visual, or full");
    if (!isLivePlanPid(context, request))
      return invalidPlan("observe_after requires a live positive application pid");
  }
  const Json* steps = jsonMemberOfType(request, "steps", Json::value_t::array);
  if (steps == nullptr || steps->empty() || steps->size() > kMaximumPlanSteps ||
      !std::all_of(steps->begin(), steps->end(),
                   [](const Json& step) { return step.is_object(); })) {
    return invalidPlan("input plan requires between 1 and 32 JSON operation objects");
  }
  if (!std::all_of(steps->begin(), steps->end(), [&](const Json& step) {
        return isPlanOperation(context.operations, step);
      })) {
    return failure("input_plan_operation_forbidden",
                   "every input-plan step must be an allowed local operation");
  }
  const bool dryRun = jsonIsTrue(request, "dry_run");

  Json receipts = Json::array();
  std::optional<std::string> tracked;  // the field the last text step was aimed at
  for (Json step : *steps) {
    const std::string op = step["op"];
    if (dryRun) step["dry_run"] = true;
    const std::optional<std::string> before = currentFocusIdentity(context);
    const bool guarded = !dryRun && tracked && (op == "key" || op == "paste" || op == "type");
    Json receipt;
    if (guarded && currentFocusIdentity(context) != tracked) {
      receipt = failure("input_focus_changed",
                        "focused field changed after text input; key was not dispatched");
    } else {
      receipt = context.dispatch(step);
    }

    if (op == "focus_input") {
      tracked = jsonString(receipt, "focus_identity");
    } else if (op == "type" || op == "paste") {
      tracked = before;
    } else if (op != "key" && op != "wait") {
      tracked.reset();
    }

    receipts.push_back(std::move(receipt));
    if (!isOk(receipts.back())) {
      const std::size_t failed = receipts.size();
      Json reply = failure("input_plan_step_failed", "input plan stopped at a failed step");
      reply["operation"] = "input_plan";
      reply["status"] = "partial";
      reply["completed_steps"] = failed - 1;
      reply["failed_step"] = failed;
      reply["receipts"] = std::move(receipts);
      reply["retry_safe"] = false;
      return reply;
    }
  }

  const std::size_t completed = receipts.size();
  Json reply{{"operation", "input_plan"},
             {"status", dryRun ? "planned" : "completed"},
             {"dry_run", dryRun},
             {"completed_steps", completed},
             {"receipts", std::move(receipts)},
             {"retry_safe", false}};
  if (observeAfter && !dryRun) {
    Json observation{{"mode", *observeAfter}, {"pid", request["pid"]}};
    if (request.contains("window_title")) observation["window_title"] = request["window_title"];
    Json snapshot = unifiedSnapshot(context, observation);
    const Json* observedOk = jsonMemberOfType(snapshot, "ok", Json::value_t::boolean);
    reply["observation_ok"] = observedOk != nullptr && observedOk->get<bool>();
    reply["observation"] = std::move(snapshot);
    reply["task_postcondition"] = false;
  }
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
