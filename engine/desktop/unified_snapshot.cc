// "snapshot": targets, and in the visual and full modes a screen digest, the frontmost
// application, the windows and the text on screen, with what changed since a base.
#include "base/json_members.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/screen_image.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kMaxScreenDigests = 16;

}  // namespace

Json unifiedSnapshot(OperationContext& context, const Json& request) {
  DesktopState& state = context.desktopState;
  const std::string mode = jsonString(request, "mode").value_or("full");
  if (mode != "semantic" && mode != "visual" && mode != "full")
    return failure("invalid_request", "snapshot mode must be semantic, visual, or full");
  const std::optional<std::int64_t> pid = wholeNumberOption(request, "pid");
  if (pid && (*pid < 1 || *pid > 2147483647))
    return failure("invalid_request", "snapshot pid must be a positive process identifier");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  platform::Desktop& screen = *access.desktop;
  if (mode != "semantic" && !screen.screenCaptureAllowed())
    return failure("screen_recording_denied", "Screen Recording permission is required");

  TargetCollectionOptions options;
  options.appSelector = jsonString(request, "app");
  options.intent = jsonString(request, "intent");
  options.top = clampedWholeNumber(request, "top", 30, 1, 100);
  options.maxNodes = clampedWholeNumber(request, "max_nodes", 1200, 1, 5000);
  options.maxDepth = clampedWholeNumber(request, "max_depth", 14, 0, 64);
  options.compact = true;
  options.since = jsonString(request, "since");
  options.labelLimit = clampedWholeNumber(request, "label_limit", 512, 32, 4096);
  options.background = false;
  options.selectedPID = pid;
  options.windowTitle = jsonString(request, "window_title");
  Json targets = collectTargets(context, options);
  const auto snapshotId = targets.find("snapshot_id");
  if (targets.value("ok", false) != true || snapshotId == targets.end() ||
      !snapshotId->is_string()) {
    return targets;
  }
  const std::string id = snapshotId->get<std::string>();
  const std::optional<std::string>& since = options.since;
  Json diff{{"base_snapshot_id", since ? Json(*since) : Json(nullptr)},
            {"screen_changed", nullptr},
            {"semantic", targets.contains("diff") ? targets["diff"] : Json::object()}};
  if (mode == "semantic") {
    return ok(Json{{"operation", "snapshot"},
                   {"mode", mode},
                   {"snapshot_id", id},
                   {"targets", std::move(targets)},
                   {"screenshot", Json{{"skipped", true}}},
                   {"ocr", Json{{"skipped", true}}},
                   {"diff", std::move(diff)},
                   {"bounded", true}});
  }

  const auto region = parseCaptureRegion(jsonString(request, "region"));
  if (!region.ok())
    return failure("invalid_region", "snapshot region must be finite x,y,width,height");
  auto captured = captureImage(screen, region.value());
  if (!captured.ok()) return failure("capture_failed", describe(captured.error()));
  const Result<std::string> png = encodeScreenPng(captured.value().image);
  if (!png.ok())
    return failure("png_encoding_failed", "libpng could not encode the observation image");
  const std::string digest = screenDigest(png.value());

  std::optional<std::string> baseDigest;
  if (since) {
    if (const auto stored = state.unifiedSnapshotScreens.find(*since);
        stored != state.unifiedSnapshotScreens.end()) {
      baseDigest = stored->second;
    }
  }
  state.unifiedSnapshotScreens[id] = digest;
  state.unifiedSnapshotOrder.push_back(id);
  while (state.unifiedSnapshotOrder.size() > kMaxScreenDigests) {
    state.unifiedSnapshotScreens.erase(state.unifiedSnapshotOrder.front());
    state.unifiedSnapshotOrder.erase(state.unifiedSnapshotOrder.begin());
  }

  const bool recognize = mode == "full" && !(request.contains("ocr") && request["ocr"].is_boolean() &&
                                             !request["ocr"].get<bool>());
  Json ocr;
  if (recognize) {
    Json ocrRequest{{"op", "read_text"},
                    {"limit", clampedWholeNumber(request, "ocr_limit", 100, 1, 500)}};
    if (request.contains("languages") && request["languages"].is_array())
      ocrRequest["languages"] = request["languages"];
    ocr = recognizeText(context, ocrRequest, captured.value().image, captured.value().bounds);
    if (ocr.value("ok", false) != true) return ocr;
  } else {
    ocr = ok(Json{{"operation", "read_text"},
                  {"skipped", true},
                  {"matches", Json::array()},
                  {"count", 0}});
  }
  Json front = frontmost(context, Json::object());
  Json windowList =
      windows(context, Json{{"limit", clampedWholeNumber(request, "window_limit", 50, 1, 500)}});
  if (baseDigest) diff["screen_changed"] = *baseDigest != digest;
  return ok(Json{{"operation", "snapshot"},
                 {"mode", mode},
                 {"snapshot_id", id},
                 {"frontmost", std::move(front)},
                 {"windows", std::move(windowList)},
                 {"targets", std::move(targets)},
                 {"ocr", std::move(ocr)},
                 {"screenshot", Json{{"sha256", digest},
                                     {"bytes", static_cast<std::int64_t>(png.value().size())},
                                     {"width", captured.value().image.width},
                                     {"height", captured.value().image.height},
                                     {"region", rectJson(captured.value().bounds)}}},
                 {"diff", std::move(diff)},
                 {"bounded", true}});
}

}  // namespace orvanel::engine
