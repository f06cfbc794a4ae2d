// Small helpers of the X11 desktop's AT-SPI client: owners of GLib values, taking in what
// the accessibility bus sent, element identities, interface, state and role reads, and the
// status of the session's accessibility bus.
#pragma once

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/desktop/ax_error.h"
#include "platform/desktop/x11/atspi_mapping.h"

namespace orvanel::platform::x11 {

// A bus call that has not answered after this long counts as an application that hangs.
inline constexpr int kBusTimeoutMs = 800;
// How long an application that hung is answered for without asking it again.
inline constexpr Duration kHungQuiet = std::chrono::seconds(2);
// How long answers read ahead for a walk serve its reads, at most, from when they came: a
// walk through hundreds of siblings on a busy machine takes well over a fifth of a second,
// and every read that outlived its answer would cost a bus call of its own.
inline constexpr Duration kReadAheadValid = std::chrono::milliseconds(2000);

// What libatspi answers from its cache (roles, names, states, children, ...), set on each
// application, whose elements follow it. The cache is
// kept current by the toolkit's events, which are taken in before every call (takeIn);
// libatspi's own event handling needs states cached, or it asks the bus from inside a
// dispatch and never returns.
inline constexpr AtspiCache kCacheMask = ATSPI_CACHE_DEFAULT;

// Sets what libatspi caches of the application `app` and its elements: kCacheMask for GTK,
// whose events keep every cached list of children current; the same without children for
// every other toolkit (Chromium, Electron, WebKitGTK), which adds children it never
// announces, so that a page's content would stay missing from a cached list. Asks the
// application its toolkit once per bus name.
void setCacheMaskFor(AtspiAccessible* app);

// The toolkit event of a widget gaining or losing the keyboard focus.
inline constexpr const char* kFocusEventType = "object:state-changed:focused";

// Owns the GError an AT-SPI or GLib call may set; frees it.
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

// Owns one reference of a GObject; releases it.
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

// The main context that carries what the accessibility bus sends this process: libatspi's
// connection to the bus, its direct connections to applications and its queue of events are
// watched there, never on the process's default context, so that only takeIn() runs their
// work and a program's own loop never does (nor does takeIn() ever run that loop). Made at
// the first call and kept for the life of the process, since libatspi keeps it without a
// reference of its own.
GMainContext* accessibilityContext();

// Hands libatspi's connection to the accessibility bus and its events to
// accessibilityContext(); called once libatspi has joined the bus (atspi_init). In a program
// whose toolkit answers for its own windows on the same connection (GTK's bridge), those
// answers are then given in takeIn() too, or from inside a libatspi call that waits for one.
void watchOnAccessibilityContext();

// Takes in what the accessibility bus has sent so far: cache updates, and events for
// observers, which are only queued here and reach their handlers in pump(). Runs at most a
// bounded number of dispatches of accessibilityContext(), so that it returns even while
// events keep coming; what is left comes in at the next call. Moves each direct connection
// libatspi opened to an application since (on the default context, where it puts them) to
// accessibilityContext().
void takeIn();

// takeIn before a read, at most once a millisecond: a walk makes thousands of reads in a
// row, and each turn of the loop costs system calls even when nothing came.
void takeInBeforeRead(Clock& clock);

// The focus listener's callback: counts one focus event into the std::uint64_t at `data`.
void countFocusEvent(AtspiEvent* event, void* data);

// A 64-bit FNV-1a hash: an element's identity is its bus name and object path, stable for
// the life of the widget and different for a widget made anew.
std::uint64_t identityOf(std::string_view busName, std::string_view path);

// The text, freed; empty for null.
std::string takeString(gchar* text);

// The bus name of the element's application; empty when it has none.
std::string busNameOf(AtspiAccessible* accessible);

// The element's object path; empty when it has none.
std::string pathOf(AtspiAccessible* accessible);

// Whether the element implements an AT-SPI interface ("Text", "Value", ...); the answer
// comes from the cache once the element's interfaces have been read.
bool implements(AtspiAccessible* accessible, const char* interface);

// Whether the element's state set holds the state.
bool hasState(AtspiAccessible* accessible, AtspiStateType state);

// The AT-SPI role name of the element; empty with `error` set when the read fails.
std::string roleNameOf(AtspiAccessible* accessible, GErrorHolder& error);

// The element's role in the accessibility interface's names (atspi_mapping.h).
MappedRole mappedRoleOf(AtspiAccessible* accessible, GErrorHolder& error);

// Where the element sits, as far as its actions care: an item of a table or tree that a
// file chooser holds is a file list's item; an element that is no control is not one. The ancestors are climbed until a file chooser,
// a window or the application, and never further than kFileListClimbLimit.
ActionPlace actionPlaceOf(AtspiAccessible* accessible);

// Whether a control of this role (the engine's name: "AXTextField", "AXButton", ...) without
// a name of its own is titled by the elements its LABELLED_BY relation names. Only these
// ask for their relations, which libatspi's cache does not hold.
bool takesALabel(std::string_view role);

// Whether the AT-SPI role is one whose value is its checked state, not a text.
bool isCheckable(std::string_view atspiRole);

// Whether this backend serves the attribute; it answers any other as unsupported.
bool knownAttribute(std::string_view attribute);

// The session bus on a connection of the backend's own, kept for its life so that the
// launcher's status is asked without connecting anew each time; null when there is no
// session bus. Unlike the process's shared bus connection, losing it never ends the process.
GDBusConnection* openSessionBus();

// Reads one org.a11y.Status property of the session's accessibility bus launcher; nothing
// when there is no session bus or no launcher answers.
std::optional<bool> accessibilityStatus(GDBusConnection* session, const char* property);

// Sets one org.a11y.Status property of the session's accessibility bus launcher: the
// runtime status that screen readers set, which toolkits follow; never a stored setting.
// False when there is no session bus or the launcher refuses.
bool setAccessibilityStatus(GDBusConnection* session, const char* property, bool value);

// Whether the session's accessibility bus launcher answers at all.
bool accessibilityBusAnswers(GDBusConnection* session);

// Whether toolkit accessibility is switched on: org.a11y.Status's IsEnabled on the session
// bus. Asked each time, so that switching it on takes effect without a restart.
bool toolkitAccessibilityEnabled(GDBusConnection* session);

// The code of a failed bus call: a call that timed out marks its application as hanging.
AXError failedCall(const GErrorHolder& error, AtspiAccessible* accessible,
                   std::map<std::string, MonotonicTime>& hungUntil, MonotonicTime now);

}  // namespace orvanel::platform::x11
