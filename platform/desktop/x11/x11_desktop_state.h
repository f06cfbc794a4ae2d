// The state the X11 desktop's files share: the AT-SPI side (element table, caches,
// observers and their pending notifications), what a burst of typed keys reuses, and an
// element resolved for a call. The desktop (x11_desktop.h) holds them by name only, so this
// header needs nothing of it.
#pragma once

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/desktop/x11/atspi_batch.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/x11/atspi_support.h"
#include "platform/desktop/x11/x11_window_server.h"

namespace orvanel::platform::x11 {

// The references of the system-wide element and of an application without an element.
inline constexpr std::uint64_t kSystemWideReference = 1ULL << 63;
inline constexpr std::uint64_t kUnknownAppBit = 1ULL << 62;

// How long a window manager may take to make a window active or to move it. A busy machine
// can hold a window manager back for well over a second; a request it does not honour at all
// is still given up within this bound.
inline constexpr Duration kWindowManager = std::chrono::seconds(5);
inline constexpr Duration kWindowManagerPoll = std::chrono::milliseconds(10);

// When the process started, in clock ticks since boot (field 22 of /proc/PID/stat);
// nothing when it cannot be read.
std::optional<std::uint64_t> processStartTicks(ProcessId pid);

struct AccessibilityState {
  bool joined = false;
  // This backend switched the session's accessibility status on and has not said so yet.
  bool enabledNow = false;
  // When it did, in clock ticks since boot (as /proc gives a process's start).
  std::optional<std::uint64_t> switchedOnAt;
  // The session bus (openSessionBus), null without one.
  GDBusConnection* session = nullptr;
  // reference - 1 → the element, one reference held each; identities alongside.
  std::vector<AtspiAccessible*> elements;
  std::vector<std::uint64_t> identities;
  std::unordered_map<std::uint64_t, std::uint64_t> referenceByIdentity;
  // Bus name → the pid its connection's credentials give, or for a process whose tree is
  // embedded in another application's (a web process behind a socket) that application's.
  std::map<std::string, ProcessId> pidByBus;
  // The name each application's accessible root last gave, with its process's start: an
  // application whose bus does not answer in time keeps that name rather than its window
  // class, which is spelled another way, so an application is one name throughout.
  struct KnownName {
    std::optional<std::uint64_t> started;
    std::string name;
  };
  std::map<ProcessId, KnownName> nameByPid;
  // Bus names of the processes found embedded in another application's tree.
  std::set<std::string> embedded;
  // Bus names of applications that left a batch's GetActions unanswered: their action
  // names are asked one by one (GetName), never in a batch again.
  std::set<std::string> withoutBatchActions;
  // Bus names of applications that left a batch's GetRelationSet unanswered: their relations
  // are asked when a title needs them, never in a batch again.
  std::set<std::string> withoutBatchRelations;
  // Bus names of applications whose GetActions gives empty names (Chromium, Electron) →
  // how many actions their elements usually have: a batch asks that many names by index
  // (GetName) beside GetActions, and only elements with more are asked again. Kept for the
  // backend's life, so a service walks such an application in one round trip per parent.
  std::map<std::string, int> namesByIndex;
  // Bus names of applications whose empty windows were asked as a screen reader asks and
  // awaited (wakeWindowContents).
  std::set<std::string> wokenApplications;
  // Bus name → uptime until which the application counts as hanging.
  std::map<std::string, MonotonicTime> hungUntil;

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

  // Extents, action names, text, value, (where libatspi does not keep children) child count
  // and states, and (for a control without a name) whether a LABELLED_BY relation names a
  // label, of the children a walk has just asked for, read in one batch ahead of their own
  // reads.
  // They serve those reads until the next pump, action, attribute write or input event
  // (forgetReadAhead), and never longer than kReadAheadValid.
  struct ReadAhead {
    BatchAnswer answer;
    MonotonicTime at{};
  };
  std::unordered_map<AtspiAccessible*, ReadAhead> readAhead;
  // Whether a top-level window's X window is on screen (X11Desktop::drawnOnX), kept like
  // the read-ahead, so a walk asks the X server once per window; and the elements a walk
  // reached inside a window that is not (marked, with the time, as their parent's children
  // are read, so no element needs a question of its own; a mark is as old as the answer it
  // came from, and goes when the window's does, or a window shown again would keep its
  // controls hidden for a service's life).
  struct Drawn {
    bool drawn = true;
    MonotonicTime at{};
  };
  std::unordered_map<AtspiAccessible*, Drawn> windowsDrawn;
  std::unordered_map<AtspiAccessible*, MonotonicTime> insideUndrawn;

  bool markedInsideUndrawn(AtspiAccessible* accessible, MonotonicTime now) const {
    const auto marked = insideUndrawn.find(accessible);
    return marked != insideUndrawn.end() && now - marked->second < kReadAheadValid;
  }
  // The window manager's client list those answers were read from, kept likewise, so a walk
  // reads it once however many top-level windows it meets.
  struct Clients {
    std::optional<std::vector<ClientWindow>> windows;
    MonotonicTime at{};
  };
  std::optional<Clients> clientsDrawn;

  void forgetReadAhead() {
    readAhead.clear();
    windowsDrawn.clear();
    insideUndrawn.clear();
    clientsDrawn.reset();
  }

  const BatchAnswer* readAheadFor(AtspiAccessible* accessible, MonotonicTime now) const {
    const auto known = readAhead.find(accessible);
    if (known == readAhead.end() || now - known->second.at >= kReadAheadValid) return nullptr;
    return &known->second.answer;
  }

  // How many children the element has, from the walk's read-ahead where it has the count.
  gint childCountOf(AtspiAccessible* accessible, MonotonicTime now, GErrorHolder& error) const {
    const BatchAnswer* ahead = readAheadFor(accessible, now);
    if (ahead != nullptr && ahead->childCount) return *ahead->childCount;
    return atspi_accessible_get_child_count(accessible, error.out());
  }

  // This process's name on the accessibility bus; empty when it has none.
  static std::string ownBusName() {
    DBusConnection* bus = atspi_get_a11y_bus();
    const char* name = bus != nullptr ? dbus_bus_get_unique_name(bus) : nullptr;
    return name != nullptr ? name : "";
  }

  // The connection libatspi itself uses for an element's application: a direct one to the
  // application where it offers one (Chromium does), which spares the bus daemon's hop.
  static DBusConnection* connectionOf(AtspiAccessible* accessible) {
    const AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    return app != nullptr ? app->bus : nullptr;
  }

  // Whether libatspi asks the application each time for the element's children, rather than
  // keeping them (kCacheMask without children: every toolkit but GTK).
  static bool childrenAskedOnTheBus(AtspiAccessible* accessible) {
    const AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    return app != nullptr && app->cache != ATSPI_CACHE_UNDEFINED &&
           (app->cache & ATSPI_CACHE_CHILDREN) == 0;
  }

  // Whether the element's states are read afresh in each walk's batch instead of taken from
  // libatspi's cache: a toolkit whose events do not keep libatspi's children current
  // (Chromium, Electron) changes states without an event too (Chromium's toolbar shows
  // "Bookmark this tab" once a page has loaded, a page's layout brings a button into the
  // window), and a cached state would stay as the first read found it for the life of the
  // backend. So does a process embedded behind a socket (WebKitGTK's web process enables a
  // page's button without a word), whose cache libatspi keeps as its embedder's, and any
  // process whose states were once read differently from the cache. GTK announces its
  // changes, and its cache stands.
  bool statesAskedOnTheBus(AtspiAccessible* accessible) const {
    if (childrenAskedOnTheBus(accessible)) return true;
    const std::string bus = busNameOf(accessible);
    return embedded.count(bus) != 0 || statesDiffered.count(bus) != 0;
  }
  // Bus names of the processes whose states, once read on the bus, differed from what
  // libatspi's cache held: their states are read afresh from then on.
  std::set<std::string> statesDiffered;

  // Makes states just read from the toolkit libatspi's cached ones, as its own GetState read
  // does, so that every later read (the walk's, an action's checks) answers them; a cached
  // value that differed marks its process (statesDiffered).
  void keepStates(AtspiAccessible* accessible, std::uint64_t states) {
    const AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    // A mask never set (an embedded process's) caches what libatspi caches by default,
    // states among them.
    if (app == nullptr || (app->cache != ATSPI_CACHE_UNDEFINED && (app->cache & ATSPI_CACHE_STATES) == 0))
      return;
    if (accessible->states != nullptr && (accessible->cached_properties & ATSPI_CACHE_STATES) != 0 &&
        static_cast<std::uint64_t>(accessible->states->states) != states) {
      statesDiffered.insert(busNameOf(accessible));
    }
    if (accessible->states == nullptr) {
      accessible->states = atspi_state_set_new(nullptr);
      accessible->states->accessible = accessible;
    }
    accessible->states->states = static_cast<gint64>(states);
    accessible->cached_properties |= ATSPI_CACHE_STATES;
  }

  void readAheadOf(const std::vector<Element>& children, Clock& clock) {
    const MonotonicTime now = clock.monotonicNow();
    std::vector<BatchRead> reads;
    std::vector<AtspiAccessible*> whose;
    for (const Element& child : children) {
      AtspiAccessible* accessible = elements[child.reference() - 1];
      if (readAheadFor(accessible, now) != nullptr) continue;
      BatchRead read{busNameOf(accessible), pathOf(accessible), implements(accessible, "Component"),
                     implements(accessible, "Action"), false, 0};
      if (withoutBatchActions.count(read.busName) != 0) read.actions = false;
      if (hungUntil.count(read.busName) != 0) continue;
      // This process's own elements (its toolkit answers for them on the same connection):
      // a batch would wait for answers only a dispatch of this very thread could give; their
      // reads go through libatspi, which answers them here.
      if (read.busName == ownBusName()) continue;
      // Only where the text is the value: check boxes and ranges have theirs elsewhere.
      if (implements(accessible, "Text") && !implements(accessible, "Value")) {
        GErrorHolder roleError;
        read.text = !isCheckable(roleNameOf(accessible, roleError)) && !roleError;
      }
      // A range's value likewise (a scroll bar's, a slider's); a check box's is its state.
      if (implements(accessible, "Value")) {
        GErrorHolder roleError;
        read.value = !isCheckable(roleNameOf(accessible, roleError)) && !roleError;
      }
      // A process known to answer GetActions with empty names is asked each name in the
      // same batch, as many as its elements usually have.
      if (read.actions) {
        if (const auto known = namesByIndex.find(read.busName); known != namesByIndex.end())
          read.actionNames = known->second;
      }
      read.childCount = childrenAskedOnTheBus(accessible);
      // A control without a name of its own is titled by its labels: whether its relation set
      // names any is asked here, not in a call of its own when the walk reads its title.
      if (withoutBatchRelations.count(read.busName) == 0) {
        GErrorHolder roleError;
        if (takesALabel(mappedRoleOf(accessible, roleError).role) && !roleError) {
          GErrorHolder nameError;
          const std::string name = takeString(atspi_accessible_get_name(accessible, nameError.out()));
          read.labelledBy = name.empty() && !nameError;
        }
      }
      read.states = statesAskedOnTheBus(accessible);
      read.connection = connectionOf(accessible);
      if (!read.extents && !read.actions && !read.text && !read.value && !read.childCount &&
          !read.states && !read.labelledBy) {
        continue;
      }
      reads.push_back(std::move(read));
      whose.push_back(accessible);
    }
    if (reads.empty()) return;
    std::vector<BatchAnswer> answers = readInOneBatch(atspi_get_a11y_bus(), reads, kBusTimeoutMs);
    const MonotonicTime answeredAt = clock.monotonicNow();
    auto emptyNamed = [](const std::optional<std::vector<std::string>>& names) {
      return names && !names->empty() &&
             std::any_of(names->begin(), names->end(), [](const std::string& n) { return n.empty(); });
    };
    // What each process's GetActions gave: how many names its elements with empty names
    // have, most often, so that the next batch asks that many by index up front.
    std::map<std::string, std::map<std::size_t, int>> emptyNamedCounts;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      BatchAnswer& answer = answers[i];
      if (answer.timedOut) {
        hungUntil[reads[i].busName] = answeredAt + kHungQuiet;
        continue;
      }
      if (answer.actionsUnanswered) withoutBatchActions.insert(reads[i].busName);
      if (answer.relationsUnanswered) withoutBatchRelations.insert(reads[i].busName);
      if (answer.states) keepStates(whose[i], *answer.states);
      if (emptyNamed(answer.actionNames)) {
        ++emptyNamedCounts[reads[i].busName][answer.actionNames->size()];
        // Names asked by index up front stand for them when they cover every action.
        if (answer.namedActions && answer.namedActions->size() >= answer.actionNames->size()) {
          answer.namedActions->resize(answer.actionNames->size());
          answer.actionNames = std::move(answer.namedActions);
        }
      }
      answer.namedActions.reset();
      // Counted from when the answers are in: a large batch on a busy bus can take longer
      // than the whole validity, and would else be outdated before the walk reads it.
      readAhead[whose[i]] = ReadAhead{answer, answeredAt};
    }
    for (const auto& [bus, counts] : emptyNamedCounts) {
      const auto usual = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      });
      namesByIndex[bus] = static_cast<int>(usual->first);
    }
    // Chromium and Electron answer GetActions with empty names and give each only to
    // GetName: those names not asked up front are asked in a second batch, all at once.
    std::vector<BatchRead> byName;
    std::vector<AtspiAccessible*> byNameWhose;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answers[i].timedOut || !emptyNamed(answers[i].actionNames)) continue;
      BatchRead read{reads[i].busName, reads[i].path, false, false, false,
                     static_cast<int>(answers[i].actionNames->size())};
      read.connection = reads[i].connection;
      byName.push_back(std::move(read));
      byNameWhose.push_back(whose[i]);
    }
    if (byName.empty()) return;
    const std::vector<BatchAnswer> named = readInOneBatch(atspi_get_a11y_bus(), byName, kBusTimeoutMs);
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (named[i].timedOut) {
        hungUntil[byName[i].busName] = clock.monotonicNow() + kHungQuiet;
        readAhead.erase(byNameWhose[i]);
        continue;
      }
      if (named[i].namedActions) readAhead[byNameWhose[i]].answer.actionNames = named[i].namedActions;
    }
  }

  ~AccessibilityState() {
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

  // Notes that `child` was read as a child of `parent` (or `parent` as the parent of
  // `child`); neither reference is taken. A child of another process is
  // embedded there (AT-SPI sockets and plugs: WebKitGTK's web process, any plug): it stands
  // for the embedding application (its pid) and its children are always asked on the bus,
  // since such processes add content without announcing it.
  void noteEmbedding(AtspiAccessible* parent, AtspiAccessible* child) {
    const std::string childBus = busNameOf(child);
    if (childBus.empty() || embedded.count(childBus) != 0) return;
    const std::string parentBus = busNameOf(parent);
    if (parentBus.empty() || parentBus == childBus) return;
    const std::optional<ProcessId> embedder = pidOf(parent);
    if (!embedder) return;
    embedded.insert(childBus);
    pidByBus[childBus] = *embedder;
    // WebKitGTK's web process never answers GetActions: its names come one by one.
    withoutBatchActions.insert(childBus);
    GObjectRef<AtspiAccessible> application(atspi_accessible_get_application(child, nullptr));
    if (application.get() != nullptr) {
      atspi_accessible_set_cache_mask(application.get(),
                                      static_cast<AtspiCache>(kCacheMask & ~ATSPI_CACHE_CHILDREN));
    }
  }

  // The child of `parent` whose extents hold the screen point, for a hit test that the
  // toolkit's own answers nothing: a web view's socket (WebKitGTK's, which knows nothing
  // of what its plug's process draws) and the toolkit container around it. Their states
  // do not say they are shown (WebKitGTK gives neither SHOWING nor VISIBLE there), so the
  // extents alone decide. Only a parent of a few children is asked, one bus call each; a new
  // reference, else null. `parent` keeps its reference.
  AtspiAccessible* childAt(AtspiAccessible* parent, gint x, gint y) {
    constexpr gint kFewChildren = 4;
    GErrorHolder countError;
    const gint count = atspi_accessible_get_child_count(parent, countError.out());
    if (countError || count <= 0 || count > kFewChildren) return nullptr;
    for (gint i = 0; i < count; ++i) {
      GErrorHolder error;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, error.out());
      if (error || child == nullptr) {
        if (child != nullptr) g_object_unref(child);
        continue;
      }
      noteEmbedding(parent, child);
      // By the extents: WebKitGTK's web view answers no Contains.
      AtspiRect* box = implements(child, "Component")
                           ? atspi_component_get_extents(ATSPI_COMPONENT(child),
                                                         ATSPI_COORD_TYPE_SCREEN, nullptr)
                           : nullptr;
      const bool holds = box != nullptr && x >= box->x && y >= box->y &&
                         x < box->x + box->width && y < box->y + box->height;
      g_free(box);
      if (holds) return child;
      g_object_unref(child);
    }
    return nullptr;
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

// The answers a burst of typed keys reuses: the engine checks the focus before every
// character, and asking the toolkit each time would cost far more than the keys.
struct FocusBurstReads {
  MonotonicTime lastKeyAt{};  // zero: no key since the last burst ended
  MonotonicTime startedAt{};  // zero: no burst runs
  MonotonicTime checkedAt{};  // when the events that end a burst were last looked at
  std::uint64_t focusEvents = 0;
  std::optional<bool> trusted;
  std::optional<std::vector<RunningApplication>> applications;
  std::map<ProcessId, Element> applicationElements;
  std::map<std::pair<std::uint64_t, std::string>, AXRead> focusReads;
  // The process whose window was verified to hold the keyboard focus in this burst.
  std::optional<ProcessId> focusedPid;
  // The process and target window (its identity) found to hold the keyboard, with no grab
  // elsewhere, in this burst.
  std::optional<std::pair<ProcessId, std::uint64_t>> keyboardFreeFor;
};

struct ResolvedElement {
  AXError error = kAXErrorSuccess;
  AtspiAccessible* accessible = nullptr;  // nullptr with success: the system-wide element
};

}  // namespace orvanel::platform::x11
