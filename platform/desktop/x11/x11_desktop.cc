// The real desktop's backend: Xlib for windows and pixels, libatspi for everything an
// accessibility client sees.
#include "platform/desktop/x11/x11_desktop.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/desktop/x11/atspi_batch.h"
#include "platform/desktop/x11/atspi_mapping.h"
#include "platform/desktop/x11/desktop_files.h"
#include "platform/desktop/x11/x11_workspace.h"

namespace orvanel::platform::x11 {
namespace {

// A bus call that has not answered after this long counts as an application that hangs.
constexpr int kBusTimeoutMs = 800;
// How long an application that hung is answered for without asking it again.
constexpr std::uint64_t kHungQuietNs = 2'000'000'000;
// How long answers read ahead for a walk serve its reads, at most, from when they came.
constexpr std::uint64_t kReadAheadValidNs = 200'000'000;

// What libatspi answers from its cache (roles, names, states, children, ...), set on each
// application, whose elements follow it. The cache is
// kept current by the toolkit's events, which are taken in before every call (takeIn);
// libatspi's own event handling needs states cached, or it asks the bus from inside a
// dispatch and never returns.
constexpr AtspiCache kCacheMask = ATSPI_CACHE_DEFAULT;

// Takes in what the accessibility bus has sent so far: cache updates, and events for
// observers, which are only queued here and reach their handlers in pump().
void takeIn() {
  GMainContext* context = g_main_context_default();
  while (g_main_context_iteration(context, FALSE)) {
  }
}

// takeIn before a read, at most once a millisecond: a walk makes thousands of reads in a
// row, and each turn of the loop costs system calls even when nothing came.
void takeInBeforeRead(Clock& clock) {
  constexpr std::uint64_t kTakeInEveryNs = 1'000'000;
  static std::uint64_t last = 0;
  const std::uint64_t now = clock.uptimeNanoseconds();
  if (last != 0 && now - last < kTakeInEveryNs) return;
  takeIn();
  last = clock.uptimeNanoseconds();
}

// The toolkit event of a widget gaining or losing the keyboard focus.
constexpr const char* kFocusEventType = "object:state-changed:focused";

void countFocusEvent(AtspiEvent* event, void* data) {
  ++*static_cast<std::uint64_t*>(data);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

constexpr std::uint64_t kSystemWideReference = 1ULL << 63;
constexpr std::uint64_t kUnknownAppBit = 1ULL << 62;

// A 64-bit FNV-1a hash: an element's identity is its bus name and object path, stable for
// the life of the widget and different for a widget made anew.
std::uint64_t identityOf(std::string_view busName, std::string_view path) {
  std::uint64_t hash = 1469598103934665603ULL;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  mix(busName);
  mix(std::string_view("\n", 1));
  mix(path);
  return hash;
}

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  GError** out() { return &error; }
  explicit operator bool() const { return error != nullptr; }
  bool timedOut() const {
    if (error == nullptr || error->message == nullptr) return false;
    const std::string_view message(error->message);
    return message.find("Did not receive a reply") != std::string_view::npos ||
           message.find("imeout") != std::string_view::npos ||
           message.find("timed out") != std::string_view::npos ||
           message.find("hung") != std::string_view::npos;
  }
};

std::string takeString(gchar* text) {
  if (text == nullptr) return {};
  std::string copy(text);
  g_free(text);
  return copy;
}

template <typename T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* taken) : object(taken) {}
  ~GObjectRef() {
    if (object != nullptr) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  T* get() const { return object; }
};

std::string busNameOf(AtspiAccessible* accessible) {
  const AtspiObject* object = ATSPI_OBJECT(accessible);
  if (object->app == nullptr || object->app->bus_name == nullptr) return {};
  return object->app->bus_name;
}

std::string pathOf(AtspiAccessible* accessible) {
  const AtspiObject* object = ATSPI_OBJECT(accessible);
  return object->path != nullptr ? object->path : "";
}

// Whether the element implements an AT-SPI interface ("Text", "Value", ...); the answer
// comes from the cache once the element's interfaces have been read.
bool implements(AtspiAccessible* accessible, const char* interface) {
  GArray* names = atspi_accessible_get_interfaces(accessible);
  if (names == nullptr) return false;
  bool found = false;
  for (guint i = 0; i < names->len; ++i) {
    gchar* name = g_array_index(names, gchar*, i);
    if (name != nullptr && std::strcmp(name, interface) == 0) found = true;
    g_free(name);
  }
  g_array_free(names, TRUE);
  return found;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  return states.get() != nullptr && atspi_state_set_contains(states.get(), state);
}

std::string roleNameOf(AtspiAccessible* accessible, GErrorHolder& error) {
  const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
  if (error) return {};
  return takeString(atspi_role_get_name(role));
}

MappedRole mappedRoleOf(AtspiAccessible* accessible, GErrorHolder& error) {
  const std::string name = roleNameOf(accessible, error);
  if (error) return MappedRole{};
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  RoleFacts facts;
  if (states.get() != nullptr) {
    facts.editable = atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
    facts.multiLine = atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
  }
  return mapRole(name, facts);
}

// Where the element sits, as far as its actions care: an item of a table or tree that a
// file chooser holds is a file list's item. The ancestors are climbed until a file chooser,
// a window or the application, and never further than kFileListClimbLimit.
constexpr int kFileListClimbLimit = 32;
ActionPlace actionPlaceOf(AtspiAccessible* accessible) {
  GErrorHolder roleError;
  if (!isListItemRole(roleNameOf(accessible, roleError)) || roleError)
    return ActionPlace::kAnywhere;
  AtspiAccessible* current = atspi_accessible_get_parent(accessible, nullptr);
  ActionPlace place = ActionPlace::kAnywhere;
  for (int climbed = 0; climbed < kFileListClimbLimit && current != nullptr; ++climbed) {
    GErrorHolder error;
    const AtspiRole role = atspi_accessible_get_role(current, error.out());
    if (error || role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG ||
        role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_APPLICATION) {
      break;
    }
    if (role == ATSPI_ROLE_FILE_CHOOSER) {
      place = ActionPlace::kFileListItem;
      break;
    }
    AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
    g_object_unref(current);
    current = parent;
  }
  if (current != nullptr) g_object_unref(current);
  return place;
}

bool isCheckable(std::string_view atspiRole) {
  return atspiRole == "check box" || atspiRole == "toggle button" || atspiRole == "radio button" ||
         atspiRole == "check menu item" || atspiRole == "radio menu item";
}

// Attribute names this backend serves; any other is unsupported.
constexpr std::string_view kKnownAttributes[] = {
    "AXRole",          "AXSubrole",         "AXTitle",           "AXDescription",
    "AXValue",         "AXPosition",        "AXSize",            "AXEnabled",
    "AXFocused",       "AXSelected",        "AXExpanded",        "AXChildren",
    "AXParent",        "AXWindows",         "AXFocusedWindow",   "AXMainWindow",
    "AXFocusedUIElement", "AXSelectedText", "AXIdentifier",      "AXRows",
    "AXWindow",        "ATSPIRole",
};

bool knownAttribute(std::string_view attribute) {
  return std::find(std::begin(kKnownAttributes), std::end(kKnownAttributes), attribute) !=
         std::end(kKnownAttributes);
}

// The session bus on a connection of the backend's own, kept for its life so that the
// launcher's status is asked without connecting anew each time; null when there is no
// session bus. Unlike the process's shared bus connection, losing it never ends the process.
GDBusConnection* openSessionBus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  GDBusConnection* session = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (session == nullptr && error != nullptr) g_error_free(error);
  return session;
}

// Reads one org.a11y.Status property of the session's accessibility bus launcher; nothing
// when there is no session bus or no launcher answers.
std::optional<bool> accessibilityStatus(GDBusConnection* session, const char* property) {
  if (session == nullptr) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::optional<bool> value;
  if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN))
    value = g_variant_get_boolean(boxed) != FALSE;
  if (boxed != nullptr) g_variant_unref(boxed);
  g_variant_unref(reply);
  return value;
}

bool accessibilityBusAnswers(GDBusConnection* session) {
  return accessibilityStatus(session, "IsEnabled").has_value();
}

// Whether toolkit accessibility is switched on: org.a11y.Status's IsEnabled on the session
// bus. Asked each time, so that switching it on takes effect without a restart.
bool toolkitAccessibilityEnabled(GDBusConnection* session) {
  return accessibilityStatus(session, "IsEnabled").value_or(false);
}

}  // namespace

struct X11Desktop::Accessibility {
  bool joined = false;
  // The session bus (openSessionBus), null without one.
  GDBusConnection* session = nullptr;
  // reference - 1 → the element, one reference held each; identities alongside.
  std::vector<AtspiAccessible*> elements;
  std::vector<std::uint64_t> identities;
  std::unordered_map<std::uint64_t, std::uint64_t> referenceByIdentity;
  // Bus name → the pid its connection's credentials give.
  std::map<std::string, ProcessId> pidByBus;
  // Bus name → uptime until which the application counts as hanging.
  std::map<std::string, std::uint64_t> hungUntil;

  struct ObserverState {
    ProcessId pid = 0;
    std::set<std::string> names;
    AXNotificationHandler handler;
  };
  std::map<std::uint64_t, ObserverState> observers;
  std::uint64_t nextObserver = 1;
  AtspiEventListener* listener = nullptr;
  std::set<std::string> registeredTypes;
  struct Pending {
    std::uint64_t observer = 0;
    Element element;
    std::string name;
  };
  std::vector<Pending> pending;
  // What the listener calls for each event; it outlives the listener's registrations.
  std::function<void(AtspiEvent*)> take;
  // Counts the focus changes the toolkits report, for the bursts of typed keys.
  AtspiEventListener* focusListener = nullptr;
  std::uint64_t focusEvents = 0;

  // Extents, action names and text of the children a walk has just asked for, read in one
  // batch ahead of their own reads. They serve those reads until the next pump, action,
  // attribute write or input event (forgetReadAhead), and never longer than
  // kReadAheadValidNs.
  struct ReadAhead {
    BatchAnswer answer;
    std::uint64_t at = 0;
  };
  std::unordered_map<AtspiAccessible*, ReadAhead> readAhead;

  void forgetReadAhead() { readAhead.clear(); }

  const BatchAnswer* readAheadFor(AtspiAccessible* accessible, std::uint64_t now) const {
    const auto known = readAhead.find(accessible);
    if (known == readAhead.end() || now - known->second.at >= kReadAheadValidNs) return nullptr;
    return &known->second.answer;
  }

  void readAheadOf(const std::vector<Element>& children, Clock& clock) {
    const std::uint64_t now = clock.uptimeNanoseconds();
    std::vector<BatchRead> reads;
    std::vector<AtspiAccessible*> whose;
    for (const Element& child : children) {
      AtspiAccessible* accessible = elements[child.reference() - 1];
      if (readAheadFor(accessible, now) != nullptr) continue;
      BatchRead read{busNameOf(accessible), pathOf(accessible), implements(accessible, "Component"),
                     implements(accessible, "Action"), false};
      if (hungUntil.count(read.busName) != 0) continue;
      // Only where the text is the value: check boxes and ranges have theirs elsewhere.
      if (implements(accessible, "Text") && !implements(accessible, "Value")) {
        GErrorHolder roleError;
        read.text = !isCheckable(roleNameOf(accessible, roleError)) && !roleError;
      }
      if (!read.extents && !read.actions && !read.text) continue;
      reads.push_back(std::move(read));
      whose.push_back(accessible);
    }
    if (reads.empty()) return;
    const std::vector<BatchAnswer> answers = readInOneBatch(atspi_get_a11y_bus(), reads, kBusTimeoutMs);
    const std::uint64_t answeredAt = clock.uptimeNanoseconds();
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answers[i].timedOut) {
        hungUntil[reads[i].busName] = answeredAt + kHungQuietNs;
        continue;
      }
      // Counted from when the answers are in: a large batch on a busy bus can take longer
      // than the whole validity, and would else be outdated before the walk reads it.
      readAhead[whose[i]] = ReadAhead{answers[i], answeredAt};
    }
  }

  ~Accessibility() {
    if (session != nullptr) {
      g_dbus_connection_close_sync(session, nullptr, nullptr);
      g_object_unref(session);
    }
    if (focusListener != nullptr) {
      atspi_event_listener_deregister(focusListener, kFocusEventType, nullptr);
      g_object_unref(focusListener);
    }
    if (listener != nullptr) {
      for (const std::string& type : registeredTypes)
        atspi_event_listener_deregister(listener, type.c_str(), nullptr);
      g_object_unref(listener);
    }
    for (AtspiAccessible* element : elements) g_object_unref(element);
  }

  // The handle of an element, taking over the caller's reference.
  Element adopt(AtspiAccessible* accessible) {
    if (accessible == nullptr) return Element();
    const std::uint64_t identity = identityOf(busNameOf(accessible), pathOf(accessible));
    if (const auto known = referenceByIdentity.find(identity); known != referenceByIdentity.end()) {
      g_object_unref(accessible);
      return Element(known->second, identity);
    }
    elements.push_back(accessible);
    identities.push_back(identity);
    const std::uint64_t reference = elements.size();
    referenceByIdentity[identity] = reference;
    return Element(reference, identity);
  }

  // The pid behind an element's bus connection, from the bus's credentials of that
  // connection; nothing when the bus does not say.
  std::optional<ProcessId> pidOf(AtspiAccessible* accessible) {
    const std::string bus = busNameOf(accessible);
    if (const auto known = pidByBus.find(bus); known != pidByBus.end()) return known->second;
    GErrorHolder error;
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    if (error || pid == 0) return std::nullopt;
    pidByBus[bus] = static_cast<ProcessId>(pid);
    return static_cast<ProcessId>(pid);
  }
};

namespace {
// Spare keycodes bound for typing are taken back once typing has rested this long.
constexpr std::uint64_t kBindingIdleNs = 1'000'000'000;
// How long a window manager may take to make a window active or to move it. A busy machine
// can hold a window manager back for well over a second; a request it does not honour at all
// is still given up within this bound.
constexpr std::uint64_t kWindowManagerNs = 5'000'000'000;
constexpr std::uint64_t kWindowManagerPollNs = 10'000'000;
}  // namespace

namespace {
// A burst of typed keys ends when no key has come for this long, and is checked afresh at
// least this often however long it runs.
constexpr std::uint64_t kBurstIdleNs = 200'000'000;
constexpr std::uint64_t kBurstLongestNs = 1'000'000'000;
// A burst is asked for several times per key; what may have ended it (the toolkits' focus
// events, the X focus watch's events) is looked at again at most this often, which is
// within the time the bus and the X server take to bring such an event. The X focus watch's
// events are still looked at before every key (focusProcess).
constexpr std::uint64_t kBurstRecheckNs = 1'000'000;
}  // namespace

// The answers a burst of typed keys reuses: the engine checks the focus before every
// character, and asking the toolkit each time would cost far more than the keys.
struct X11Desktop::FocusBurst {
  std::uint64_t lastKeyAt = 0;  // 0: no key since the last burst ended
  std::uint64_t startedAt = 0;  // 0: no burst runs
  std::uint64_t checkedAt = 0;  // when the events that end a burst were last looked at
  std::uint64_t focusEvents = 0;
  std::optional<bool> trusted;
  std::optional<std::vector<RunningApplication>> applications;
  std::map<ProcessId, Element> applicationElements;
  std::map<std::pair<std::uint64_t, std::string>, AXRead> focusReads;
  // The process whose window was verified to hold the keyboard focus in this burst.
  std::optional<ProcessId> focusedPid;
};

struct X11Desktop::Resolved {
  AXError error = kAXErrorSuccess;
  AtspiAccessible* accessible = nullptr;  // nullptr with success: the system-wide element
};

Result<std::unique_ptr<X11Desktop>> X11Desktop::open(const std::string& displayName,
                                                     const Environment& environment) {
  Result<std::unique_ptr<X11WindowServer>> windows = X11WindowServer::open(displayName);
  if (!windows.ok()) return Error{windows.error()};
  std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(windows).value(), displayName, environment));
  // Without an accessibility bus libatspi would fall back to guesses; join only when the
  // session bus can name one.
  Accessibility& a = *desktop->accessibility_;
  a.session = openSessionBus();
  if (a.session != nullptr && atspi_init() >= 0) {
    atspi_set_timeout(kBusTimeoutMs, kBusTimeoutMs);
    a.joined = true;
    a.focusListener = atspi_event_listener_new(countFocusEvent, &a.focusEvents, nullptr);
    GErrorHolder listenError;
    if (a.focusListener != nullptr &&
        !atspi_event_listener_register(a.focusListener, kFocusEventType, listenError.out())) {
      // Without the toolkits' focus events no burst may trust what it read.
      g_object_unref(a.focusListener);
      a.focusListener = nullptr;
    }
  }
  return desktop;
}

X11Desktop::X11Desktop(std::unique_ptr<X11WindowServer> windows, std::string displayName,
                       Environment environment)
    : windows_(std::move(windows)),
      accessibility_(std::make_unique<Accessibility>()),
      input_([this] { return X11Input::open(displayName_); }),
      clipboard_([this] { return X11Clipboard::open(displayName_); }),
      focusWatch_([this] { return X11FocusWatch::open(displayName_); }),
      burst_(std::make_unique<FocusBurst>()),
      displayName_(std::move(displayName)),
      environment_(std::move(environment)) {}

X11Desktop::~X11Desktop() = default;

bool X11Desktop::accessibilityTrusted() {
  FocusBurst* burst = focusBurst();
  if (burst != nullptr && burst->trusted) return *burst->trusted;
  const bool trusted =
      accessibility_->joined && toolkitAccessibilityEnabled(accessibility_->session);
  if (burst != nullptr) burst->trusted = trusted;
  return trusted;
}

X11Desktop::FocusBurst* X11Desktop::focusBurst() {
  FocusBurst& burst = *burst_;
  Accessibility& a = *accessibility_;
  if (burst.lastKeyAt == 0 || !focusWatch_) return nullptr;
  if (a.joined && a.focusListener == nullptr) return nullptr;
  const std::uint64_t now = clock_.uptimeNanoseconds();
  if (now - burst.lastKeyAt > kBurstIdleNs) {
    endFocusBurst();
    return nullptr;
  }
  const bool running = burst.startedAt != 0 && now - burst.startedAt <= kBurstLongestNs;
  if (running && now - burst.checkedAt < kBurstRecheckNs) return &burst;
  if (a.joined) takeIn();
  if (running && burst.focusEvents == a.focusEvents && focusWatch_->quiet(false)) {
    burst.checkedAt = now;
    return &burst;
  }
  // A new burst: the watch starts before anything is read for it, so that a move after
  // the reads shows.
  const std::uint64_t lastKeyAt = burst.lastKeyAt;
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

std::string X11Desktop::accessibilityAdvice() {
  if (!accessibility_->joined || !accessibilityBusAnswers(accessibility_->session)) {
    return "the accessibility bus is not available; run the desktop session with at-spi2-core's "
           "bus launcher (org.a11y.Bus) on its session bus";
  }
  if (!toolkitAccessibilityEnabled(accessibility_->session)) {
    return "toolkit accessibility is off; turn it on with gsettings set "
           "org.gnome.desktop.interface toolkit-accessibility true and restart the applications";
  }
  return {};
}

bool X11Desktop::screenCaptureAllowed() {
  const std::optional<RgbaImage> probe = windows_->capture(Rect{0, 0, 1, 1});
  return probe.has_value();
}

void X11Desktop::pump(std::uint64_t nanoseconds) {
  const std::uint64_t until = clock_.uptimeNanoseconds() + nanoseconds;
  accessibility_->forgetReadAhead();
  if (X11Input* input = input_.ifOpened()) input->restoreBindings(kBindingIdleNs);
  do {
    takeIn();
    takeInFeeds();
    takeInSession();
    deliver();
    if (clock_.uptimeNanoseconds() >= until) break;
    // Wait for the next bus message, at most until the turn ends.
    const std::uint64_t left = until - clock_.uptimeNanoseconds();
    clock_.sleep(std::min<std::uint64_t>(left, 5'000'000));
  } while (clock_.uptimeNanoseconds() < until);
  takeIn();
  deliver();
}

bool X11Desktop::pumpUntilNotification(std::uint64_t nanoseconds) {
  const std::uint64_t until = clock_.uptimeNanoseconds() + nanoseconds;
  accessibility_->forgetReadAhead();
  if (X11Input* input = input_.ifOpened()) input->restoreBindings(kBindingIdleNs);
  for (;;) {
    takeIn();
    takeInFeeds();
    takeInSession();
    if (deliver() > 0) return true;
    if (clock_.uptimeNanoseconds() >= until) return false;
    const std::uint64_t left = until - clock_.uptimeNanoseconds();
    clock_.sleep(std::min<std::uint64_t>(left, 5'000'000));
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

std::vector<RunningApplication> X11Desktop::collectApplications(std::optional<ProcessId> only) {
  // A burst of typed keys asks again and again: it keeps the whole list for its length.
  FocusBurst* burst = focusBurst();
  if (burst == nullptr) return scanApplications(only);
  if (!burst->applications) burst->applications = scanApplications(std::nullopt);
  if (!only) return *burst->applications;
  std::vector<RunningApplication> found;
  for (const RunningApplication& record : *burst->applications) {
    if (record.pid == *only) found.push_back(record);
  }
  return found;
}

std::vector<RunningApplication> X11Desktop::scanApplications(std::optional<ProcessId> only) {
  std::map<ProcessId, RunningApplication> byPid;
  std::vector<ProcessId> order;
  std::map<ProcessId, std::pair<int, int>> windowsHidden;  // pid → (windows, hidden ones)
  std::map<ProcessId, std::string> classByPid;
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  std::optional<std::int64_t> activePid;
  if (active) activePid = windows_->windowPid(*active);

  auto entry = [&](ProcessId pid) -> RunningApplication& {
    auto [it, fresh] = byPid.try_emplace(pid);
    if (fresh) {
      it->second.pid = pid;
      order.push_back(pid);
    }
    return it->second;
  };
  if (const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows()) {
    for (const ClientWindow& window : *clients) {
      if (!window.pid) continue;
      const auto pid = static_cast<ProcessId>(*window.pid);
      if (only && pid != *only) continue;
      entry(pid);
      auto& counts = windowsHidden[pid];
      ++counts.first;
      if (window.hidden) ++counts.second;
      if (window.wmClass && !classByPid.count(pid)) classByPid[pid] = *window.wmClass;
    }
  }
  if (accessibility_->joined) {
    takeIn();
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    GErrorHolder countError;
    const gint count =
        desktop.get() == nullptr ? 0 : atspi_accessible_get_child_count(desktop.get(), countError.out());
    for (gint i = 0; i < count; ++i) {
      GErrorHolder error;
      GObjectRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
      if (error || app.get() == nullptr) continue;
      atspi_accessible_set_cache_mask(app.get(), kCacheMask);
      const std::optional<ProcessId> pid = accessibility_->pidOf(app.get());
      // Only the process asked about is read: asking another application its name makes
      // libatspi fetch that application's whole accessibility cache.
      if (!pid || (only && *pid != *only)) continue;
      GErrorHolder nameError;
      std::string name = takeString(atspi_accessible_get_name(app.get(), nameError.out()));
      RunningApplication& record = entry(*pid);
      if (!nameError && !name.empty()) record.name = std::move(name);
    }
  }
  std::vector<RunningApplication> running;
  for (ProcessId pid : order) {
    RunningApplication record = byPid[pid];
    const auto wmClass = classByPid.find(pid);
    if (!record.name && wmClass != classByPid.end()) record.name = wmClass->second;
    record.bundleId = desktopFileIdFor(pid, wmClass != classByPid.end()
                                                ? std::optional<std::string>(wmClass->second)
                                                : std::nullopt,
                                       environment_);
    record.active = activePid && *activePid == pid;
    const auto counts = windowsHidden.find(pid);
    record.hidden = counts != windowsHidden.end() && counts->second.first > 0 &&
                    counts->second.first == counts->second.second;
    running.push_back(std::move(record));
  }
  return running;
}

std::vector<RunningApplication> X11Desktop::runningApplications() { return collectApplications(); }

std::optional<RunningApplication> X11Desktop::frontmostApplication() {
  // Outside a burst of typed keys only the owner of the active window is read.
  std::optional<ProcessId> only;
  if (focusBurst() == nullptr) {
    const std::optional<std::uint64_t> active = windows_->activeWindow();
    const std::optional<std::int64_t> pid = active ? windows_->windowPid(*active) : std::nullopt;
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<ProcessId>::max()) return std::nullopt;
    only = static_cast<ProcessId>(*pid);
  }
  for (const RunningApplication& record : collectApplications(only)) {
    if (record.active) return record;
  }
  return std::nullopt;
}

std::optional<RunningApplication> X11Desktop::applicationForPid(ProcessId pid) {
  for (const RunningApplication& record : collectApplications(pid)) {
    if (record.pid == pid) return record;
  }
  return std::nullopt;
}

Element X11Desktop::systemWideElement() {
  return Element(kSystemWideReference, identityOf("", "system-wide"));
}

Element X11Desktop::applicationElement(ProcessId pid) {
  const Element unknown(kUnknownAppBit | static_cast<std::uint32_t>(pid),
                        identityOf("", "application:" + std::to_string(pid)));
  if (!accessibility_->joined) return unknown;
  FocusBurst* burst = focusBurst();
  if (burst != nullptr) {
    if (const auto known = burst->applicationElements.find(pid);
        known != burst->applicationElements.end()) {
      return known->second;
    }
  }
  takeIn();
  GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (desktop.get() == nullptr) return unknown;
  GErrorHolder countError;
  const gint count = atspi_accessible_get_child_count(desktop.get(), countError.out());
  for (gint i = 0; i < count; ++i) {
    GErrorHolder error;
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, error.out());
    if (error || app == nullptr) {
      if (app != nullptr) g_object_unref(app);
      continue;
    }
    atspi_accessible_set_cache_mask(app, kCacheMask);
    if (accessibility_->pidOf(app) == pid) {
      const Element found = accessibility_->adopt(app);
      if (burst != nullptr) burst->applicationElements[pid] = found;
      return found;
    }
    g_object_unref(app);
  }
  return unknown;
}

X11Desktop::Resolved X11Desktop::resolve(const Element& element) {
  if (!accessibility_->joined) return Resolved{kAXErrorAPIDisabled, nullptr};
  takeInBeforeRead(clock_);
  const std::uint64_t reference = element.reference();
  if (reference == kSystemWideReference) return Resolved{kAXErrorSuccess, nullptr};
  if (reference == 0 || (reference & kUnknownAppBit) != 0 ||
      reference > accessibility_->elements.size()) {
    return Resolved{kAXErrorInvalidUIElement, nullptr};
  }
  AtspiAccessible* accessible = accessibility_->elements[reference - 1];
  const std::string bus = busNameOf(accessible);
  if (const auto hung = accessibility_->hungUntil.find(bus);
      hung != accessibility_->hungUntil.end()) {
    if (clock_.uptimeNanoseconds() < hung->second) return Resolved{kAXErrorCannotComplete, nullptr};
    accessibility_->hungUntil.erase(hung);
  }
  if (bus.empty() || hasState(accessible, ATSPI_STATE_DEFUNCT))
    return Resolved{kAXErrorInvalidUIElement, nullptr};
  return Resolved{kAXErrorSuccess, accessible};
}

namespace {

// The code of a failed bus call: a call that timed out marks its application as hanging.
AXError failedCall(const GErrorHolder& error, AtspiAccessible* accessible,
                   std::map<std::string, std::uint64_t>& hungUntil, std::uint64_t now) {
  if (error.timedOut()) {
    hungUntil[busNameOf(accessible)] = now + kHungQuietNs;
    return kAXErrorCannotComplete;
  }
  return kAXErrorInvalidUIElement;
}

}  // namespace

Point X11Desktop::mainOrigin() {
  // Every element's position needs it: asked of the X server at most every half second.
  constexpr std::uint64_t kOriginValidNs = 500'000'000;
  const std::uint64_t now = clock_.uptimeNanoseconds();
  if (!originAt_ || now - *originAt_ > kOriginValidNs) {
    const std::vector<Monitor> monitors = windows_->monitors();
    origin_ = monitors.empty() ? Point{} : Point{monitors.front().bounds.x, monitors.front().bounds.y};
    originAt_ = now;
  }
  return origin_;
}

AXRead X11Desktop::readSystemWide(std::string_view attribute) {
  if (attribute == "AXRole") return AXRead{kAXErrorSuccess, std::string("AXSystemWide")};
  if (attribute != "AXFocusedApplication") return AXRead{kAXErrorNoValue, {}};
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  const std::optional<std::int64_t> pid = active ? windows_->windowPid(*active) : std::nullopt;
  if (!pid) return AXRead{kAXErrorNoValue, {}};
  return AXRead{kAXErrorSuccess, applicationElement(static_cast<ProcessId>(*pid))};
}

AXRead X11Desktop::readAttribute(const Resolved& resolved, std::string_view attribute) {
  AtspiAccessible* accessible = resolved.accessible;
  Accessibility& a = *accessibility_;
  GErrorHolder error;
  auto failed = [&]() {
    return AXRead{failedCall(error, accessible, a.hungUntil, clock_.uptimeNanoseconds()), {}};
  };
  auto children = [&](const char* onlyRole) -> std::optional<std::vector<Element>> {
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    if (error) return std::nullopt;
    std::vector<Element> found;
    for (gint i = 0; i < count; ++i) {
      GErrorHolder childError;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, childError.out());
      if (childError || child == nullptr) {
        if (child != nullptr) g_object_unref(child);
        continue;
      }
      if (onlyRole != nullptr) {
        GErrorHolder roleError;
        if (mappedRoleOf(child, roleError).role != onlyRole) {
          g_object_unref(child);
          continue;
        }
      }
      found.push_back(a.adopt(child));
    }
    return found;
  };

  if (attribute == "ATSPIRole") {
    std::string name = roleNameOf(accessible, error);
    if (error) return failed();
    return AXRead{kAXErrorSuccess, std::move(name)};
  }
  const std::string atspiRole = roleNameOf(accessible, error);
  if (error) return failed();
  const MappedRole role = mappedRoleOf(accessible, error);
  if (error) return failed();
  const bool application = role.role == "AXApplication";

  if (attribute == "AXRole") return AXRead{kAXErrorSuccess, role.role};
  if (attribute == "AXSubrole") {
    if (!role.subrole) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, *role.subrole};
  }
  if (attribute == "AXTitle" || attribute == "AXDescription") {
    std::string text = takeString(attribute == "AXTitle"
                                      ? atspi_accessible_get_name(accessible, error.out())
                                      : atspi_accessible_get_description(accessible, error.out()));
    if (error) return failed();
    if (text.empty()) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, std::move(text)};
  }
  if (attribute == "AXIdentifier") {
    std::string id = takeString(atspi_accessible_get_accessible_id(accessible, error.out()));
    if (error || id.empty()) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, std::move(id)};
  }
  if (attribute == "AXValue") {
    if (isCheckable(atspiRole)) {
      return AXRead{kAXErrorSuccess,
                    static_cast<std::int64_t>(hasState(accessible, ATSPI_STATE_CHECKED) ? 1 : 0)};
    }
    if (implements(accessible, "Value")) {
      const double current = atspi_value_get_current_value(ATSPI_VALUE(accessible), error.out());
      if (error) return failed();
      return AXRead{kAXErrorSuccess, current};
    }
    if (implements(accessible, "Text")) {
      const BatchAnswer* ahead = a.readAheadFor(accessible, clock_.uptimeNanoseconds());
      if (ahead != nullptr && ahead->text) return AXRead{kAXErrorSuccess, *ahead->text};
      const gint count = atspi_text_get_character_count(ATSPI_TEXT(accessible), error.out());
      if (error) return failed();
      std::string text = takeString(atspi_text_get_text(ATSPI_TEXT(accessible), 0, count, error.out()));
      if (error) return failed();
      return AXRead{kAXErrorSuccess, std::move(text)};
    }
    return AXRead{kAXErrorNoValue, {}};
  }
  if (attribute == "AXSelectedText") {
    if (!implements(accessible, "Text")) return AXRead{kAXErrorNoValue, {}};
    AtspiRange* range = atspi_text_get_selection(ATSPI_TEXT(accessible), 0, error.out());
    if (error) return failed();
    std::string text;
    if (range != nullptr) {
      if (range->end_offset > range->start_offset) {
        text = takeString(atspi_text_get_text(ATSPI_TEXT(accessible), range->start_offset,
                                              range->end_offset, error.out()));
      }
      g_free(range);
    }
    if (error) return failed();
    return AXRead{kAXErrorSuccess, std::move(text)};
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    if (!implements(accessible, "Component")) return AXRead{kAXErrorNoValue, {}};
    AtspiRect box{};
    const BatchAnswer* ahead = a.readAheadFor(accessible, clock_.uptimeNanoseconds());
    if (ahead != nullptr && ahead->extents) {
      box = AtspiRect{(*ahead->extents)[0], (*ahead->extents)[1], (*ahead->extents)[2],
                      (*ahead->extents)[3]};
    } else {
      AtspiRect* extents = atspi_component_get_extents(ATSPI_COMPONENT(accessible),
                                                       ATSPI_COORD_TYPE_SCREEN, error.out());
      if (error || extents == nullptr) {
        if (extents != nullptr) g_free(extents);
        return error ? failed() : AXRead{kAXErrorNoValue, {}};
      }
      box = *extents;
      g_free(extents);
    }
    if (attribute == "AXSize")
      return AXRead{kAXErrorSuccess, Size{static_cast<double>(box.width), static_cast<double>(box.height)}};
    const Point origin = mainOrigin();
    return AXRead{kAXErrorSuccess, Point{box.x - origin.x, box.y - origin.y}};
  }
  if (attribute == "AXEnabled") return AXRead{kAXErrorSuccess, hasState(accessible, ATSPI_STATE_SENSITIVE)};
  if (attribute == "AXFocused") return AXRead{kAXErrorSuccess, hasState(accessible, ATSPI_STATE_FOCUSED)};
  if (attribute == "AXSelected") {
    // A container's own selection is asked: toolkits change it without always announcing the
    // item's selected state, which the cache would then keep stale.
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
    if (parent.get() != nullptr && implements(parent.get(), "Selection")) {
      const gint index = atspi_accessible_get_index_in_parent(accessible, error.out());
      if (error) return failed();
      const gboolean selected =
          atspi_selection_is_child_selected(ATSPI_SELECTION(parent.get()), index, error.out());
      if (error) return failed();
      return AXRead{kAXErrorSuccess, selected != FALSE};
    }
    return AXRead{kAXErrorSuccess, hasState(accessible, ATSPI_STATE_SELECTED)};
  }
  if (attribute == "AXExpanded") {
    if (!hasState(accessible, ATSPI_STATE_EXPANDABLE)) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, hasState(accessible, ATSPI_STATE_EXPANDED)};
  }
  if (attribute == "AXChildren" || attribute == "AXRows" ||
      (application && attribute == "AXWindows")) {
    const char* only = attribute == "AXRows" ? "AXRow" : attribute == "AXWindows" ? "AXWindow" : nullptr;
    std::optional<std::vector<Element>> found = children(only);
    if (!found) return failed();
    if (attribute == "AXChildren") a.readAheadOf(*found, clock_);
    return AXRead{kAXErrorSuccess, std::move(*found)};
  }
  if (attribute == "AXParent") {
    if (application) return AXRead{kAXErrorNoValue, {}};
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible, error.out());
    if (error) return failed();
    if (parent == nullptr) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, a.adopt(parent)};
  }
  if (!application && attribute == "AXWindow") {
    AtspiAccessible* up = atspi_accessible_get_parent(accessible, error.out());
    while (up != nullptr) {
      GErrorHolder upError;
      const MappedRole upRole = mappedRoleOf(up, upError);
      if (upError || upRole.role == "AXApplication") break;
      if (upRole.role == "AXWindow") return AXRead{kAXErrorSuccess, a.adopt(up)};
      AtspiAccessible* next = atspi_accessible_get_parent(up, upError.out());
      g_object_unref(up);
      up = next;
    }
    if (up != nullptr) g_object_unref(up);
    return AXRead{kAXErrorNoValue, {}};
  }
  if (application && (attribute == "AXFocusedWindow" || attribute == "AXMainWindow" ||
                      attribute == "AXFocusedUIElement")) {
    std::optional<std::vector<Element>> windows = children("AXWindow");
    if (!windows) return failed();
    std::optional<Element> activeWindow;
    for (const Element& window : *windows) {
      if (hasState(a.elements[window.reference() - 1], ATSPI_STATE_ACTIVE)) {
        activeWindow = window;
        break;
      }
    }
    if (attribute != "AXFocusedUIElement") {
      if (!activeWindow) return AXRead{kAXErrorNoValue, {}};
      return AXRead{kAXErrorSuccess, *activeWindow};
    }
    // The focused widget: the one element of the active window (else of any window) with
    // the focused state, found by the toolkit's own collection search in one request.
    std::vector<Element> searched;
    if (activeWindow) searched.push_back(*activeWindow);
    for (const Element& window : *windows) {
      if (!activeWindow || window.identity() != activeWindow->identity()) searched.push_back(window);
    }
    for (const Element& window : searched) {
      AtspiAccessible* root = a.elements[window.reference() - 1];
      if (!implements(root, "Collection")) continue;
      GObjectRef<AtspiStateSet> states(atspi_state_set_new(nullptr));
      atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
      GObjectRef<AtspiMatchRule> rule(atspi_match_rule_new(
          states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
          ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
      GErrorHolder searchError;
      GArray* matches = atspi_collection_get_matches(ATSPI_COLLECTION(root), rule.get(),
                                                     ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                     TRUE, searchError.out());
      if (matches == nullptr) continue;
      std::optional<Element> focused;
      for (guint i = 0; i < matches->len; ++i) {
        AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
        if (!focused && match != nullptr) {
          focused = a.adopt(match);
        } else if (match != nullptr) {
          g_object_unref(match);
        }
      }
      g_array_free(matches, TRUE);
      if (focused) return AXRead{kAXErrorSuccess, *focused};
    }
    return AXRead{kAXErrorNoValue, {}};
  }
  if (knownAttribute(attribute)) return AXRead{kAXErrorNoValue, {}};
  return AXRead{kAXErrorAttributeUnsupported, {}};
}

AXRead X11Desktop::copyAttributeValue(const Element& element, std::string_view attribute) {
  // Where the focus is, read once per burst of typed keys.
  const bool focusRead = attribute == "AXFocusedApplication" || attribute == "AXFocusedWindow" ||
                         attribute == "AXFocusedUIElement";
  FocusBurst* burst = focusRead ? focusBurst() : nullptr;
  const std::pair<std::uint64_t, std::string> key(element.reference(), std::string(attribute));
  if (burst != nullptr) {
    if (const auto known = burst->focusReads.find(key); known != burst->focusReads.end())
      return known->second;
  }
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  AXRead read = resolved.accessible == nullptr ? readSystemWide(attribute)
                                               : readAttribute(resolved, attribute);
  if (burst != nullptr && read.error == kAXErrorSuccess) burst->focusReads[key] = read;
  return read;
}

AXCount X11Desktop::attributeValueCount(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXCount{resolved.error, 0};
  if (resolved.accessible == nullptr) return AXCount{kAXErrorIllegalArgument, 0};
  if (attribute == "AXChildren") {
    // The count alone, without making a handle for every child.
    GErrorHolder error;
    const gint count = atspi_accessible_get_child_count(resolved.accessible, error.out());
    if (error) {
      return AXCount{failedCall(error, resolved.accessible, accessibility_->hungUntil,
                                clock_.uptimeNanoseconds()),
                     0};
    }
    return AXCount{kAXErrorSuccess, count};
  }
  const AXRead read = readAttribute(resolved, attribute);
  if (read.error != kAXErrorSuccess) return AXCount{read.error, 0};
  if (const auto* elements = std::get_if<std::vector<Element>>(&read.value))
    return AXCount{kAXErrorSuccess, static_cast<std::int64_t>(elements->size())};
  return AXCount{kAXErrorIllegalArgument, 0};
}

AXRead X11Desktop::copyAttributeValues(const Element& element, std::string_view attribute,
                                       std::int64_t index, std::int64_t maxValues) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  if (resolved.accessible == nullptr || index < 0 || maxValues < 0)
    return AXRead{kAXErrorIllegalArgument, {}};
  if (attribute == "AXChildren") {
    // Only the children asked for are fetched: a limit excludes the rest of the subtree.
    GErrorHolder error;
    const gint count = atspi_accessible_get_child_count(resolved.accessible, error.out());
    if (error) {
      return AXRead{failedCall(error, resolved.accessible, accessibility_->hungUntil,
                               clock_.uptimeNanoseconds()),
                    {}};
    }
    std::vector<Element> slice;
    const std::int64_t end = std::min<std::int64_t>(count, index + maxValues);
    for (std::int64_t i = index; i < end; ++i) {
      GErrorHolder childError;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(
          resolved.accessible, static_cast<gint>(i), childError.out());
      if (childError || child == nullptr) {
        if (child != nullptr) g_object_unref(child);
        continue;
      }
      slice.push_back(accessibility_->adopt(child));
    }
    // A walk reads these next.
    accessibility_->readAheadOf(slice, clock_);
    return AXRead{kAXErrorSuccess, std::move(slice)};
  }
  AXRead read = readAttribute(resolved, attribute);
  if (read.error != kAXErrorSuccess) return read;
  auto* elements = std::get_if<std::vector<Element>>(&read.value);
  if (elements == nullptr) return AXRead{kAXErrorIllegalArgument, {}};
  const std::size_t from = std::min(elements->size(), static_cast<std::size_t>(index));
  const std::size_t to = std::min(elements->size(), from + static_cast<std::size_t>(maxValues));
  return AXRead{kAXErrorSuccess,
                std::vector<Element>(elements->begin() + static_cast<std::ptrdiff_t>(from),
                                     elements->begin() + static_cast<std::ptrdiff_t>(to))};
}

AXActionNames X11Desktop::actionNames(const Element& element) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXActionNames{resolved.error, {}};
  if (resolved.accessible == nullptr) return AXActionNames{kAXErrorSuccess, {}};
  AtspiAccessible* accessible = resolved.accessible;
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  };
  const ActionPlace place = actionPlaceOf(accessible);
  const BatchAnswer* ahead = accessibility_->readAheadFor(accessible, clock_.uptimeNanoseconds());
  if (ahead != nullptr && ahead->actionNames) {
    for (const std::string& name : *ahead->actionNames) {
      if (std::optional<std::string> mapped = mapActionName(name, place)) add(std::move(*mapped));
    }
  } else if (implements(accessible, "Action")) {
    GErrorHolder error;
    const gint count = atspi_action_get_n_actions(ATSPI_ACTION(accessible), error.out());
    if (error) {
      return AXActionNames{failedCall(error, accessible, accessibility_->hungUntil,
                                      clock_.uptimeNanoseconds()),
                           {}};
    }
    for (gint i = 0; i < count; ++i) {
      GErrorHolder nameError;
      const std::string name =
          takeString(atspi_action_get_action_name(ATSPI_ACTION(accessible), i, nameError.out()));
      if (nameError) continue;
      if (std::optional<std::string> mapped = mapActionName(name, place)) add(std::move(*mapped));
    }
  }
  if (implements(accessible, "Value")) {
    add("AXIncrement");
    add("AXDecrement");
  }
  GErrorHolder roleError;
  if (mappedRoleOf(accessible, roleError).role == "AXWindow") add("AXRaise");
  return AXActionNames{kAXErrorSuccess, std::move(names)};
}

AXError X11Desktop::performAction(const Element& element, std::string_view action) {
  accessibility_->forgetReadAhead();
  endFocusBurst();  // what it does may move the focus
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return resolved.error;
  if (resolved.accessible == nullptr) return kAXErrorIllegalArgument;
  AtspiAccessible* accessible = resolved.accessible;
  GErrorHolder error;
  auto failed = [&]() {
    return failedCall(error, accessible, accessibility_->hungUntil, clock_.uptimeNanoseconds());
  };
  if (action == "AXIncrement" || action == "AXDecrement") {
    if (!implements(accessible, "Value")) return kAXErrorActionUnsupported;
    AtspiValue* value = ATSPI_VALUE(accessible);
    double step = atspi_value_get_minimum_increment(value, error.out());
    if (error) return failed();
    if (step <= 0) step = 1;
    const double current = atspi_value_get_current_value(value, error.out());
    if (error) return failed();
    const double wanted = action == "AXIncrement" ? current + step : current - step;
    const double bounded = action == "AXIncrement"
                               ? std::min(wanted, atspi_value_get_maximum_value(value, nullptr))
                               : std::max(wanted, atspi_value_get_minimum_value(value, nullptr));
    atspi_value_set_current_value(value, bounded, error.out());
    return error ? failed() : kAXErrorSuccess;
  }
  if (action == "AXRaise") {
    GErrorHolder roleError;
    if (mappedRoleOf(accessible, roleError).role != "AXWindow") return kAXErrorActionUnsupported;
    // The window manager raises the client window of this process that bears the title.
    const std::optional<ProcessId> pid = accessibility_->pidOf(accessible);
    if (!pid) return kAXErrorCannotComplete;
    const std::optional<std::uint64_t> window =
        clientWindowFor(*pid, takeString(atspi_accessible_get_name(accessible, nullptr)));
    if (!window || !windows_->activate(*window)) return kAXErrorCannotComplete;
    // Another window of the process may have been the active one: this one is waited for.
    const std::uint64_t until = clock_.uptimeNanoseconds() + kWindowManagerNs;
    while (windows_->activeWindow() != window) {
      if (clock_.uptimeNanoseconds() >= until) return kAXErrorCannotComplete;
      clock_.sleep(kWindowManagerPollNs);
    }
    return awaitActive(*pid, *window) ? kAXErrorSuccess : kAXErrorCannotComplete;
  }
  const ActionPlace place = actionPlaceOf(accessible);
  const std::vector<std::string> toolkitNames = toolkitActionsFor(action, place);
  if (toolkitNames.empty() || !implements(accessible, "Action")) return kAXErrorActionUnsupported;
  const gint count = atspi_action_get_n_actions(ATSPI_ACTION(accessible), error.out());
  if (error) return failed();
  std::vector<std::string> offered;
  for (gint i = 0; i < count; ++i) {
    GErrorHolder nameError;
    offered.push_back(
        takeString(atspi_action_get_action_name(ATSPI_ACTION(accessible), i, nameError.out())));
  }
  for (const std::string& wanted : toolkitNames) {
    for (gint i = 0; i < count; ++i) {
      if (mapActionName(offered[static_cast<std::size_t>(i)], place) != action ||
          offered[static_cast<std::size_t>(i)].size() != wanted.size() ||
          !std::equal(wanted.begin(), wanted.end(), offered[static_cast<std::size_t>(i)].begin(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); })) {
        continue;
      }
      const gboolean done = atspi_action_do_action(ATSPI_ACTION(accessible), i, error.out());
      if (error) return failed();
      return done ? kAXErrorSuccess : kAXErrorCannotComplete;
    }
  }
  return kAXErrorActionUnsupported;
}

AXSettable X11Desktop::attributeSettable(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXSettable{resolved.error, false};
  if (resolved.accessible == nullptr) return AXSettable{kAXErrorSuccess, false};
  AtspiAccessible* accessible = resolved.accessible;
  bool settable = false;
  if (attribute == "AXValue") {
    settable = (implements(accessible, "EditableText") &&
                hasState(accessible, ATSPI_STATE_EDITABLE)) ||
               implements(accessible, "Value");
  } else if (attribute == "AXFocused") {
    settable = implements(accessible, "Component") &&
               hasState(accessible, ATSPI_STATE_FOCUSABLE);
  } else if (attribute == "AXSelected") {
    // A write goes through the selection the parent keeps: an item whose parent keeps none
    // (a cell drawn inside another cell) cannot be selected itself, its parent can.
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
    settable = hasState(accessible, ATSPI_STATE_SELECTABLE) && parent.get() != nullptr &&
               implements(parent.get(), "Selection");
  }
  return AXSettable{kAXErrorSuccess, settable};
}

namespace {
// A GTK file chooser takes a name written into its name field only a moment after the
// change (on a timer of its own), and until then its default button keeps the state of the
// old name: after an empty one "Save" stays insensitive, and a press on it is dropped
// without a word. These bound the wait for the chooser to take the name.
constexpr std::uint64_t kChooserTakesNameNs = 2'000'000'000;
constexpr std::uint64_t kChooserPollNs = 10'000'000;
constexpr int kChooserClimbLimit = 64;
constexpr std::size_t kChooserButtonSearchLimit = 1500;

struct ChooserUnref {
  void operator()(AtspiAccessible* accessible) const { g_object_unref(accessible); }
};
using ChooserRef = std::unique_ptr<AtspiAccessible, ChooserUnref>;

ChooserRef chooserRefTo(AtspiAccessible* accessible) {
  return ChooserRef(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
}

// The default button of the file chooser window that holds the element; nothing when no
// file chooser holds it or the chooser has no default button.
ChooserRef fileChooserDefaultButton(AtspiAccessible* element) {
  ChooserRef current = chooserRefTo(element);
  ChooserRef window;
  bool inChooser = false;
  for (int climbed = 0; climbed < kChooserClimbLimit; ++climbed) {
    GErrorHolder error;
    const AtspiRole role = atspi_accessible_get_role(current.get(), error.out());
    if (error || role == ATSPI_ROLE_APPLICATION) break;
    if (role == ATSPI_ROLE_FILE_CHOOSER) inChooser = true;
    window = chooserRefTo(current.get());
    ChooserRef parent(atspi_accessible_get_parent(current.get(), error.out()));
    if (error || parent == nullptr) break;
    current = std::move(parent);
  }
  if (!inChooser || window == nullptr) return nullptr;
  // The dialog's own buttons sit beside the chooser widget, so the whole window is searched.
  std::vector<ChooserRef> queue;
  queue.push_back(std::move(window));
  for (std::size_t i = 0; i < queue.size() && i < kChooserButtonSearchLimit; ++i) {
    AtspiAccessible* node = queue[i].get();
    GErrorHolder error;
    if (atspi_accessible_get_role(node, error.out()) == ATSPI_ROLE_PUSH_BUTTON && !error &&
        hasState(node, ATSPI_STATE_IS_DEFAULT)) {
      return chooserRefTo(node);
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint c = 0; c < count && queue.size() < kChooserButtonSearchLimit; ++c) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, c, nullptr);
      if (child != nullptr) queue.emplace_back(child);
    }
  }
  return nullptr;
}

// After a name was written into a file chooser: waits, within a bound, until the chooser
// has taken it, which its default button shows by turning sensitive. A name the chooser
// does not accept leaves the button as it is; the wait then ends at its bound and the
// button's state tells whoever presses it next.
void awaitFileChooserTakesName(AtspiAccessible* field, Clock& clock) {
  const ChooserRef button = fileChooserDefaultButton(field);
  if (button == nullptr) return;
  const std::uint64_t until = clock.uptimeNanoseconds() + kChooserTakesNameNs;
  while (true) {
    // The button's state comes from the cache, which the toolkit's events keep current.
    takeIn();
    if (hasState(button.get(), ATSPI_STATE_SENSITIVE)) return;
    if (clock.uptimeNanoseconds() >= until) return;
    clock.sleep(kChooserPollNs);
  }
}
}  // namespace

AXError X11Desktop::setAttributeValue(const Element& element, std::string_view attribute,
                                      const AXValue& value) {
  accessibility_->forgetReadAhead();
  endFocusBurst();
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return resolved.error;
  if (resolved.accessible == nullptr) return kAXErrorIllegalArgument;
  AtspiAccessible* accessible = resolved.accessible;
  GErrorHolder error;
  auto finished = [&](gboolean done) {
    if (error) return failedCall(error, accessible, accessibility_->hungUntil, clock_.uptimeNanoseconds());
    return done ? kAXErrorSuccess : kAXErrorCannotComplete;
  };
  if (attribute == "AXValue") {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (!implements(accessible, "EditableText") || !hasState(accessible, ATSPI_STATE_EDITABLE))
        return kAXErrorAttributeUnsupported;
      const AXError written = finished(atspi_editable_text_set_text_contents(
          ATSPI_EDITABLE_TEXT(accessible), text->c_str(), error.out()));
      if (written == kAXErrorSuccess && !text->empty()) awaitFileChooserTakesName(accessible, clock_);
      return written;
    }
    std::optional<double> number;
    if (const auto* real = std::get_if<double>(&value)) number = *real;
    if (const auto* whole = std::get_if<std::int64_t>(&value)) number = static_cast<double>(*whole);
    if (number && implements(accessible, "Value")) {
      return finished(atspi_value_set_current_value(ATSPI_VALUE(accessible), *number, error.out()));
    }
    return kAXErrorAttributeUnsupported;
  }
  if (attribute == "AXFocused") {
    const bool* focus = std::get_if<bool>(&value);
    if (focus == nullptr || !implements(accessible, "Component")) return kAXErrorAttributeUnsupported;
    // Focus belongs to the application: false leaves it where it is.
    if (!*focus) return kAXErrorSuccess;
    return finished(atspi_component_grab_focus(ATSPI_COMPONENT(accessible), error.out()));
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    // Windows move and resize through the window manager; what it made of the request is
    // read back before success is claimed.
    GErrorHolder roleError;
    if (mappedRoleOf(accessible, roleError).role != "AXWindow") return kAXErrorAttributeUnsupported;
    const Point* origin = std::get_if<Point>(&value);
    const Size* size = std::get_if<Size>(&value);
    if ((attribute == "AXPosition" && origin == nullptr) || (attribute == "AXSize" && size == nullptr))
      return kAXErrorIllegalArgument;
    const std::optional<ProcessId> pid = accessibility_->pidOf(accessible);
    if (!pid) return kAXErrorCannotComplete;
    const std::optional<std::uint64_t> window =
        clientWindowFor(*pid, takeString(atspi_accessible_get_name(accessible, nullptr)));
    const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
    if (!window || !clients) return kAXErrorCannotComplete;
    const auto client = std::find_if(clients->begin(), clients->end(),
                                     [&](const ClientWindow& known) { return known.id == *window; });
    const AXRead current = readAttribute(resolved, attribute);
    if (client == clients->end() || current.error != kAXErrorSuccess) return kAXErrorCannotComplete;
    // Toolkits report a window with or without the window manager's frame: the request
    // for the frame keeps the difference the window shows now.
    std::optional<Point> frameOrigin;
    std::optional<Size> frameSize;
    if (const Point* now = std::get_if<Point>(&current.value); now != nullptr && origin != nullptr) {
      frameOrigin = Point{origin->x - (now->x - client->frame.x), origin->y - (now->y - client->frame.y)};
    } else if (const Size* extent = std::get_if<Size>(&current.value); extent != nullptr && size != nullptr) {
      frameSize = Size{size->width - (extent->width - client->frame.width),
                       size->height - (extent->height - client->frame.height)};
    } else {
      return kAXErrorCannotComplete;
    }
    if (!windows_->moveResize(*window, frameOrigin, frameSize)) return kAXErrorCannotComplete;
    const std::uint64_t until = clock_.uptimeNanoseconds() + kWindowManagerNs;
    while (true) {
      const AXRead now = readAttribute(resolved, attribute);
      if (now.error == kAXErrorSuccess) {
        if (const Point* at = std::get_if<Point>(&now.value); at != nullptr && origin != nullptr &&
                                                                std::lround(at->x) == std::lround(origin->x) &&
                                                                std::lround(at->y) == std::lround(origin->y)) {
          return kAXErrorSuccess;
        }
        if (const Size* extent = std::get_if<Size>(&now.value);
            extent != nullptr && size != nullptr && std::lround(extent->width) == std::lround(size->width) &&
            std::lround(extent->height) == std::lround(size->height)) {
          return kAXErrorSuccess;
        }
      }
      if (clock_.uptimeNanoseconds() >= until) return kAXErrorCannotComplete;
      clock_.sleep(kWindowManagerPollNs);
    }
  }
  if (attribute == "AXSelected") {
    const bool* selected = std::get_if<bool>(&value);
    if (selected == nullptr) return kAXErrorAttributeUnsupported;
    const gint index = atspi_accessible_get_index_in_parent(accessible, error.out());
    if (error) return finished(FALSE);
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, error.out()));
    if (error) return finished(FALSE);
    if (parent.get() == nullptr || !implements(parent.get(), "Selection"))
      return kAXErrorAttributeUnsupported;
    // A table selects whole rows: toolkits refuse to select one cell of a table of several
    // columns by its index, so a cell selects or leaves its row.
    if (implements(parent.get(), "Table") && implements(accessible, "TableCell")) {
      gint row = -1;
      gint column = -1;
      atspi_table_cell_get_position(ATSPI_TABLE_CELL(accessible), &row, &column, error.out());
      if (error || row < 0) return finished(FALSE);
      AtspiTable* table = ATSPI_TABLE(parent.get());
      return finished(*selected ? atspi_table_add_row_selection(table, row, error.out())
                                : atspi_table_remove_row_selection(table, row, error.out()));
    }
    AtspiSelection* selection = ATSPI_SELECTION(parent.get());
    return finished(*selected ? atspi_selection_select_child(selection, index, error.out())
                              : atspi_selection_deselect_child(selection, index, error.out()));
  }
  return kAXErrorAttributeUnsupported;
}

AXPid X11Desktop::elementPid(const Element& element) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXPid{resolved.error, 0};
  if (resolved.accessible == nullptr) return AXPid{kAXErrorIllegalArgument, 0};
  const std::optional<ProcessId> pid = accessibility_->pidOf(resolved.accessible);
  if (!pid) return AXPid{kAXErrorCannotComplete, 0};
  return AXPid{kAXErrorSuccess, *pid};
}

bool X11Desktop::setMessagingTimeout(const Element& element, double seconds) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess || !(seconds > 0)) return false;
  const double ms = std::min(seconds * 1000.0, static_cast<double>(kBusTimeoutMs));
  atspi_set_timeout(std::max(1, static_cast<int>(std::ceil(ms))), kBusTimeoutMs);
  return true;
}

AXRead X11Desktop::copyElementAtPosition(const Element& element, Point point) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  Element application = element;
  if (resolved.accessible == nullptr) {
    const std::optional<RunningApplication> front = frontmostApplication();
    if (!front) return AXRead{kAXErrorNoValue, {}};
    application = applicationElement(front->pid);
  }
  const Resolved app = resolve(application);
  if (app.error != kAXErrorSuccess || app.accessible == nullptr) return AXRead{kAXErrorNoValue, {}};
  const Point origin = mainOrigin();
  const gint x = static_cast<gint>(std::floor(point.x + origin.x));
  const gint y = static_cast<gint>(std::floor(point.y + origin.y));
  GErrorHolder countError;
  const gint count = atspi_accessible_get_child_count(app.accessible, countError.out());
  for (gint i = 0; i < count; ++i) {
    GErrorHolder error;
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app.accessible, i, error.out());
    if (error || window == nullptr) {
      if (window != nullptr) g_object_unref(window);
      continue;
    }
    if (!implements(window, "Component") ||
        !atspi_component_contains(ATSPI_COMPONENT(window), x, y, ATSPI_COORD_TYPE_SCREEN,
                                  nullptr)) {
      g_object_unref(window);
      continue;
    }
    // Down through the deepest child at the point; a few dozen levels at most.
    AtspiAccessible* current = window;
    for (int depth = 0; depth < 64 && implements(current, "Component"); ++depth) {
      GErrorHolder childError;
      AtspiAccessible* child = atspi_component_get_accessible_at_point(
          ATSPI_COMPONENT(current), x, y, ATSPI_COORD_TYPE_SCREEN, childError.out());
      if (childError || child == nullptr || child == current) {
        if (child != nullptr) g_object_unref(child);
        break;
      }
      g_object_unref(current);
      current = child;
    }
    return AXRead{kAXErrorSuccess, accessibility_->adopt(current)};
  }
  return AXRead{kAXErrorNoValue, {}};
}

std::optional<std::vector<WindowEntry>> X11Desktop::windowList() {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return std::nullopt;
  std::map<ProcessId, std::string> names;
  std::vector<WindowEntry> entries;
  for (const ClientWindow& window : *clients) {
    // The on-screen list: minimized and unmapped windows are not on screen.
    if (window.hidden || !window.viewable) continue;
    WindowEntry entry;
    entry.windowId = static_cast<std::int64_t>(window.id);
    entry.pid = window.pid;
    entry.title = window.title;
    entry.app = window.wmClass;
    entry.layer = 0;
    entry.bounds = Json{{"X", window.frame.x},
                        {"Y", window.frame.y},
                        {"Width", window.frame.width},
                        {"Height", window.frame.height}};
    entries.push_back(std::move(entry));
  }
  if (accessibility_->joined) {
    // The owner's name as the running list gives it.
    for (const RunningApplication& record : collectApplications()) {
      if (record.name) names[record.pid] = *record.name;
    }
    for (WindowEntry& entry : entries) {
      if (!entry.pid) continue;
      const auto name = names.find(static_cast<ProcessId>(*entry.pid));
      if (name != names.end()) entry.app = name->second;
    }
  }
  return entries;
}

class X11Desktop::Observer final : public AXObserver {
 public:
  Observer(X11Desktop& desktop, std::uint64_t id) : desktop_(desktop), id_(id) {}
  ~Observer() override { desktop_.accessibility_->observers.erase(id_); }

  AXError addNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    if (resolved.accessible == nullptr) return kAXErrorIllegalArgument;
    Accessibility& a = *desktop_.accessibility_;
    Accessibility::ObserverState& state = a.observers.at(id_);
    if (a.pidOf(resolved.accessible) != state.pid) return kAXErrorIllegalArgument;
    const std::vector<std::string> types = eventTypesFor(notification);
    if (types.empty()) return kAXErrorNotificationUnsupported;
    for (const std::string& type : types) {
      if (a.registeredTypes.count(type) != 0) continue;
      GErrorHolder error;
      if (!atspi_event_listener_register(a.listener, type.c_str(), error.out()))
        return kAXErrorFailure;
      a.registeredTypes.insert(type);
    }
    state.names.insert(std::string(notification));
    return kAXErrorSuccess;
  }

  AXError removeNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    Accessibility::ObserverState& state = desktop_.accessibility_->observers.at(id_);
    if (state.names.erase(std::string(notification)) == 0) return kAXErrorIllegalArgument;
    return kAXErrorSuccess;
  }

 private:
  X11Desktop& desktop_;
  std::uint64_t id_;
};

namespace {

// Takes one AT-SPI event in during pump(): every observer of the source's process that
// registered a notification the event stands for gets it queued.
void takeEvent(AtspiEvent* event, void* data) {
  auto* queue = static_cast<std::function<void(AtspiEvent*)>*>(data);
  (*queue)(event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

AXObserverCreation X11Desktop::createObserver(ProcessId pid, AXNotificationHandler handler) {
  if (!accessibility_->joined) return AXObserverCreation{kAXErrorAPIDisabled, nullptr};
  const Element application = applicationElement(pid);
  if ((application.reference() & kUnknownAppBit) != 0)
    return AXObserverCreation{kAXErrorInvalidUIElement, nullptr};
  Accessibility& a = *accessibility_;
  if (a.listener == nullptr) {
    a.take = [this](AtspiEvent* event) {
      Accessibility& state = *accessibility_;
      AtspiAccessible* source = event->source;
      if (source == nullptr || event->type == nullptr) return;
      // This may run inside a dispatch that libatspi does while it waits for a reply: no
      // bus call here. The role comes from the cache; the pid only from earlier answers.
      const std::string type(event->type);
      bool menu = false;
      AtspiAccessible* subject = source;
      if (type.starts_with("object:state-changed:showing") && event->detail1 != 0) {
        // A menu that opens shows itself, or (GTK 3, whose menu-bar item stands for its
        // menu) only its items: then the menu is the item's parent, from the cache.
        GErrorHolder roleError;
        const std::string role = mappedRoleOf(source, roleError).role;
        AtspiAccessible* parent = source->accessible_parent;
        if (role == "AXMenu") {
          menu = true;
        } else if (role == "AXMenuItem" && parent != nullptr &&
                   (parent->cached_properties & ATSPI_CACHE_ROLE) != 0 &&
                   mappedRoleOf(parent, roleError).role == "AXMenu") {
          menu = true;
          subject = parent;
        }
      }
      const std::vector<std::string> names = mapEvent(type, event->detail1, menu);
      if (names.empty()) return;
      // A removed child is the element that went away, not its parent.
      if (type.starts_with("object:children-changed:remove") && G_VALUE_HOLDS_OBJECT(&event->any_data)) {
        if (auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data))) subject = child;
      }
      const auto owner = state.pidByBus.find(busNameOf(source));
      if (owner == state.pidByBus.end()) return;
      std::optional<Element> handle;
      for (const auto& [id, observer] : state.observers) {
        if (observer.pid != owner->second) continue;
        for (const std::string& name : names) {
          if (observer.names.count(name) == 0) continue;
          if (!handle) handle = state.adopt(ATSPI_ACCESSIBLE(g_object_ref(subject)));
          // Each item of an opening menu announces it: the menu opened once.
          const bool repeated =
              menu && std::any_of(state.pending.begin(), state.pending.end(), [&](const auto& queued) {
                return queued.observer == id && queued.name == name &&
                       queued.element.identity() == handle->identity();
              });
          if (!repeated) state.pending.push_back(Accessibility::Pending{id, *handle, name});
        }
      }
    };
    a.listener = atspi_event_listener_new(takeEvent, &a.take, nullptr);
    if (a.listener == nullptr) return AXObserverCreation{kAXErrorFailure, nullptr};
  }
  const std::uint64_t id = a.nextObserver++;
  a.observers[id] = Accessibility::ObserverState{pid, {}, std::move(handler)};
  return AXObserverCreation{kAXErrorSuccess, std::make_unique<Observer>(*this, id)};
}

// ---- Windows of a process ----------------------------------------------------------------

std::optional<std::uint64_t> X11Desktop::clientWindowFor(ProcessId pid, const std::string& title) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return std::nullopt;
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid && window.title.value_or("") == title) return window.id;
  }
  return std::nullopt;
}

bool X11Desktop::awaitActive(ProcessId pid, std::uint64_t window) {
  // A window that was just mapped may still take the focus for itself after the window
  // manager has handled the request (its toolkit presents it late under load): the request
  // is repeated while the process has not got it.
  constexpr std::uint64_t kAskAgainNs = 250'000'000;
  std::uint64_t askedAt = clock_.uptimeNanoseconds();
  const std::uint64_t until = askedAt + kWindowManagerNs;
  while (true) {
    // The window manager names the active window before the X server moves the keyboard
    // focus there: both are waited for.
    const std::optional<std::uint64_t> active = windows_->activeWindow();
    if (active && windows_->windowPid(*active) == pid && windows_->hasInputFocus(*active)) return true;
    const std::uint64_t now = clock_.uptimeNanoseconds();
    if (now >= until) return false;
    if (now - askedAt >= kAskAgainNs) {
      (void)windows_->activate(window);
      askedAt = now;
    }
    clock_.sleep(kWindowManagerPollNs);
  }
}

bool X11Desktop::focusProcess(ProcessId pid) {
  // Within a burst the focus verified for the process holds until the X server reports
  // anything that may have moved it. The server was asked outright when the burst began
  // (focusBurst settles the watch); since then each key typed has waited until the server
  // took it (X11Input::type), and the server writes out the events it made before that
  // answer along with it, so the events already received tell without another round trip.
  FocusBurst* burst = focusBurst();
  if (burst != nullptr && burst->focusedPid == pid && focusWatch_->quiet(false)) return true;
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  bool focused = active && windows_->windowPid(*active) == pid && windows_->hasInputFocus(*active);
  if (!focused) focused = activateApplication(pid, {});
  if (focused && burst != nullptr) burst->focusedPid = pid;
  return focused;
}

bool X11Desktop::activateApplication(ProcessId pid, const std::vector<std::string>& options) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return false;
  std::vector<std::uint64_t> own;  // front to back
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid) own.push_back(window.id);
  }
  if (own.empty()) return false;
  if (std::find(options.begin(), options.end(), "all_windows") != options.end()) {
    for (auto it = own.rbegin(); it + 1 != own.rend(); ++it) windows_->activate(*it);
  }
  if (!windows_->activate(own.front())) return false;
  return awaitActive(pid, own.front());
}

// ---- Input -------------------------------------------------------------------------------

std::optional<KeyEvent> X11Desktop::createKeyEvent(bool keyDown, KeyCode keyCode, EventFlags flags,
                                                   std::u16string text) {
  if (!input_) return std::nullopt;
  if (text.empty() && !keySymbolForKeyCode(keyCode)) return std::nullopt;
  return KeyEvent{keyDown, keyCode, flags, std::move(text)};
}

void X11Desktop::postKeyEvent(const KeyEvent& event) {
  accessibility_->forgetReadAhead();
  if (!input_) return;
  // A key with text types its text (one grapheme cluster, code point by code point) when
  // it goes down; its release has nothing left to do.
  if (!event.text.empty()) {
    if (event.keyDown) (void)input_->type(event.text);
    // Printable text leaves the focus where it is and the burst goes on; a control
    // character (a tab, a return) may move it.
    const bool printable = std::none_of(event.text.begin(), event.text.end(),
                                        [](char16_t unit) { return unit < 0x20 || unit == 0x7f; });
    if (printable) {
      burst_->lastKeyAt = clock_.uptimeNanoseconds();
    } else {
      endFocusBurst();
    }
    return;
  }
  (void)input_->key(event.keyCode, event.flags, event.keyDown);
  endFocusBurst();
}

void X11Desktop::postKeyEventToProcess(ProcessId pid, const KeyEvent& event) {
  // X delivers keys to the focused window only: the process's window is made active first,
  // and nothing is sent when that did not happen. The release of a typed text sends
  // nothing, so it needs no focus.
  if (!input_) return;
  const bool sendsNothing = !event.keyDown && !event.text.empty();
  if (!sendsNothing && !focusProcess(pid)) return;
  postKeyEvent(event);
}

std::optional<MouseEvent> X11Desktop::createMouseEvent(MouseEventKind kind, int button, Point location) {
  if (!input_ || !xButtonFor(button)) return std::nullopt;
  const bool click = kind == MouseEventKind::kDown || kind == MouseEventKind::kUp;
  return MouseEvent{kind, button, location, click ? 1 : 0};
}

void X11Desktop::postMouseEvent(const MouseEvent& event) {
  accessibility_->forgetReadAhead();
  endFocusBurst();
  if (!input_) return;
  // The toolkit counts clicks itself, by its own double-click time and distance.
  const Point origin = mainOrigin();
  input_->move(event.location.x + origin.x, event.location.y + origin.y);
  if (event.kind == MouseEventKind::kDown || event.kind == MouseEventKind::kUp)
    (void)input_->button(event.button, event.kind == MouseEventKind::kDown);
}

std::optional<ScrollEvent> X11Desktop::createScrollEvent(std::vector<std::int32_t> wheels, EventFlags flags) {
  if (!input_ || wheels.empty() || wheels.size() > 3) return std::nullopt;
  return ScrollEvent{std::move(wheels), flags, std::nullopt};
}

void X11Desktop::postScrollEvent(const ScrollEvent& event) {
  accessibility_->forgetReadAhead();
  endFocusBurst();
  if (!input_) return;
  if (event.location) {
    const Point origin = mainOrigin();
    input_->move(event.location->x + origin.x, event.location->y + origin.y);
  }
  input_->scroll(event.wheels, event.flags);
}

std::optional<Point> X11Desktop::pointerLocation() {
  if (!input_) return std::nullopt;
  const std::optional<Point> root = input_->pointer();
  if (!root) return std::nullopt;
  const Point origin = mainOrigin();
  return Point{root->x - origin.x, root->y - origin.y};
}

// ---- The pasteboard ----------------------------------------------------------------------

std::int64_t X11Desktop::pasteboardChangeCount() { return clipboard_ ? clipboard_->changeCount() : 0; }

std::vector<std::vector<PasteboardType>> X11Desktop::pasteboardItems() {
  if (!clipboard_) return {};
  std::vector<PasteboardType> types = clipboard_->types();
  if (types.empty()) return {};
  return {std::move(types)};
}

PasteboardRead X11Desktop::readPasteboard(std::size_t item, std::string_view type, std::uint64_t maxBytes) {
  // The selection holds one item.
  if (!clipboard_ || item != 0) return PasteboardRead{};
  return clipboard_->read(type, maxBytes);
}

void X11Desktop::clearPasteboard() {
  if (clipboard_) clipboard_->clear();
}

bool X11Desktop::writePasteboard(const std::vector<PasteboardItem>& items) {
  return clipboard_ && clipboard_->write(items);
}

// ---- The workspace -----------------------------------------------------------------------

LaunchOutcome X11Desktop::launchApplication(LaunchKind kind, const std::string& target) {
  const std::optional<std::string> bundleId =
      kind == LaunchKind::kBundleId ? std::optional<std::string>(target)
      : kind == LaunchKind::kPath   ? desktopIdOfPath(target)
                                    : std::nullopt;
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const RunningApplication& record : collectApplications()) {
    const bool matches = (bundleId && record.bundleId && same(*record.bundleId, *bundleId)) ||
                         (kind == LaunchKind::kName && record.name && same(*record.name, target));
    if (!matches) continue;
    (void)activateApplication(record.pid, {});
    return LaunchOutcome{LaunchOutcome::Status::kStarted, "", record.pid};
  }
  Launch launched = launchDesktopApplication(kind, target);
  lastLaunchedPid_ = launched.pid;
  return launched.outcome;
}

bool X11Desktop::terminateApplication(ProcessId pid) {
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients) return false;
  bool asked = false;
  for (const ClientWindow& window : *clients) {
    if (window.pid == pid) asked = windows_->close(window.id) || asked;
  }
  return asked;
}

bool X11Desktop::openURL(const std::string& url) { return openWithDefaultApplication(url); }

std::optional<std::string> X11Desktop::desktopPicture(std::size_t display) {
  if (display >= windows_->displayBounds().size()) return std::nullopt;
  return PictureSetting::forRunningDesktop(environment_).picture();
}

Json X11Desktop::desktopPictureOptions(std::size_t display) {
  if (display >= windows_->displayBounds().size()) return Json::object();
  return PictureSetting::forRunningDesktop(environment_).options();
}

std::optional<std::string> X11Desktop::setDesktopPicture(std::size_t display, const std::string& path,
                                                         const Json& options) {
  if (display >= windows_->displayBounds().size()) return std::string("no such display");
  return PictureSetting::forRunningDesktop(environment_).set(path, options);
}

std::vector<std::string> X11Desktop::installedPictureFolders() { return PictureSetting::pictureFolders(); }

}  // namespace orvanel::platform::x11
