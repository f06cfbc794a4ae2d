// Typed, error-free reads of the accessibility tree and fresh views of the running
// applications. Every read that fails (any AX error, no value, a value of another type)
// gives the empty result; callers decide what empty means. Nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

using platform::Desktop;
using platform::DesktopAccessibility;
using platform::Element;
using platform::ProcessId;
using platform::RunningApplication;

// The attribute when it is text.
std::optional<std::string> axString(DesktopAccessibility& desktop, const Element& element,
                                    std::string_view attribute);
// The attribute when it is a boolean; a number that is exactly 0 or 1 reads as false or true.
std::optional<bool> axBool(DesktopAccessibility& desktop, const Element& element,
                           std::string_view attribute);
// The attribute's value of whatever type; none only on an error or no value.
std::optional<platform::AXValue> axAttribute(DesktopAccessibility& desktop, const Element& element,
                                             std::string_view attribute);
// "AXParent" when it is an element.
std::optional<Element> axParent(DesktopAccessibility& desktop, const Element& element);
// The advertised action names in the interface's order; empty on any error.
std::vector<std::string> axActions(DesktopAccessibility& desktop, const Element& element);
// {"x", "y", "width", "height"} from "AXPosition" (a point) and "AXSize" (a size).
std::optional<Json> axFrame(DesktopAccessibility& desktop, const Element& element);

// What an accessibility error code means, in words, for the replies of the operations that
// write through AT-SPI ("the application did not complete it" for kAXErrorCannotComplete).
std::string axErrorReason(platform::AXError error);

// One bounded read of "AXChildren".
struct AXChildrenPage {
  std::vector<Element> children;  // never more than the limit asked for
  std::int64_t totalCount = 0;    // the count reported before the read; 0 when unreadable or < 1
  std::int64_t omittedCount() const;
};
AXChildrenPage axChildren(DesktopAccessibility& desktop, const Element& element,
                          std::int64_t limit);

// The element, its parent, the parent's parent, ...: at most `limit` entries (none below 1),
// ending early at an unreadable parent or at an element whose identity is already listed.
std::vector<Element> axAncestors(DesktopAccessibility& desktop, const Element& element,
                                 std::int64_t limit);

// The attribute's elements when its value is a list of elements, the first `limit` of them
// in order; empty on any read error, no value, a value of another type or a limit below 1.
std::vector<Element> axElementArray(DesktopAccessibility& desktop, const Element& element,
                                    std::string_view attribute, std::int64_t limit);

// The workspace's running applications after one 2 ms turn of the run loop, terminated
// ones left out.
std::vector<RunningApplication> freshRunningApplications(Desktop& desktop);

// For a trusted process the application of the system-wide element's
// "AXFocusedApplication" when it has a record; otherwise the workspace's frontmost
// application after one 2 ms turn of the run loop.
std::optional<RunningApplication> freshFrontmostApplication(Desktop& desktop);

// {"available", "pid", "name", "bundle_id"} of the application, or its "none" form.
Json foregroundIdentity(const std::optional<RunningApplication>& application);

// "unchanged", "target_focus_side_effect" or "unrelated_foreground_change".
std::string appScopedForegroundClassification(std::optional<ProcessId> beforePID,
                                              const std::optional<std::string>& beforeBundleID,
                                              std::optional<ProcessId> afterPID,
                                              const std::optional<std::string>& afterBundleID,
                                              ProcessId targetPID);

// The run-loop turn of the fresh lookups: 2 ms.
inline constexpr std::uint64_t kRunLoopTurnNs = 2'000'000;

}  // namespace orvanel::engine
