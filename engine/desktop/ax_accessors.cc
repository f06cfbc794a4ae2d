// The accessors over the desktop layer.
#include "engine/desktop/ax_accessors.h"

#include <algorithm>
#include <set>

namespace orvanel::engine {

using platform::AXRead;
using platform::kAXErrorSuccess;

// The common base of the typed readers: it folds an error code and a success without a value into
// one empty result, so the callers only have to test the type.
std::optional<platform::AXValue> axAttribute(DesktopAccessibility& desktop, const Element& element,
                                             std::string_view attribute) {
  AXRead read = desktop.copyAttributeValue(element, attribute);
  if (read.error != kAXErrorSuccess || std::holds_alternative<std::monostate>(read.value)) {
    return std::nullopt;
  }
  return std::move(read.value);
}

std::optional<std::string> axString(DesktopAccessibility& desktop, const Element& element,
                                    std::string_view attribute) {
  std::optional<platform::AXValue> value = axAttribute(desktop, element, attribute);
  if (!value) return std::nullopt;
  // The text can be moved out because value is a local copy that is dropped on return.
  if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
  return std::nullopt;
}

std::optional<bool> axBool(DesktopAccessibility& desktop, const Element& element,
                           std::string_view attribute) {
  std::optional<platform::AXValue> value = axAttribute(desktop, element, attribute);
  if (!value) return std::nullopt;
  if (const bool* flag = std::get_if<bool>(&*value)) return *flag;
  if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
    // Any other number, such as 2, falls through to the empty result instead of counting as true,
    // so a caller can tell "not a boolean" from a real answer.
    if (*integer == 0 || *integer == 1) return *integer == 1;
  }
  if (const double* number = std::get_if<double>(&*value)) {
    if (*number == 0.0 || *number == 1.0) return *number == 1.0;
  }
  return std::nullopt;
}

std::optional<Element> axParent(DesktopAccessibility& desktop, const Element& element) {
  std::optional<platform::AXValue> value = axAttribute(desktop, element, "AXParent");
  if (!value) return std::nullopt;
  if (const Element* parent = std::get_if<Element>(&*value)) return *parent;
  return std::nullopt;
}

std::vector<std::string> axActions(DesktopAccessibility& desktop, const Element& element) {
  platform::AXActionNames names = desktop.actionNames(element);
  if (names.error != kAXErrorSuccess) return {};
  return std::move(names.names);
}

// All or nothing: a frame needs both attributes in their expected types, so a caller never sees an
// origin without a size. An unreadable position returns before the size is asked for.
std::optional<Json> axFrame(DesktopAccessibility& desktop, const Element& element) {
  const AXRead position = desktop.copyAttributeValue(element, "AXPosition");
  if (position.error != kAXErrorSuccess || std::holds_alternative<std::monostate>(position.value)) {
    return std::nullopt;
  }
  const AXRead size = desktop.copyAttributeValue(element, "AXSize");
  if (size.error != kAXErrorSuccess || std::holds_alternative<std::monostate>(size.value))
    return std::nullopt;
  const auto* point = std::get_if<platform::Point>(&position.value);
  const auto* extent = std::get_if<platform::Size>(&size.value);
  if (point == nullptr || extent == nullptr) return std::nullopt;
  return Json{
      {"x", point->x}, {"y", point->y}, {"width", extent->width}, {"height", extent->height}};
}

std::int64_t AXChildrenPage::omittedCount() const {
  // With a total of 10 and 3 children held this gives 7. The floor at zero covers a page whose
  // total is smaller than its list.
  return std::max<std::int64_t>(0, totalCount - static_cast<std::int64_t>(children.size()));
}

AXChildrenPage axChildren(DesktopAccessibility& desktop, const Element& element,
                          std::int64_t limit) {
  // The count is asked for separately so that the page can tell how much was left out even when
  // the list is cut or cannot be read.
  const platform::AXCount count = desktop.attributeValueCount(element, "AXChildren");
  // An unreadable count and a childless element give the same empty page; callers cannot tell them
  // apart from it.
  if (count.error != kAXErrorSuccess || count.count < 1) return AXChildrenPage{};
  // Nothing is read for such a limit, but the total is kept, so omittedCount reports all children
  // as left out.
  if (limit < 1) return AXChildrenPage{{}, count.count};
  const std::int64_t wanted = std::min(limit, count.count);
  AXRead read = desktop.copyAttributeValues(element, "AXChildren", 0, wanted);
  auto* elements = std::get_if<std::vector<Element>>(&read.value);
  // A failed read after a good count also keeps the total, which marks the children as omitted and
  // not as absent.
  if (read.error != kAXErrorSuccess || elements == nullptr) return AXChildrenPage{{}, count.count};
  // Holds the promise of the page even if more elements come back than were asked for. A shorter
  // list is kept as it is, and the difference shows in omittedCount.
  if (static_cast<std::int64_t>(elements->size()) > wanted)
    elements->resize(static_cast<std::size_t>(wanted));
  return AXChildrenPage{std::move(*elements), count.count};
}

std::vector<Element> axAncestors(DesktopAccessibility& desktop, const Element& element,
                                 std::int64_t limit) {
  std::vector<Element> ancestors;
  if (limit < 1) return ancestors;
  // Identities already listed. A parent chain that leads back to an earlier element would
  // otherwise repeat its members until the limit was reached.
  std::set<std::uint64_t> seen;
  Element current = element;
  while (true) {
    if (!seen.insert(current.identity()).second) return ancestors;
    ancestors.push_back(current);
    const std::optional<Element> parent = axParent(desktop, current);
    if (!parent) return ancestors;
    current = *parent;
    // Tested after the push, which works because a limit below 1 has already returned: a limit of
    // 1 gives the element alone.
    if (static_cast<std::int64_t>(ancestors.size()) >= limit) return ancestors;
  }
}

std::vector<RunningApplication> freshRunningApplications(Desktop& desktop) {
  desktop.pump(kRunLoopTurnNs);
  std::vector<RunningApplication> running = desktop.runningApplications();
  // Records can still be listed after their process has ended; removing them here keeps callers
  // from choosing one.
  std::erase_if(running, [](const RunningApplication& app) { return app.terminated; });
  return running;
}

std::optional<RunningApplication> freshFrontmostApplication(Desktop& desktop) {
  // Each step inside may fail: no focused application, a value that is not an element, no PID, or
  // no record for the PID. All of these fall through to the workspace's answer below.
  if (desktop.accessibilityTrusted()) {
    const std::optional<platform::AXValue> focused =
        axAttribute(desktop, desktop.systemWideElement(), "AXFocusedApplication");
    if (focused) {
      if (const Element* application = std::get_if<Element>(&*focused)) {
        const platform::AXPid pid = desktop.elementPid(*application);
        if (pid.error == kAXErrorSuccess) {
          if (std::optional<RunningApplication> record = desktop.applicationForPid(pid.pid))
            return record;
        }
      }
    }
  }
  // Only the fallback path takes the run-loop turn; a successful accessibility lookup returns
  // before it.
  desktop.pump(kRunLoopTurnNs);
  return desktop.frontmostApplication();
}

Json foregroundIdentity(const std::optional<RunningApplication>& application) {
  // Both forms have the same keys and value types, so a reader need not test for missing members;
  // "available" tells a real entry from the placeholder PID 0.
  if (!application) return Json{{"available", false}, {"pid", 0}, {"name", ""}, {"bundle_id", ""}};
  return Json{{"available", true},
              {"pid", application->pid},
              {"name", application->name.value_or("")},
              {"bundle_id", application->bundleId.value_or("")}};
}

std::string appScopedForegroundClassification(std::optional<ProcessId> beforePID,
                                              const std::optional<std::string>& beforeBundleID,
                                              std::optional<ProcessId> afterPID,
                                              const std::optional<std::string>& afterBundleID,
                                              ProcessId targetPID) {
  // Two empty values compare equal, so a foreground unknown both before and after counts as
  // unchanged. The PID alone is not enough: the same PID with another bundle identifier is a
  // change.
  if (beforePID == afterPID && beforeBundleID == afterBundleID) return "unchanged";
  // With target 20, a move from PID 10 to 20 is the target's side effect, while 10 to 30 is
  // unrelated. If the target was in front already, the change is not charged to it, even when only
  // its bundle identifier differs.
  if (afterPID && *afterPID == targetPID && (!beforePID || *beforePID != targetPID)) {
    return "target_focus_side_effect";
  }
  return "unrelated_foreground_change";
}

std::vector<Element> axElementArray(DesktopAccessibility& desktop, const Element& element,
                                    std::string_view attribute, std::int64_t limit) {
  const platform::AXRead read = desktop.copyAttributeValue(element, attribute);
  if (read.error != platform::kAXErrorSuccess) return {};
  const auto* elements = std::get_if<std::vector<Element>>(&read.value);
  // The limit has to be tested before the cast below, where a negative value would become a huge
  // unsigned one and lift the bound.
  if (elements == nullptr || limit <= 0) return {};
  const std::size_t count = std::min<std::size_t>(elements->size(), static_cast<std::size_t>(limit));
  return std::vector<Element>(elements->begin(), elements->begin() + static_cast<std::ptrdiff_t>(count));
}

std::string axErrorReason(platform::AXError error) {
  switch (error) {
    case platform::kAXErrorIllegalArgument: return "the element refused the value";
    case platform::kAXErrorInvalidUIElement: return "the element is gone";
    case platform::kAXErrorCannotComplete: return "the application did not complete it";
    case platform::kAXErrorAttributeUnsupported: return "the element takes no such value";
    case platform::kAXErrorActionUnsupported: return "the element offers no such action";
    case platform::kAXErrorNotificationUnsupported: return "the element sends no such event";
    case platform::kAXErrorAPIDisabled: return "accessibility is off";
    case platform::kAXErrorNoValue: return "the element has no value";
    // Codes without wording of their own end here, so the reply always has a reason text.
    default: return "it failed";
  }
}

}  // namespace orvanel::engine
