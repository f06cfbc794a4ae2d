// The real desktop's backend: Xlib for windows and pixels, libatspi for everything an
// accessibility client sees. This file opens it and turns its run loop; the facets live in
// x11_desktop_*.cc.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>
#include <memory>

namespace orvanel::platform::x11 {

namespace {
// Spare keycodes bound for typing are taken back once typing has rested this long.
constexpr std::uint64_t kBindingIdleNs = 1'000'000'000;
// A burst of typed keys ends when no key has come for this long, and is checked afresh at
// least this often however long it runs.
constexpr Duration kBurstIdle = std::chrono::milliseconds(200);
constexpr Duration kBurstLongest = std::chrono::seconds(1);
// A burst is asked for several times per key; what may have ended it (the toolkits' focus
// events, the X focus watch's events) is looked at again at most this often, which is
// within the time the bus and the X server take to bring such an event. The X focus watch's
// events are still looked at before every key (focusProcess).
constexpr Duration kBurstRecheck = std::chrono::milliseconds(1);
}  // namespace

Result<std::unique_ptr<X11Desktop>> X11Desktop::open(const std::string& displayName,
                                                     const Environment& environment,
                                                     const DesktopOptions& options) {
  Result<std::unique_ptr<X11WindowServer>> windows = X11WindowServer::open(displayName);
  if (!windows.ok()) return Error{windows.error()};
  std::unique_ptr<X11Desktop> desktop(
      new X11Desktop(std::move(windows).value(), displayName, environment, options));
  // Without an accessibility bus libatspi would fall back to guesses; join only when the
  // session bus can name one. libatspi answers 0 when it joined, 1 when it had already been
  // started (then only a bus it holds counts) and 2 when no accessibility bus answered: any
  // later libatspi call would then end the process, so nothing is joined.
  Accessibility& a = *desktop->accessibility_;
  a.session = openSessionBus();
  const int started = a.session != nullptr ? atspi_init() : -1;
  if (started == 0 || (started == 1 && atspi_get_a11y_bus() != nullptr)) {
    atspi_set_timeout(kBusTimeoutMs, kBusTimeoutMs);
    // The bus is taken in by this backend alone, on its own context: never by a loop of the
    // program's, and never by running that loop from inside a call.
    watchOnAccessibilityContext();
    a.joined = true;
    a.focusListener = atspi_event_listener_new(countFocusEvent, &a.focusEvents, nullptr);
    GErrorHolder listenError;
    if (a.focusListener != nullptr &&
        !atspi_event_listener_register(a.focusListener, kFocusEventType, listenError.out())) {
      // Without the toolkits' focus events no burst may trust what it read.
      g_object_unref(a.focusListener);
      a.focusListener = nullptr;
    }
    desktop->keepAccessibilitySettingForSession();
  }
  return desktop;
}

X11Desktop::X11Desktop(std::unique_ptr<X11WindowServer> windows, std::string displayName,
                       Environment environment, DesktopOptions options)
    : windows_(std::move(windows)),
      accessibility_(std::make_unique<Accessibility>()),
      input_([this] { return X11Input::open(displayName_); }),
      clipboard_([this] { return X11Clipboard::open(displayName_); }),
      focusWatch_([this] { return X11FocusWatch::open(displayName_); }),
      burst_(std::make_unique<FocusBurst>()),
      displayName_(std::move(displayName)),
      environment_(std::move(environment)),
      options_(std::move(options)) {}

X11Desktop::~X11Desktop() { close(); }

X11Desktop::FocusBurst* X11Desktop::focusBurst() {
  FocusBurst& burst = *burst_;
  Accessibility& a = *accessibility_;
  if (burst.lastKeyAt == MonotonicTime{} || !focusWatch_) return nullptr;
  if (a.joined && a.focusListener == nullptr) return nullptr;
  const MonotonicTime now = clock_.monotonicNow();
  if (now - burst.lastKeyAt > kBurstIdle) {
    endFocusBurst();
    return nullptr;
  }
  const bool running = burst.startedAt != MonotonicTime{} && now - burst.startedAt <= kBurstLongest;
  if (running && now - burst.checkedAt < kBurstRecheck) return &burst;
  if (a.joined) takeIn();
  if (running && burst.focusEvents == a.focusEvents && focusWatch_->quiet(false)) {
    burst.checkedAt = now;
    return &burst;
  }
  // A new burst: the watch starts before anything is read for it, so that a move after
  // the reads shows.
  const MonotonicTime lastKeyAt = burst.lastKeyAt;
  burst = FocusBurst{};
  burst.lastKeyAt = lastKeyAt;
  burst.startedAt = now;
  focusWatch_->settle();
  if (a.joined) takeIn();
  burst.focusEvents = a.focusEvents;
  burst.checkedAt = now;
  return &burst;
}

void X11Desktop::endFocusBurst() { *burst_ = FocusBurst{}; }

void X11Desktop::pump(std::uint64_t nanoseconds) {
  const MonotonicTime until = clock_.monotonicNow() + Duration(nanoseconds);
  accessibility_->forgetReadAhead();
  if (X11Input* input = input_.ifOpened()) input->restoreBindings(kBindingIdleNs);
  do {
    takeIn();
    takeInFeeds();
    takeInSession();
    deliver();
    if (clock_.monotonicNow() >= until) break;
    // Wait for the next bus message, at most until the turn ends.
    const Duration left = until - clock_.monotonicNow();
    clock_.sleepFor(std::min<Duration>(left, std::chrono::milliseconds(5)));
  } while (clock_.monotonicNow() < until);
  takeIn();
  deliver();
}

bool X11Desktop::pumpUntilNotification(std::uint64_t nanoseconds) {
  const MonotonicTime until = clock_.monotonicNow() + Duration(nanoseconds);
  accessibility_->forgetReadAhead();
  if (X11Input* input = input_.ifOpened()) input->restoreBindings(kBindingIdleNs);
  for (;;) {
    takeIn();
    takeInFeeds();
    takeInSession();
    if (deliver() > 0) return true;
    if (clock_.monotonicNow() >= until) return false;
    const Duration left = until - clock_.monotonicNow();
    clock_.sleepFor(std::min<Duration>(left, std::chrono::milliseconds(5)));
  }
}

std::size_t X11Desktop::deliver() {
  std::vector<Accessibility::Pending> due;
  due.swap(accessibility_->pending);
  std::size_t delivered = 0;
  for (const Accessibility::Pending& next : due) {
    const auto it = accessibility_->observers.find(next.observer);
    // An observer destroyed by an earlier handler hears nothing more.
    if (it != accessibility_->observers.end() && it->second.names.count(next.name) != 0) {
      it->second.handler(next.element, next.name);
      ++delivered;
    }
  }
  return delivered;
}

Point X11Desktop::mainOrigin() {
  // Every element's position needs it: asked of the X server at most every half second.
  constexpr Duration kOriginValid = std::chrono::milliseconds(500);
  const MonotonicTime now = clock_.monotonicNow();
  if (!originAt_ || now - *originAt_ > kOriginValid) {
    const std::vector<Monitor> monitors = windows_->monitors();
    origin_ = monitors.empty() ? Point{} : Point{monitors.front().bounds.x, monitors.front().bounds.y};
    monitorRects_.clear();
    for (const Monitor& monitor : monitors) monitorRects_.push_back(monitor.bounds);
    originAt_ = now;
  }
  return origin_;
}

const std::vector<Rect>& X11Desktop::monitorRects() {
  mainOrigin();
  return monitorRects_;
}

}  // namespace orvanel::platform::x11
