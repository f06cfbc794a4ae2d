// "tray" and "notifications": walks of the accessibility trees of the system's status
// processes (breadth-first) and of the windows of notification processes (each window one
// notification, its texts in reading order), bounded per process and by a result limit,
// with the items of the desktop's tray host and the process of its notification server;
// "tray" with "menu" opens one tray item's menu.
#include <algorithm>
#include <set>

#include "base/base64.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"
#include "platform/image/png_codec.h"

namespace orvanel::engine {
namespace {

using platform::StatusItem;
using platform::StatusMenuEntry;

// Why "notifications" lists nothing when no notification process is in the accessibility
// tree.
constexpr const char* kNoNotificationsReason =
    "this desktop offers no way to read its notifications: no notification process shows "
    "its windows to accessibility";

// Why "tray" lists no item of the desktop's tray host, and why no tray item's menu opens.
constexpr const char* kNoTrayHostReason =
    "this desktop has no tray host: nothing owns org.kde.StatusNotifierWatcher on the session "
    "bus";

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

// An item's icon: the name of a themed icon, else the picture it draws as a PNG data URL;
// empty when it shows neither.
std::string iconText(const StatusItem& item) {
  if (!item.iconName.empty() || !item.iconPixmap) return item.iconName;
  const Result<std::string> png = platform::encodePng(*item.iconPixmap);
  return png.ok() ? "data:image/png;base64," + base64Encode(png.value()) : std::string();
}

// One notification as a window of a notification process shows it.
struct ShownNotification {
  std::string title;
  std::string body;
};

// The notification `window` shows: the texts of its text elements in reading order (depth
// first), the first its title, the others its body, one a line; nothing when it shows no
// text. Icons, buttons and groups are no part of it (their own words are roles and
// descriptions, not the notification's). Visits at most `budget` elements and takes them
// from it.
std::optional<ShownNotification> notificationIn(Desktop& desktop, const Element& window,
                                                std::size_t& budget) {
  std::vector<std::string> texts;
  std::vector<Element> stack{window};
  while (!stack.empty() && budget > 0) {
    const Element element = stack.back();
    stack.pop_back();
    --budget;
    if (axString(desktop, element, "AXRole").value_or("") == "AXStaticText") {
      std::string text = axString(desktop, element, "AXValue").value_or("");
      if (text.empty()) text = axString(desktop, element, "AXTitle").value_or("");
      if (!text.empty()) texts.push_back(std::move(text));
    }
    const auto room = static_cast<std::int64_t>(budget - std::min(budget, stack.size()));
    const std::vector<Element> children = axChildren(desktop, element, room).children;
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
  }
  if (texts.empty()) return std::nullopt;
  ShownNotification shown{texts.front(), ""};
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (i > 1) shown.body += '\n';
    shown.body += texts[i];
  }
  return shown;
}

// An item of the desktop's tray host, listed as a menu extra: its title (else its icon's
// name, else its id), its icon, its owning process and the id that opens its menu.
Json statusItemJson(const StatusItem& item) {
  std::string label = item.title;
  if (label.empty()) label = item.iconName;
  if (label.empty()) label = item.id;
  return Json{{"label", std::move(label)},
              {"role", "AXMenuExtra"},
              {"id", item.id},
              {"icon", iconText(item)},
              {"pid", item.pid ? Json(*item.pid) : Json(nullptr)}};
}

Json menuJson(const std::vector<StatusMenuEntry>& entries) {
  Json list = Json::array();
  for (const StatusMenuEntry& entry : entries) {
    Json shown{{"id", entry.id}, {"label", entry.label}, {"enabled", entry.enabled}};
    if (entry.checked) shown["checked"] = *entry.checked;
    if (!entry.children.empty()) shown["items"] = menuJson(entry.children);
    list.push_back(std::move(shown));
  }
  return list;
}

// "tray" with "menu": the tray item whose id, else whose listed label, is `wanted`, and
// its menu opened.
Json trayMenu(Desktop& desktop, const std::string& wanted) {
  const std::optional<std::vector<StatusItem>> hosted = desktop.statusItems();
  if (!hosted) {
    return failure("tray_item_not_found",
                   "no tray item is called " + wanted + ": " + kNoTrayHostReason);
  }
  const std::vector<StatusItem>& items = *hosted;
  const StatusItem* found = nullptr;
  for (const StatusItem& item : items) {
    if (found == nullptr && item.id == wanted) found = &item;
  }
  for (const StatusItem& item : items) {
    if (found == nullptr && statusItemJson(item)["label"] == wanted) found = &item;
  }
  if (found == nullptr) return failure("tray_item_not_found", "no tray item is called " + wanted);
  Result<std::vector<StatusMenuEntry>> menu = desktop.openStatusItemMenu(found->id);
  if (!menu.ok()) return failure("tray_menu_unavailable", menu.error());
  return ok(Json{{"operation", "tray"}, {"item", statusItemJson(*found)}, {"menu", menuJson(menu.value())}});
}

}  // namespace

Json trayItems(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  if (request.contains("menu")) {
    if (!request["menu"].is_string() || request["menu"].get<std::string>().empty())
      return failure("invalid_request", "menu requires a tray item's id or label");
    return trayMenu(desktop, request["menu"].get<std::string>());
  }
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
  // The desktop's own tray host follows the accessibility walk.
  const std::optional<std::vector<StatusItem>> hosted = desktop.statusItems();
  for (const StatusItem& item : hosted.value_or(std::vector<StatusItem>{})) {
    if (items.size() >= limit) break;
    items.push_back(statusItemJson(item));
  }
  const std::size_t count = items.size();
  Json reply{{"operation", "tray"},
             {"items", std::move(items)},
             {"count", count},
             {"host", hosted.has_value()}};
  if (!hosted) reply["reason"] = kNoTrayHostReason;
  return ok(std::move(reply));
}

Json notificationItems(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const auto limit = static_cast<std::size_t>(itemLimit(request));
  Json items = Json::array();
  std::set<std::pair<std::string, std::string>> listed;
  // The desktop's notification server counts as a notification process whatever its name,
  // when its windows are in the accessibility tree (it runs as an application there).
  const std::optional<ProcessId> server = desktop.notificationServer();
  bool readable = false;
  for (const RunningApplication& application : freshRunningApplications(desktop)) {
    if (items.size() >= limit) break;
    if (!isNotificationProcess(application) && application.pid != server) continue;
    readable = true;
    std::size_t budget = kElementBudget;
    const Element root = desktop.applicationElement(application.pid);
    for (const Element& window : axChildren(desktop, root, static_cast<std::int64_t>(budget)).children) {
      if (items.size() >= limit || budget == 0) break;
      std::optional<ShownNotification> shown = notificationIn(desktop, window, budget);
      if (!shown || !listed.emplace(shown->title, shown->body).second) continue;
      items.push_back(Json{{"title", std::move(shown->title)}, {"body", std::move(shown->body)}});
    }
  }
  const std::size_t count = items.size();
  Json reply{{"operation", "notifications"},
             {"items", std::move(items)},
             {"count", count},
             {"source", "accessibility_visible_notifications"},
             {"complete", false},
             {"readable", readable}};
  if (!readable) reply["reason"] = kNoNotificationsReason;
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
