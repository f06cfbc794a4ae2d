// "wait": polls until recognised text appears, exactly one running application matches, or
// a screen region stops looking as it did when the wait began. The conditions are tested in
// the fixed order text, app, changed; a pass's own failures only make it a miss.
#include "base/json_members.h"
#include "engine/desktop/application_matching.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/screen_image.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/wait_operations.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr char kBaselineMessage[] = "wait-for-change could not capture the initial state";

// The digest of the region's picture as PNG, or nothing when the capture or the encoding
// fails.
std::optional<std::string> regionDigest(Desktop& desktop, const std::optional<platform::Rect>& region) {
  const CaptureResult<CapturedImage> captured = captureImage(desktop, region);
  if (!captured.ok()) return std::nullopt;
  const Result<std::string> png = encodeScreenPng(captured.value().image);
  if (!png.ok() || png.value().empty()) return std::nullopt;
  return screenDigest(png.value());
}

}  // namespace

Json waitForState(OperationContext& context, const Json& request) {
  const std::int64_t timeoutMs = clampedWholeNumber(request, "timeout_ms", 5000, 1, 60000);
  const std::int64_t pollMs = clampedWholeNumber(request, "poll_ms", 50, 10, 1000);
  const std::optional<std::string> text = jsonString(request, "text");
  const std::optional<std::string> app = jsonString(request, "app");
  const Json changedValue = request.is_object() ? request.value("changed", Json()) : Json();
  const bool changed = changedValue.is_boolean() && changedValue.get<bool>();
  if (!text && !app && !changed) return failure("invalid_request", "wait requires text, app, or changed=true");

  DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;

  std::optional<platform::Rect> region;
  std::string baseline;
  if (changed) {
    if (!desktop.screenCaptureAllowed()) return failure("capture_failed", kBaselineMessage);
    // A region the caller named but that cannot be read is refused: watching the whole
    // display instead would report changes the caller never asked about.
    const auto parsed = parseCaptureRegion(jsonString(request, "region"));
    if (!parsed.ok()) return failure(parsed.error().code, parsed.error().message);
    region = parsed.value();
    const std::optional<std::string> digest = regionDigest(desktop, region);
    if (!digest) return failure("capture_failed", kBaselineMessage);
    baseline = *digest;
  }

  Clock& clock = desktop.clock();
  const MonotonicTime started = clock.monotonicNow();
  const MonotonicTime deadline = started + std::chrono::milliseconds(timeoutMs);
  const std::string appKey = app ? appSearchKey(*app) : std::string();
  MonotonicTime now = started;
  while (now <= deadline) {
    const char* observed = nullptr;
    if (text) {
      const Json read = readText(context, Json{{"op", "read_text"}, {"find", *text}, {"limit", 1}});
      const std::optional<std::int64_t> count = jsonWholeNumber(read, "count");
      if (isOk(read) && count && *count > 0) observed = "text";
    }
    if (!observed && app && matchingApplications(freshRunningApplications(desktop), appKey).size() == 1) {
      observed = "app";
    }
    if (!observed && changed) {
      const std::optional<std::string> digest = regionDigest(desktop, region);
      if (digest && *digest != baseline) observed = "changed";
    }
    if (observed) {
      return ok(Json{{"operation", "wait"},
                     {"status", "observed"},
                     {"condition", observed},
                     {"elapsed_ms", std::chrono::duration<double, std::milli>(clock.monotonicNow() - started).count()}});
    }
    clock.sleepFor(std::chrono::milliseconds(pollMs));
    now = clock.monotonicNow();
  }
  return failure("wait_timeout", "the requested state was not observed before the bounded deadline");
}

}  // namespace orvanel::engine
