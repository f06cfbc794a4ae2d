// "ax_watch": an application's accessibility notifications over a bounded time, with
// value digests in place of values.
#include <array>
#include <mutex>

#include "base/sha256.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/application_choice.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Registers for these notifications on one application, pumps the desktop for a bounded time and
// answers with what arrived. The observer's callback passes each event to AXEventCollector, which
// reads the element at that moment and keeps a digest of its value. Order matters: registration
// comes before the pump, and the observer is gone before the events are read. A refused
// notification is tolerated as long as at least one other is accepted.
constexpr std::array<const char*, 6> kWatchedNotifications = {
    "AXFocusedUIElementChanged", "AXFocusedWindowChanged", "AXWindowCreated",
    "AXValueChanged",            "AXTitleChanged",         "AXSelectedTextChanged"};

// Gathers the first `limit` events of one watch; later ones are dropped uncounted.
class AXEventCollector {
 public:
  AXEventCollector(Desktop& desktop, std::int64_t limit) : desktop_(desktop), limit_(limit) {}

  void append(const Element& element, const std::string& notification) {
    std::lock_guard<std::mutex> guard(lock_);
    // Checked before the element is read, so an event over the limit costs no accessibility calls.
    if (static_cast<std::int64_t>(stored_.size()) >= limit_) return;
    // An element without a value gets the digest of the empty text, the same as one whose value is
    // empty.
    Json event{{"notification", notification},
               {"role", axString(desktop_, element, "AXRole").value_or("")},
               {"title", axString(desktop_, element, "AXTitle").value_or("")},
               {"value_sha256", sha256(axString(desktop_, element, "AXValue").value_or(""))}};
    if (std::optional<Json> frame = axFrame(desktop_, element)) event["bounds"] = std::move(*frame);
    stored_.push_back(std::move(event));
  }

  Json events() {
    std::lock_guard<std::mutex> guard(lock_);
    return Json(stored_);
  }

 private:
  Desktop& desktop_;
  std::mutex lock_;
  std::vector<Json> stored_;
  const std::int64_t limit_;
};

}  // namespace

Json watchAccessibility(OperationContext& context, const Json& request) {
  const DesktopAccess access =
      desktopForApplication(context, request, "no frontmost app is available");
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;
  const RunningApplication& application = *access.application;
  // The cap of 30000 matches the one in watchDeadline, which then allows 30000 / 1000 + 5 = 35
  // seconds; raising it here alone could let the watch outlast its socket.
  const std::int64_t durationMs = clampedWholeNumber(request, "duration_ms", 1000, 1, 30000);
  const std::int64_t limit = clampedWholeNumber(request, "limit", 100, 1, 1000);

  // Declared before the observer so that it is destroyed after it, on early returns too: the
  // callback holds a reference to it.
  AXEventCollector collector(screen, limit);
  platform::AXObserverCreation created = screen.createObserver(
      application.pid,
      [&collector](const Element& element, const std::string& name) { collector.append(element, name); });
  if (created.error != platform::kAXErrorSuccess || !created.observer)
    return failure("ax_watch_unavailable", "AT-SPI could not watch the application's events");
  platform::AXObserver& observer = *created.observer;

  const Element root = screen.applicationElement(application.pid);
  Json registered = Json::array();
  for (const char* name : kWatchedNotifications) {
    if (observer.addNotification(root, name) == platform::kAXErrorSuccess) registered.push_back(name);
  }
  if (registered.empty()) {
    return failure("ax_watch_unavailable", "the application exposes no requested AX notifications");
  }
  Clock& clock = screen.clock();
  const MonotonicTime started = clock.monotonicNow();
  // Milliseconds become nanoseconds: a duration of 1000 gives 1'000'000'000.
  screen.pump(static_cast<std::uint64_t>(durationMs) * 1'000'000);
  for (const Json& name : registered) {
    // Ignoring the code on purpose: a registration that cannot be removed ends with the observer.
    (void)observer.removeNotification(root, name.get<std::string>());
  }
  // Ends the observer, and with it the callback, before the events are copied; the reference taken
  // from it must not be used from here on.
  created.observer.reset();
  Json events = collector.events();
  const double elapsedMs = std::chrono::duration<double, std::milli>(clock.monotonicNow() - started).count();
  // Taken before the events are moved into the reply, after which their size could no longer be
  // relied on.
  const std::size_t count = events.size();
  return ok(Json{{"operation", "ax_watch"},
                 {"app", application.name.value_or("")},
                 {"pid", application.pid},
                 {"events", std::move(events)},
                 {"count", count},
                 {"duration_ms", elapsedMs},
                 {"registered", std::move(registered)},
                 {"bounded", true}});
}

}  // namespace orvanel::engine
