// "frontmost", "windows" and "focused": the first questions asked about a desktop.
#include <algorithm>

#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Answers three read-only questions: which application is in front, which windows exist and which
// element has the focus. Each handler first asks desktopWith for a desktop and passes its failure
// on unchanged, then reads what it needs and packs it into an envelope; nothing is kept between
// calls. Only focused reads accessibility elements, so it alone checks accessibilityMissing as
// well. The two constants are the default and the upper bound for the "limit" of windows.
constexpr std::int64_t kDefaultWindowLimit = 100;
constexpr std::int64_t kMaxWindowLimit = 500;

}  // namespace

Json frontmost(OperationContext& context, const Json& /*request*/) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  const std::optional<RunningApplication> application = freshFrontmostApplication(*access.desktop);
  if (!application)
    return failure("frontmost_unavailable", "the window manager names no active window");
  // A name or bundle identifier that is unknown is answered as empty text, so the keys are present
  // in every successful reply.
  return ok(Json{{"operation", "frontmost"},
                 {"name", application->name.value_or("")},
                 {"pid", application->pid},
                 {"bundle_id", application->bundleId.value_or("")}});
}

Json windows(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  const std::int64_t limit =
      clampedWholeNumber(request, "limit", kDefaultWindowLimit, 1, kMaxWindowLimit);
  const std::optional<std::vector<platform::WindowEntry>> list = access.desktop->windowList();
  // Only a list that cannot be had is a failure; an empty list is a success with a count of 0.
  if (!list) return failure("windows_unavailable", "the X server's window list is unavailable");
  Json rows = Json::array();
  for (const platform::WindowEntry& entry : *list) {
    if (static_cast<std::int64_t>(rows.size()) >= limit) break;
    // Unknown values become 0, empty text or an empty object, so every row has the same six keys
    // and a pid of 0 can mean that none is known.
    rows.push_back(Json{{"window_id", entry.windowId.value_or(0)},
                        {"pid", entry.pid.value_or(0)},
                        {"app", entry.app.value_or("")},
                        {"title", entry.title.value_or("")},
                        {"layer", entry.layer.value_or(0)},
                        {"bounds", entry.bounds.value_or(Json::object())}});
  }
  // The count is taken before the rows are moved into the reply, because their size cannot be
  // relied on afterwards.
  const std::size_t count = rows.size();
  // "truncated" compares the limit with the full list: 130 windows and a limit of 100 give a count
  // of 100 and true, while exactly 100 windows give false.
  return ok(Json{{"operation", "windows"},
                 {"windows", std::move(rows)},
                 {"count", count},
                 {"truncated", limit < static_cast<std::int64_t>(list->size())}});
}

Json focused(OperationContext& context, const Json& /*request*/) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;
  if (std::optional<Json> missing = accessibilityMissing(screen)) return *missing;
  std::optional<RunningApplication> application;
  // Without accessibility trust no application is looked up, and the failure below covers that
  // case together with a missing frontmost application.
  if (screen.accessibilityTrusted()) application = freshFrontmostApplication(screen);
  if (!application)
    return failure("focused_unavailable", "focused accessibility element is unavailable");
  const std::optional<platform::AXValue> value =
      axAttribute(screen, screen.applicationElement(application->pid), "AXFocusedUIElement");
  // The attribute may hold something other than an element, which counts as no focus. The pointer
  // refers into `value`, so `value` must outlive its use.
  const Element* element = value ? std::get_if<Element>(&*value) : nullptr;
  if (element == nullptr)
    return failure("focused_unavailable", "frontmost app exposes no focused element");
  // Text that cannot be read is answered as null, which keeps it apart from a field that is
  // readable but empty.
  const std::optional<std::string> text = axString(screen, *element, "AXValue");
  Json reply{{"operation", "focused"},
             {"pid", application->pid},
             {"role", axString(screen, *element, "AXRole").value_or("")},
             {"title", axString(screen, *element, "AXTitle").value_or("")},
             {"value", text ? Json(*text) : Json(nullptr)},
             {"enabled", axBool(screen, *element, "AXEnabled").value_or(true)}};
  // The "frame" key is left out when no frame can be read, so a client must not expect it in every
  // reply.
  if (std::optional<Json> frame = axFrame(screen, *element)) reply["frame"] = std::move(*frame);
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
