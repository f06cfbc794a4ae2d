// Finding and describing an application's sheet or dialog, and "dialog_status".
#include "engine/desktop/dialog_state.h"

#include <set>

#include "base/json_members.h"
#include "base/sha256.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_focus.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Chooses the element that stands for an application's dialog and describes it as JSON with a
// token. dialogState starts from the window applicationWindow gives, keeps it if it is itself a
// dialog, and otherwise searches the application's element tree; dialogStatus wraps that state in
// an envelope after checking desktop access and accessibility. The returned element and state
// describe the same choice. The limit below bounds the queue entries visited and the room given to
// each read of children.
constexpr std::int64_t kDialogSearchLimit = 1500;

// A frame that cannot be read, or whose sides are not numbers, does not count as positive. Both
// sides must be above zero, so a frame of 0 by 40 fails.
bool hasPositiveFrame(Desktop& desktop, const Element& element) {
  const std::optional<Json> frame = axFrame(desktop, element);
  if (!frame) return false;
  const Json& width = (*frame)["width"];
  const Json& height = (*frame)["height"];
  return width.is_number() && height.is_number() && width.get<double>() > 0 &&
         height.get<double>() > 0;
}

}  // namespace

// A role or subrole that cannot be read becomes empty text and matches none of the three names.
bool isDialogElement(Desktop& desktop, const Element& element) {
  const std::string role = axString(desktop, element, "AXRole").value_or("");
  const std::string subrole = axString(desktop, element, "AXSubrole").value_or("");
  return role == "AXSheet" || subrole == "AXDialog" || subrole == "AXSystemDialog";
}

std::optional<DialogState> dialogState(Desktop& desktop, const std::optional<std::string>& selector) {
  const std::optional<ApplicationWindow> found = applicationWindow(desktop, selector);
  if (!found) return std::nullopt;
  // The window is the fallback and stays chosen when the search finds no candidate or several.
  Element chosen = found->window;
  if (!isDialogElement(desktop, found->window)) {
    std::vector<Element> queue =
        axChildren(desktop, desktop.applicationElement(found->application.pid), kDialogSearchLimit)
            .children;
    // An element can be queued more than once. Skipping known identities stops it from being
    // counted as two candidates and ends any cycle in the tree.
    std::set<std::uint64_t> seen;
    std::vector<Element> candidates;
    for (std::size_t i = 0; i < queue.size() && i < static_cast<std::size_t>(kDialogSearchLimit);
         ++i) {
      // This must be a copy: push_back below can reallocate the queue, which would leave a
      // reference dangling.
      const Element element = queue[i];
      if (!seen.insert(element.identity()).second) continue;
      if (isDialogElement(desktop, element) && hasPositiveFrame(desktop, element)) {
        candidates.push_back(element);
        // A found dialog is not expanded, so a dialog nested in it is not reached through it and
        // cannot make the choice ambiguous.
        continue;
      }
      // With 1480 entries queued, the next read gets a room of 20. A dialog without a positive
      // frame also comes here, so its children are still searched.
      const std::int64_t room = kDialogSearchLimit - static_cast<std::int64_t>(queue.size());
      for (const Element& child : axChildren(desktop, element, room).children) queue.push_back(child);
    }
    if (candidates.size() == 1) chosen = candidates.front();
  }
  const std::string role = axString(desktop, chosen, "AXRole").value_or("");
  const std::string subrole = axString(desktop, chosen, "AXSubrole").value_or("");
  const std::string title = axString(desktop, chosen, "AXTitle").value_or("");
  const RunningApplication& application = found->application;
  // For pid 42, identity 7, title "Save" and subrole "AXDialog" the hashed text is
  // "42|7|Save|AXDialog". A changed title therefore gives a new token even for the same element,
  // while the role has no part in it.
  const std::string token = sha256(std::to_string(application.pid) + "|" +
                                   std::to_string(chosen.identity()) + "|" + title + "|" + subrole);
  Json state{{"app", application.name.value_or("")},
             {"bundle_id", application.bundleId.value_or("")},
             {"pid", application.pid},
             {"role", role},
             {"subrole", subrole},
             {"title", title},
             {"dialog", role == "AXSheet" || subrole == "AXDialog" || subrole == "AXSystemDialog"},
             {"token", token}};
  return DialogState{application, chosen, std::move(state)};
}

Json dialogStatus(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  // Without accessibility no window can be found: the refusal says so, as elsewhere.
  if (std::optional<Json> missing = accessibilityMissing(*access.desktop)) return *missing;
  const std::optional<DialogState> state = dialogState(*access.desktop, jsonString(request, "app"));
  if (!state) {
    // This also answers a selector that matches no running application or more than one.
    return failure("dialog_unavailable", "no focused or main application window is available");
  }
  return ok(Json{{"operation", "dialog_status"}, {"state", state->state}});
}

}  // namespace orvanel::engine
