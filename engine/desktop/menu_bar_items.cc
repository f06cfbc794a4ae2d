// "tray" and "notifications": breadth-first walks of the accessibility trees of the
// system's status processes and notification processes, bounded per process and by a
// result limit.
#include <algorithm>
#include <set>

#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Elements visited per process; the queue never grows past it either.
constexpr std::size_t kElementBudget = 2'000;

std::int64_t itemLimit(const Json& request) {
  return clampedWholeNumber(request, "limit", 100, 1, 500);
}

bool isTrayProcess(const RunningApplication& application) {
  const std::string bundle = application.bundleId.value_or("");
  return bundle == "com.apple.controlcenter" || bundle == "com.apple.systemuiserver";
}

bool isNotificationProcess(const RunningApplication& application) {
  if (application.bundleId.value_or("").find("notification") != std::string::npos) return true;
  return appSearchKey(application.name.value_or("")).find("notification") != std::string::npos;
}

bool isTrayRole(const std::string& role) {
  return role == "AXMenuBarItem" || role == "AXMenuExtra" || role == "AXButton";
}

// Walks one process breadth-first from its application element, handing each visited
// element to `visit` until it answers false; an element seen before is skipped with its
// subtree when `skipRepeats` is set.
template <typename Visit>
void walkProcess(Desktop& desktop, ProcessId pid, bool skipRepeats, Visit visit) {
  std::vector<Element> queue{desktop.applicationElement(pid)};
  std::set<std::uint64_t> seen;
  for (std::size_t position = 0; position < queue.size() && position != kElementBudget;
       ++position) {
    const Element element = queue[position];
    if (skipRepeats && !seen.insert(element.identity()).second) continue;
    if (!visit(element)) return;
    const auto budget =
        static_cast<std::int64_t>(kElementBudget - std::min(kElementBudget, queue.size()));
    for (const Element& child : axChildren(desktop, element, budget).children)
      queue.push_back(child);
  }
}

}  // namespace

Json trayItems(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const auto limit = static_cast<std::size_t>(itemLimit(request));
  Json items = Json::array();
  for (const RunningApplication& application : freshRunningApplications(desktop)) {
    if (items.size() >= limit) break;
    if (!isTrayProcess(application)) continue;
    walkProcess(desktop, application.pid, true, [&](const Element& element) {
      const std::string role = axString(desktop, element, "AXRole").value_or("");
      if (isTrayRole(role)) {
        const std::string label = semanticElementLabel(desktop, element);
        if (!label.empty()) items.push_back(Json{{"label", label}, {"role", role}});
      }
      // Children of a listed item are walked too; the walk ends at the limit.
      return items.size() < limit;
    });
  }
  const std::size_t count = items.size();
  return ok(Json{{"operation", "tray"}, {"items", std::move(items)}, {"count", count}});
}

Json notificationItems(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const auto limit = static_cast<std::size_t>(itemLimit(request));
  Json items = Json::array();
  std::set<std::string> listed;
  for (const RunningApplication& application : freshRunningApplications(desktop)) {
    if (items.size() >= limit) break;
    if (!isNotificationProcess(application)) continue;
    walkProcess(desktop, application.pid, false, [&](const Element& element) {
      const std::string label = semanticElementLabel(desktop, element);
      if (!label.empty() && listed.insert(label).second) items.push_back(label);
      return items.size() < limit;
    });
  }
  const std::size_t count = items.size();
  return ok(Json{{"operation", "notifications"},
                 {"items", std::move(items)},
                 {"count", count},
                 {"source", "accessibility_visible_notifications"},
                 {"complete", false}});
}

}  // namespace orvanel::engine
