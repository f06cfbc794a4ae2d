// Reading the input focus, the application selector and "focus_input".
#include "engine/desktop/input_focus.h"

#include <algorithm>

#include "base/json_members.h"
#include "engine/desktop/application_matching.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_state.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Reads the focused editor of the frontmost application, finds the application and window a
// request names, and moves the focus to a cached editor. inputFocus is the base:
// inputFocusIdentity formats its result, sameInputFocus compares a new reading with a captured
// one, and focusInput polls it until the target holds the focus. focusInput takes its target and
// snapshot from the context's desktopState, which must have been filled before. The constants are
// its oldest accepted snapshot, the pause between polls and the time the focus must hold.
constexpr Duration kOldestFocusableSnapshot = std::chrono::seconds(15);
constexpr Duration kFocusPoll = std::chrono::milliseconds(20);
constexpr Duration kStableFocus = std::chrono::milliseconds(100);

bool isEditableRole(std::string_view role) { return role == "AXTextField" || role == "AXTextArea"; }

// An attribute that cannot be read and one that holds another kind of value both give nothing, so
// callers need a single check.
std::optional<Element> elementAttribute(Desktop& desktop, const Element& element,
                                        std::string_view attribute) {
  std::optional<platform::AXValue> value = axAttribute(desktop, element, attribute);
  if (!value) return std::nullopt;
  if (const Element* found = std::get_if<Element>(&*value)) return *found;
  return std::nullopt;
}

bool sameElement(const Element& a, const Element& b) { return a.identity() == b.identity(); }

// One answer for every way a target can be out of date: a missing id, an unknown target, another
// snapshot or too great an age.
Json staleSnapshot() {
  return failure("stale_snapshot", "focus-input requires a fresh target and its owning service");
}

// Covers a recorded role that is not editable, a disabled record, a missing window and a process
// that no longer runs.
Json invalidTarget() {
  return failure("input_target_invalid", "target must be an enabled editor with an owning window");
}

}  // namespace

std::optional<InputFocus> inputFocus(Desktop& desktop) {
  const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
  if (!front) return std::nullopt;
  InputFocus focus;
  focus.pid = front->pid;
  focus.application = desktop.applicationElement(front->pid);
  // Element and window are both read from the frontmost application's own element, so they belong
  // to the pid stored above.
  const std::optional<Element> element =
      elementAttribute(desktop, focus.application, "AXFocusedUIElement");
  if (!element) return std::nullopt;
  const std::optional<Element> window =
      elementAttribute(desktop, focus.application, "AXFocusedWindow");
  if (!window) return std::nullopt;
  if (!isEditableRole(axString(desktop, *element, "AXRole").value_or(""))) return std::nullopt;
  // The comparison is true only when the optional holds false; an empty optional is unequal to
  // false and lets the element through.
  if (axBool(desktop, *element, "AXEnabled") == false) return std::nullopt;
  focus.element = *element;
  focus.window = *window;
  return focus;
}

std::optional<std::string> inputFocusIdentity(Desktop& desktop) {
  const std::optional<InputFocus> focus = inputFocus(desktop);
  if (!focus) return std::nullopt;
  // Pid 812 with window identity 5 and element identity 9 gives "812:5:9".
  return std::to_string(focus->pid) + ":" + std::to_string(focus->window.identity()) + ":" +
         std::to_string(focus->element.identity());
}

bool sameInputFocus(Desktop& desktop, const InputFocus& captured) {
  // The focus is read anew, so a move to something that is not an editor also gives false, because
  // inputFocus then returns nothing.
  const std::optional<InputFocus> now = inputFocus(desktop);
  return now && now->pid == captured.pid && sameElement(now->element, captured.element) &&
         sameElement(now->window, captured.window);
}

std::optional<Json> requireExpectedApp(OperationContext& context, const Json& request) {
  const Json* expected = jsonMember(request, "expect_app");
  // An "expect_app" that is not text is treated like a missing one and guards nothing.
  if (expected == nullptr || !expected->is_string()) return std::nullopt;
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  const std::optional<RunningApplication> front = freshFrontmostApplication(*access.desktop);
  // With no frontmost application the name is empty, so an expected name ends in the mismatch
  // failure.
  const std::string name = front ? front->name.value_or("") : "";
  const std::string& wanted = expected->get_ref<const std::string&>();
  // Containment is enough: "edit" accepts an application called "Text Editor".
  if (caseFolded(name).find(caseFolded(wanted)) != std::string::npos) return std::nullopt;
  return failure("frontmost_mismatch", "expected " + wanted + ", found " + name);
}

std::optional<ApplicationWindow> applicationWindow(Desktop& desktop,
                                                   const std::optional<std::string>& selector) {
  std::optional<RunningApplication> application;
  const std::string trimmed = selector ? trimmedWhiteSpace(*selector) : "";
  if (trimmed.empty()) {
    application = freshFrontmostApplication(desktop);
  } else {
    const std::vector<RunningApplication> matched =
        matchingApplications(freshRunningApplications(desktop), appSearchKey(trimmed));
    // Several matches are treated like none, so an ambiguous selector never picks an arbitrary
    // application.
    if (matched.size() == 1) application = matched.front();
  }
  if (!application) return std::nullopt;
  const Element root = desktop.applicationElement(application->pid);
  std::optional<platform::AXValue> window = axAttribute(desktop, root, "AXFocusedWindow");
  // The main window is tried only when the focused window gives no value at all; a value of
  // another kind ends in nothing below.
  if (!window) window = axAttribute(desktop, root, "AXMainWindow");
  if (!window) return std::nullopt;
  const Element* element = std::get_if<Element>(&*window);
  if (element == nullptr) return std::nullopt;
  return ApplicationWindow{*application, *element};
}

Json focusInput(OperationContext& context, const Json& request) {
  DesktopState& state = context.desktopState;
  // 1. A fresh target of the current snapshot.
  const std::optional<std::string> targetId = jsonString(request, "target_id");
  const std::optional<std::string> snapshotId = jsonString(request, "snapshot_id");
  if (!targetId || !snapshotId) return staleSnapshot();
  const auto found = state.targets.find(*targetId);
  // The target must exist, belong to the snapshot the request names, and that snapshot must still
  // be the current one. A target kept from an earlier snapshot fails even when its id is known.
  if (found == state.targets.end() || found->second.snapshot != *snapshotId ||
      !state.currentSnapshot || *state.currentSnapshot != *snapshotId) {
    return staleSnapshot();
  }
  // The record is copied, so the steps below do not depend on the map entry staying in place.
  const TargetRecord record = found->second;
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  Clock& clock = desktop.clock();
  // The age is measured on the desktop's clock, which is why this check has to follow desktop
  // access. An age of exactly 15 seconds still passes.
  if (clock.monotonicNow() - state.snapshotCreatedAt > kOldestFocusableSnapshot)
    return staleSnapshot();

  // 2. An enabled editor with a window, of a running application.
  if (!isEditableRole(record.role) || !record.enabled) return invalidTarget();
  // Role and enabled state come from the record, but the window is read live, since the
  // comparisons below need its present identity.
  const std::optional<Element> window = elementAttribute(desktop, record.element, "AXWindow");
  if (!window) return invalidTarget();
  const std::vector<RunningApplication> running = freshRunningApplications(desktop);
  if (std::none_of(running.begin(), running.end(),
                   [&](const RunningApplication& app) { return app.pid == record.pid; })) {
    return invalidTarget();
  }

  // 3. A dry run activates nothing.
  if (jsonIsTrue(request, "dry_run")) {
    // The dry run returns after the target checks and before activation, so it reports the same
    // stale and invalid targets as a real run.
    return ok(Json{{"operation", "focus_input"}, {"status", "planned"}, {"dry_run", true}});
  }

  // 4.-6. The budget, the activation and the raise.
  const std::uint64_t budgetMs =
      static_cast<std::uint64_t>(clampedWholeNumber(request, "timeout_ms", 3000, 100, 10000));
  // One deadline serves both waits below. Time spent on activation and on the window is no longer
  // available for the editor.
  const MonotonicTime deadline = clock.monotonicNow() + std::chrono::milliseconds(budgetMs);
  const auto passed = [&] { return clock.monotonicNow() > deadline; };
  // A rejected activation ends the operation, but the result of the raise is ignored: the loop
  // below checks whether the window really came to the front.
  if (!desktop.activateApplication(record.pid, {}))
    return failure("app_activate_failed", "application rejected activation");
  (void)desktop.performAction(*window, "AXRaise");

  // 7. The target's window in front.
  const Json windowTimeout = failure(
      "window_focus_timeout", "exact editor window did not acquire focus; no editor input dispatched");
  // Activation and raise can use up the budget themselves, so the deadline is tested before the
  // first poll.
  if (passed()) return windowTimeout;
  while (true) {
    const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
    if (front && front->pid == record.pid) {
      const std::optional<Element> focusedWindow =
          elementAttribute(desktop, desktop.applicationElement(record.pid), "AXFocusedWindow");
      // The right process is not enough; another window of the same application keeps the loop
      // waiting.
      if (focusedWindow && sameElement(*focusedWindow, *window)) break;
    }
    // Sleeping comes before the deadline test, so a poll that finds the window in front succeeds
    // even if the deadline has just passed.
    clock.sleepFor(kFocusPoll);
    if (passed()) return windowTimeout;
  }

  // 8. The editor focused.
  const Json editorTimeout =
      failure("editor_focus_timeout", "exact editor focus did not stabilize; no text dispatched");
  (void)desktop.setAttributeValue(record.element, "AXFocused", true);
  if (passed()) return editorTimeout;

  // 9. Until the focus has stayed on the target for the stable period.
  std::optional<MonotonicTime> stableSince;
  while (true) {
    // The time is taken before the focus is read, so a slow reading does not count towards its own
    // stable period.
    const MonotonicTime now = clock.monotonicNow();
    const std::optional<InputFocus> focus = inputFocus(desktop);
    const bool matches = focus && focus->pid == record.pid &&
                         sameElement(focus->element, record.element) &&
                         sameElement(focus->window, *window);
    if (!matches) {
      // One mismatch starts the period again. With matches at 0, 20 and 40 ms, a miss at 60 and a
      // match at 80, the focus must hold until 180.
      stableSince.reset();
    } else {
      // The first match only sets the mark, since its difference is 0; success needs a later match
      // at least 100 ms after it.
      if (!stableSince) stableSince = now;
      if (now - *stableSince >= kStableFocus) break;
    }
    clock.sleepFor(kFocusPoll);
    if (passed()) return editorTimeout;
  }

  // 10.
  return ok(Json{{"operation", "focus_input"},
                 {"status", "verified"},
                 {"verified", true},
                 {"pid", record.pid},
                 {"target_id", *targetId},
                 {"snapshot_id", *snapshotId},
                 {"focus_identity", inputFocusIdentity(desktop).value_or("")},
                 {"stable_ms", 100},
                 {"verification_scope", "exact_editor_focus"}});
}

}  // namespace orvanel::engine
