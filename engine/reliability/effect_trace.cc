// Effect states and the trace around one step.
#include "engine/reliability/effect_trace.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_members.h"
#include "base/json_writer.h"
#include "engine/core/operation_registry.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/screen_image.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

std::optional<std::string> mainDisplayDigest(Desktop& desktop) {
  if (!desktop.screenCaptureAllowed()) return std::nullopt;
  const CaptureResult<CapturedImage> captured = captureImage(desktop, std::nullopt);
  if (!captured.ok()) return std::nullopt;
  const Result<std::string> png = encodeScreenPng(captured.value().image);
  if (!png.ok()) return std::nullopt;
  return screenDigest(png.value());
}

// The compact text of a state; two states that cannot be written compare equal only to
// each other.
std::optional<std::string> stateText(const Json& state) {
  Result<std::string> text = writeJson(state);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

Json effectState(OperationContext& context) {
  Json state{{"frontmost_bundle_id", ""}, {"frontmost_pid", 0}, {"pointer", {{"x", 0}, {"y", 0}}}};
  Result<Desktop*> source = context.desktop.desktop();
  if (!source.ok()) return state;
  Desktop& desktop = *source.value();
  if (const std::optional<RunningApplication> front = freshFrontmostApplication(desktop)) {
    state["frontmost_bundle_id"] = front->bundleId.value_or("");
    state["frontmost_pid"] = front->pid;
  }
  if (const std::optional<platform::Point> pointer = desktop.pointerLocation())
    state["pointer"] = {{"x", pointer->x}, {"y", pointer->y}};
  if (const std::optional<std::string> digest = mainDisplayDigest(desktop))
    state["screen_sha256"] = *digest;
  return state;
}

Json traceEffect(OperationContext& context, const Json& request) {
  const Json* step = jsonMemberOfType(request, "step", Json::value_t::object);
  const std::optional<std::string> op = step != nullptr ? jsonString(*step, "op") : std::nullopt;
  if (!op || !context.operations.isRecordable(*op))
    return failure("invalid_effect_step", "effect trace requires one allowed local operation");

  Json before = effectState(context);
  Result<Desktop*> source = context.desktop.desktop();
  Clock& clock = source.ok() ? source.value()->clock() : context.clock;
  const MonotonicTime start = clock.monotonicNow();
  Json action = context.dispatch(*step);
  const MonotonicTime end = clock.monotonicNow();
  Json after = effectState(context);

  const bool changed = stateText(before) != stateText(after);
  return ok({{"operation", "effect_trace"},
             {"action", std::move(action)},
             {"before", std::move(before)},
             {"after", std::move(after)},
             {"changed", changed},
             {"elapsed_ms", std::chrono::duration<double, std::milli>(end - start).count()},
             {"bounded", true}});
}

}  // namespace orvanel::engine
