// The accessibility calls of the X11 desktop that read: the permission, elements, their
// attributes and action names, and hit tests, over AT-SPI.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include "base/user_folders.h"
#include "platform/desktop/x11/atspi_wake.h"
#include "platform/desktop/x11/gsettings_boolean.h"

namespace orvanel::platform::x11 {
namespace {

// The record of the stored toolkit-accessibility setting and its holders, in the engine's state
// folder.
constexpr const char* kAccessibilityRestoreRecord = "toolkit-accessibility.restore";
// How long the bus launcher may take to follow a put-back setting.
constexpr Duration kLauncherFollows = std::chrono::seconds(2);
// How long an application asked as a screen reader asks may take to fill its windows (Chromium
// builds its whole tree then).
constexpr Duration kWindowContentsFollow = std::chrono::seconds(5);

// Now, in clock ticks since boot: the unit and clock of a process's start in /proc.
std::uint64_t ticksSinceBoot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto perSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(now.tv_sec) * perSecond +
         static_cast<std::uint64_t>(now.tv_nsec) * perSecond / 1'000'000'000U;
}

// The names of the elements that the element's LABELLED_BY relation names, joined by a
// blank; empty when it has none or they have no names.
std::string labelledByText(AtspiAccessible* accessible) {
  GArray* relations = atspi_accessible_get_relation_set(accessible, nullptr);
  if (relations == nullptr) return {};
  std::string text;
  for (guint i = 0; i < relations->len; ++i) {
    AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
    if (relation == nullptr) continue;
    if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
      const gint targets = atspi_relation_get_n_targets(relation);
      for (gint t = 0; t < targets; ++t) {
        GObjectRef<AtspiAccessible> label(atspi_relation_get_target(relation, t));
        if (label.get() == nullptr || label.get() == accessible) continue;
        const std::string name = takeString(atspi_accessible_get_name(label.get(), nullptr));
        if (name.empty()) continue;
        if (!text.empty()) text += ' ';
        text += name;
      }
    }
    g_object_unref(relation);
  }
  g_array_free(relations, TRUE);
  return text;
}

// How many elements of a window's own process are looked at for sockets when its
// toolkit's search finds no focused element.
constexpr int kSocketSearchNodes = 2000;

// Whether the element's states say a person cannot see it. A web view's own element
// (WebKitGTK's, in front of its socket) has no states at all, and says nothing; once the
// toolkit announced that it took the focus, libatspi's cache holds that state alone for
// it, and a focused element is where the focus is, so it is never taken as hidden.
bool saysHidden(AtspiAccessible* accessible) {
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  return states.get() != nullptr && !atspi_state_set_is_empty(states.get()) &&
         !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) &&
         !atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
}

// Whether the element belongs to the list of a drop-down (a page's <select>, a toolkit's
// combo box) that is closed: the list and its entries are there to be read, but a person
// sees only the drop-down itself, showing the chosen entry.
// `levels` bounds the climb: an entry, the list that holds it, and one group between them.
bool insideClosedDropDown(AtspiAccessible* accessible, int levels = 3) {
  constexpr AtspiRole kListParts[] = {ATSPI_ROLE_MENU,           ATSPI_ROLE_LIST_BOX,
                                      ATSPI_ROLE_LIST,           ATSPI_ROLE_MENU_ITEM,
                                      ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM,
                                      ATSPI_ROLE_LIST_ITEM,      ATSPI_ROLE_SEPARATOR};
  const AtspiRole role = atspi_accessible_get_role(accessible, nullptr);
  if (std::find(std::begin(kListParts), std::end(kListParts), role) == std::end(kListParts))
    return false;
  GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
  if (parent.get() == nullptr) return false;
  if (atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_COMBO_BOX)
    return !hasState(parent.get(), ATSPI_STATE_EXPANDED);
  return levels > 1 && insideClosedDropDown(parent.get(), levels - 1);
}

// An element's text as a person reads it: without the object replacement characters
// (U+FFFC) that stand for its embedded children, which is all the text a web page's
// container of controls has.
std::string withoutEmbeddedObjects(std::string text) {
  static constexpr std::string_view kEmbedded = "\xEF\xBF\xBC";
  for (std::size_t at = text.find(kEmbedded); at != std::string::npos;
       at = text.find(kEmbedded, at)) {
    text.erase(at, kEmbedded.size());
  }
  return text;
}

// The first element below `root` with the focused state, by the toolkit's own collection
// search in one request; a new reference, else null.
AtspiAccessible* firstFocusedBelow(AtspiAccessible* root) {
  if (!implements(root, "Collection")) return nullptr;
  GObjectRef<AtspiStateSet> states(atspi_state_set_new(nullptr));
  atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
  GObjectRef<AtspiMatchRule> rule(atspi_match_rule_new(
      states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  GErrorHolder searchError;
  GArray* matches = atspi_collection_get_matches(ATSPI_COLLECTION(root), rule.get(),
                                                 ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                 searchError.out());
  if (matches == nullptr) return nullptr;
  AtspiAccessible* focused = nullptr;
  for (guint i = 0; i < matches->len; ++i) {
    AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
    if (focused == nullptr && match != nullptr) {
      focused = match;
    } else if (match != nullptr) {
      g_object_unref(match);
    }
  }
  g_array_free(matches, TRUE);
  return focused;
}

// The deepest focused element below `root`: WebKitGTK gives the focused state to the
// page's scroll pane and document as well as to the field inside them. A root without a
// collection of its own (WebKitGTK's plug) is looked through to its few children. A new
// reference, else null.
AtspiAccessible* deepestFocusedBelow(AtspiAccessible* root, int depth = 0) {
  constexpr gint kFewChildren = 4;
  if (!implements(root, "Collection")) {
    GErrorHolder countError;
    const gint count = atspi_accessible_get_child_count(root, countError.out());
    if (countError || count > kFewChildren || depth > 4) return nullptr;
    for (gint i = 0; i < count; ++i) {
      GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
      if (child.get() == nullptr) continue;
      if (AtspiAccessible* found = deepestFocusedBelow(child.get(), depth + 1)) return found;
    }
    return nullptr;
  }
  AtspiAccessible* deepest = nullptr;
  for (int level = 0; level < 64; ++level) {
    AtspiAccessible* next = firstFocusedBelow(deepest != nullptr ? deepest : root);
    if (next == nullptr || next == deepest) {
      if (next != nullptr) g_object_unref(next);
      break;
    }
    if (deepest != nullptr) g_object_unref(deepest);
    deepest = next;
  }
  return deepest;
}

// Whether any window (child) of the application gives a child of its own.
bool windowsHoldSomething(AtspiAccessible* application) {
  GErrorHolder countError;
  const gint count = atspi_accessible_get_child_count(application, countError.out());
  for (gint i = 0; !countError && i < count; ++i) {
    GErrorHolder windowError;
    GObjectRef<AtspiAccessible> window(
        atspi_accessible_get_child_at_index(application, i, windowError.out()));
    if (windowError || window.get() == nullptr) continue;
    GErrorHolder insideError;
    if (atspi_accessible_get_child_count(window.get(), insideError.out()) > 0 && !insideError &&
        !reportsOnlyMissingChildren(window.get())) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Field 22 is counted after the command's closing parenthesis, which may hold blanks.
std::optional<std::uint64_t> processStartTicks(ProcessId pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the parenthesis: the start is 20 fields later.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index != 22) continue;
    std::uint64_t ticks = 0;
    const auto [end, problem] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (problem != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return ticks;
  }
  return std::nullopt;
}

bool X11Desktop::accessibilityTrusted() {
  FocusBurst* burst = focusBurst();
  if (burst != nullptr && burst->trusted) return *burst->trusted;
  bool trusted = accessibility_->joined && toolkitAccessibilityEnabled(accessibility_->session);
  // Switched on by others (engines, the app), it stays on until the last of them ends.
  if (trusted && !closed_ && sessionOnlyAccessibility_ != nullptr)
    sessionOnlyAccessibility_->followHolders();
  // A plain session leaves the runtime status off (the default outside GNOME with a screen
  // reader) although the trees are readable: it is switched on as a screen reader does,
  // and toolkits that start their accessibility when asked follow. The bus launcher stores
  // the switch in the user's settings too: what they held is remembered first, for close(),
  // and without a record to remember it in nothing is switched.
  if (!trusted && !closed_ && accessibility_->joined &&
      accessibilityBusAnswers(accessibility_->session) && mayRecordSwitch()) {
    if (setAccessibilityStatus(accessibility_->session, "IsEnabled", true)) {
      trusted = toolkitAccessibilityEnabled(accessibility_->session);
      accessibility_->enabledNow = trusted;
      if (trusted) accessibility_->switchedOnAt = ticksSinceBoot();
      // Seen on: from now on, a switch found off was turned off by the user.
      if (trusted && sessionOnlyAccessibility_ != nullptr) sessionOnlyAccessibility_->followHolders();
    }
  }
  if (burst != nullptr) burst->trusted = trusted;
  return trusted;
}

void X11Desktop::keepAccessibilitySettingForSession() {
  std::unique_ptr<GSettingsBoolean> stored =
      GSettingsBoolean::open("org.gnome.desktop.interface", "toolkit-accessibility");
  const std::optional<ProcessIdentity> self = currentProcessIdentity();
  if (stored == nullptr || !self) return;
  const UserFolder& state = options_.stateFolder;
  if (state.root.empty()) return;
  if (const std::error_code made = makeUserFolder(state)) {
    switchRefusal_ = "the record of who holds it cannot be kept: the state folder " +
                     state.path() + " cannot be made (" + made.message() + ")";
    return;
  }
  storedAccessibility_ = std::move(stored);
  sessionOnlyAccessibility_ = std::make_unique<SessionOnlySetting>(
      *storedAccessibility_, state.below(kAccessibilityRestoreRecord).path(), *self,
      processStillRuns);
  if (!sessionOnlyAccessibility_->recoverAbandoned()) return;
  // The bus launcher follows the stored setting and switches the session's accessibility
  // off with it, a moment later: until it has, the first ask would find it still on and
  // switch nothing.
  const MonotonicTime giveUpAt = clock_.monotonicNow() + kLauncherFollows;
  while (toolkitAccessibilityEnabled(accessibility_->session) && clock_.monotonicNow() < giveUpAt) {
    clock_.sleepFor(std::chrono::milliseconds(20));
  }
}

bool X11Desktop::mayRecordSwitch() {
  if (sessionOnlyAccessibility_ == nullptr) return switchRefusal_.empty();
  Result<SessionOnlySetting::Switch> remembered = sessionOnlyAccessibility_->rememberBeforeSwitch();
  if (!remembered.ok()) {
    switchRefusal_ = "the record of who holds it cannot be written in the state folder " +
                     options_.stateFolder.path() + " (" + remembered.error() + ")";
    return false;
  }
  if (remembered.value() == SessionOnlySetting::Switch::kUsersChoice) {
    switchRefusal_ = "it was turned off while Orvanel held it on, and stays off until the user "
                     "turns it on or every Orvanel process that held it has ended";
    return false;
  }
  switchRefusal_.clear();
  return true;
}

void X11Desktop::close() {
  closed_ = true;
  if (sessionOnlyAccessibility_ != nullptr) sessionOnlyAccessibility_->putBack();
}

bool X11Desktop::wakeWindowContents(AtspiAccessible* window) {
  GErrorHolder roleError;
  if (mappedRoleOf(window, roleError).role != "AXWindow" || !reportsOnlyMissingChildren(window))
    return false;
  askAsAScreenReader(window);
  // The application builds its tree after the question: awaited once per application, so one
  // that never fills its windows costs the wait once in a backend's life.
  const bool firstTime = accessibility_->wokenApplications.insert(busNameOf(window)).second;
  const MonotonicTime giveUpAt = clock_.monotonicNow() + (firstTime ? kWindowContentsFollow : Duration{});
  while (reportsOnlyMissingChildren(window)) {
    if (clock_.monotonicNow() >= giveUpAt) return false;
    clock_.sleepFor(std::chrono::milliseconds(50));
  }
  return true;
}

bool X11Desktop::takeAccessibilityEnabledNow() { return std::exchange(accessibility_->enabledNow, false); }

std::string X11Desktop::emptyApplicationAdvice(ProcessId pid) {
  if (!accessibility_->joined) return {};
  const std::optional<std::vector<ClientWindow>> clients = windows_->clientWindows();
  if (!clients || std::none_of(clients->begin(), clients->end(),
                               [&](const ClientWindow& window) { return window.pid == pid; })) {
    return {};
  }
  std::string name;
  std::string toolkit;
  bool showsEmptyWindows = false;
  const Resolved resolved = resolve(applicationElement(pid));
  if (resolved.error == kAXErrorSuccess && resolved.accessible != nullptr) {
    GErrorHolder countError;
    const gint windows = atspi_accessible_get_child_count(resolved.accessible, countError.out());
    if (countError || windowsHoldSomething(resolved.accessible)) return {};
    showsEmptyWindows = windows > 0;
    name = takeString(atspi_accessible_get_name(resolved.accessible, nullptr));
    toolkit = takeString(atspi_accessible_get_toolkit_name(resolved.accessible, nullptr));
    for (char& c : toolkit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name.empty()) {
    for (const ClientWindow& window : *clients) {
      if (window.pid == pid && window.wmClass && name.empty()) name = *window.wmClass;
    }
  }
  if (name.empty()) name = "the application";
  // Chromium and Electron read the desktop's accessibility once, when they start.
  const bool decidesAtStart = toolkit == "chromium";
  const std::optional<std::uint64_t> started = processStartTicks(pid);
  const bool startedBeforeSwitch =
      accessibility_->switchedOnAt && started && *started <= *accessibility_->switchedOnAt;
  // Switched on by this engine, accessibility goes off again when it ends (close()): a
  // restart helps only while an engine that keeps it on runs.
  const std::string whileOn =
      sessionOnlyAccessibility_ != nullptr && sessionOnlyAccessibility_->holdsRecord()
          ? "; accessibility stays on only while the engine that switched it on runs, so keep "
            "`orvanel-engine serve` running while you restart it"
          : "";
  if (startedBeforeSwitch) {
    return name + " shows windows but exposes no controls: it started before accessibility was "
                  "switched on, and decides when it starts whether to expose them; restart " +
           name + " so it can expose its controls" + whileOn;
  }
  if (showsEmptyWindows) {
    // Its toolkit joined the bus when it started, so accessibility was on then; asked as a
    // screen reader asks (wakeWindowContents), it still gave nothing.
    return name + " shows windows but exposes no controls in them, although accessibility was "
                  "on when it started; restart " + name +
           " while `orvanel-engine serve` runs so it can expose its controls";
  }
  if (decidesAtStart) {
    return name + " shows windows but exposes no controls: it decides when it starts whether to "
                  "expose them, and accessibility was off then; restart " + name +
           " so it can expose its controls" + whileOn;
  }
  return {};
}

std::string X11Desktop::accessibilityAdvice() {
  if (!accessibility_->joined || !accessibilityBusAnswers(accessibility_->session)) {
    return "the accessibility bus is not available; run the desktop session with at-spi2-core's "
           "bus launcher (org.a11y.Bus) on its session bus";
  }
  if (!toolkitAccessibilityEnabled(accessibility_->session) && !switchRefusal_.empty()) {
    return "accessibility is off and was not switched on, so that the stored setting "
           "org.gnome.desktop.interface toolkit-accessibility stays as it is: " + switchRefusal_;
  }
  if (!toolkitAccessibilityEnabled(accessibility_->session)) {
    return "the accessibility bus refused to switch toolkit accessibility on (org.a11y.Status "
           "IsEnabled)";
  }
  return {};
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
    setCacheMaskFor(app);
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
    if (clock_.monotonicNow() < hung->second) return Resolved{kAXErrorCannotComplete, nullptr};
    accessibility_->hungUntil.erase(hung);
  }
  if (bus.empty() || hasState(accessible, ATSPI_STATE_DEFUNCT))
    return Resolved{kAXErrorInvalidUIElement, nullptr};
  return Resolved{kAXErrorSuccess, accessible};
}

AXRead X11Desktop::readSystemWide(std::string_view attribute) {
  if (attribute == "AXRole") return AXRead{kAXErrorSuccess, std::string("AXSystemWide")};
  if (attribute != "AXFocusedApplication" && attribute != "AXFocusedUIElement") return AXRead{kAXErrorNoValue, {}};
  const std::optional<std::uint64_t> active = windows_->activeWindow();
  const std::optional<std::int64_t> pid = active ? windows_->windowPid(*active) : std::nullopt;
  if (!pid) return AXRead{kAXErrorNoValue, {}};
  const Element application = applicationElement(static_cast<ProcessId>(*pid));
  // The focused application's focused element, as its application element answers it.
  if (attribute == "AXFocusedUIElement") return copyAttributeValue(application, "AXFocusedUIElement");
  return AXRead{kAXErrorSuccess, application};
}

bool X11Desktop::undrawnWindow(AtspiAccessible* accessible) {
  Accessibility& a = *accessibility_;
  GErrorHolder roleError;
  if (mappedRoleOf(accessible, roleError).role != "AXWindow" || roleError ||
      !implements(accessible, "Component")) {
    return false;
  }
  // Top-level: a child of its application, or of nothing (Chromium names no parent for
  // its popups).
  GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
  if (parent.get() != nullptr &&
      atspi_accessible_get_role(parent.get(), nullptr) != ATSPI_ROLE_APPLICATION)
    return false;
  const MonotonicTime now = clock_.monotonicNow();
  if (const auto known = a.windowsDrawn.find(accessible);
      known != a.windowsDrawn.end() && now - known->second.at < kReadAheadValid) {
    return !known->second.drawn;
  }
  const std::optional<ProcessId> pid = a.pidOf(accessible);
  GErrorHolder boxError;
  std::optional<AtspiRect> box;
  if (const BatchAnswer* ahead = a.readAheadFor(accessible, now);
      ahead != nullptr && ahead->extents) {
    box = AtspiRect{(*ahead->extents)[0], (*ahead->extents)[1], (*ahead->extents)[2],
                    (*ahead->extents)[3]};
  } else if (AtspiRect* extents = atspi_component_get_extents(
                 ATSPI_COMPONENT(accessible), ATSPI_COORD_TYPE_SCREEN, boxError.out())) {
    if (!boxError) box = *extents;
    g_free(extents);
  }
  if (!pid || !box) return false;
  const Point origin = mainOrigin();
  const bool drawn =
      drawnOnX(*pid, takeString(atspi_accessible_get_name(accessible, nullptr)),
               Rect{box->x - origin.x, box->y - origin.y, static_cast<double>(box->width),
                    static_cast<double>(box->height)});
  a.windowsDrawn[accessible] = Accessibility::Drawn{drawn, now};
  return !drawn;
}

void X11Desktop::markInsideUndrawn(AtspiAccessible* parent, const std::vector<Element>& children) {
  Accessibility& a = *accessibility_;
  // The marks are as old as the window's answer they come from.
  MonotonicTime since{};
  if (a.markedInsideUndrawn(parent, clock_.monotonicNow())) {
    since = a.insideUndrawn[parent];
  } else if (undrawnWindow(parent)) {
    since = a.windowsDrawn[parent].at;
  } else {
    return;
  }
  for (const Element& child : children) a.insideUndrawn[a.elements[child.reference() - 1]] = since;
}

// One read of one attribute of one element: each group of attributes has its reader, and
// every AT-SPI failure on the way is answered by failed().
class X11Desktop::AttributeReading {
 public:
  AttributeReading(X11Desktop& desktop, AtspiAccessible* accessible)
      : desktop_(desktop), a_(*desktop.accessibility_), accessible_(accessible) {}

  AXRead read(std::string_view attribute) {
    if (attribute == "ATSPIRole") {
      std::string name = roleNameOf(accessible_, error_);
      if (error_) return failed();
      return AXRead{kAXErrorSuccess, std::move(name)};
    }
    const std::string atspiRole = roleNameOf(accessible_, error_);
    if (error_) return failed();
    const MappedRole role = mappedRoleOf(accessible_, error_);
    if (error_) return failed();
    const bool application = role.role == "AXApplication";

    if (attribute == "AXRole") return AXRead{kAXErrorSuccess, role.role};
    if (attribute == "AXSubrole") {
      if (!role.subrole) return AXRead{kAXErrorNoValue, {}};
      return AXRead{kAXErrorSuccess, *role.subrole};
    }
    if (attribute == "AXTitle" || attribute == "AXDescription") return titleOrDescription(attribute, role);
    if (attribute == "AXIdentifier") {
      std::string id = takeString(atspi_accessible_get_accessible_id(accessible_, error_.out()));
      if (error_ || id.empty()) return AXRead{kAXErrorNoValue, {}};
      return AXRead{kAXErrorSuccess, std::move(id)};
    }
    if (attribute == "AXValue") return value(atspiRole);
    if (attribute == "AXSelectedText") return selectedText();
    if (attribute == "AXHidden") return hidden(application);
    if (attribute == "AXPosition" || attribute == "AXSize") return place(attribute);
    if (attribute == "AXEnabled") return AXRead{kAXErrorSuccess, hasState(accessible_, ATSPI_STATE_SENSITIVE)};
    if (attribute == "AXFocused") return AXRead{kAXErrorSuccess, hasState(accessible_, ATSPI_STATE_FOCUSED)};
    if (attribute == "AXSelected") return selected();
    if (attribute == "AXExpanded") {
      if (!hasState(accessible_, ATSPI_STATE_EXPANDABLE)) return AXRead{kAXErrorNoValue, {}};
      return AXRead{kAXErrorSuccess, hasState(accessible_, ATSPI_STATE_EXPANDED)};
    }
    if (attribute == "AXChildren" || attribute == "AXRows" || (application && attribute == "AXWindows")) {
      return childrenList(attribute);
    }
    if (attribute == "AXParent") return parent(application);
    if (!application && attribute == "AXWindow") return enclosingWindow();
    if (application && (attribute == "AXFocusedWindow" || attribute == "AXMainWindow" ||
                        attribute == "AXFocusedUIElement")) {
      return applicationFocus(attribute);
    }
    if (knownAttribute(attribute)) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorAttributeUnsupported, {}};
  }

 private:
  AXRead failed() {
    return AXRead{failedCall(error_, accessible_, a_.hungUntil, desktop_.clock_.monotonicNow()), {}};
  }

  const BatchAnswer* readAhead() { return a_.readAheadFor(accessible_, desktop_.clock_.monotonicNow()); }

  // The element's children (only those of `onlyRole` when given); nothing on a failure.
  std::optional<std::vector<Element>> children(const char* onlyRole) {
    const gint count = atspi_accessible_get_child_count(accessible_, error_.out());
    if (error_) return std::nullopt;
    std::vector<Element> found = childrenAmong(count, onlyRole);
    // A window that gave none of its children may give them once asked as a screen reader asks.
    if (found.empty() && count > 0 && onlyRole == nullptr && desktop_.wakeWindowContents(accessible_))
      found = childrenAmong(count, onlyRole);
    return found;
  }

  std::vector<Element> childrenAmong(gint count, const char* onlyRole) {
    std::vector<Element> found;
    for (gint i = 0; i < count; ++i) {
      GErrorHolder childError;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, childError.out());
      if (childError || child == nullptr) {
        if (child != nullptr) g_object_unref(child);
        continue;
      }
      a_.noteEmbedding(accessible_, child);
      if (onlyRole != nullptr) {
        GErrorHolder roleError;
        if (mappedRoleOf(child, roleError).role != onlyRole) {
          g_object_unref(child);
          continue;
        }
      }
      found.push_back(a_.adopt(child));
    }
    return found;
  }

  AXRead titleOrDescription(std::string_view attribute, const MappedRole& role) {
    std::string text = takeString(attribute == "AXTitle"
                                      ? atspi_accessible_get_name(accessible_, error_.out())
                                      : atspi_accessible_get_description(accessible_, error_.out()));
    if (error_) return failed();
    // A control without a name of its own is titled by the labels that name it (a GTK entry
    // beside its label, zenity's fields), as a person reads it.
    // The walk's read-ahead says when the relation set names no label, sparing the call.
    if (text.empty() && attribute == "AXTitle" && takesALabel(role.role)) {
      const BatchAnswer* ahead = readAhead();
      if (ahead == nullptr || !ahead->labelledBy || *ahead->labelledBy) text = labelledByText(accessible_);
    }
    if (text.empty()) return AXRead{kAXErrorNoValue, {}};
    return AXRead{kAXErrorSuccess, std::move(text)};
  }

  // A checkable's state, a range's number or a text's characters.
  AXRead value(const std::string& atspiRole) {
    if (isCheckable(atspiRole)) {
      return AXRead{kAXErrorSuccess, static_cast<std::int64_t>(hasState(accessible_, ATSPI_STATE_CHECKED) ? 1 : 0)};
    }
    if (implements(accessible_, "Value")) {
      const BatchAnswer* ahead = readAhead();
      if (ahead != nullptr && ahead->value) return AXRead{kAXErrorSuccess, *ahead->value};
      const double current = atspi_value_get_current_value(ATSPI_VALUE(accessible_), error_.out());
      if (error_) return failed();
      return AXRead{kAXErrorSuccess, current};
    }
    if (implements(accessible_, "Text")) {
      const BatchAnswer* ahead = readAhead();
      if (ahead != nullptr && ahead->text) return AXRead{kAXErrorSuccess, withoutEmbeddedObjects(*ahead->text)};
      const gint count = atspi_text_get_character_count(ATSPI_TEXT(accessible_), error_.out());
      if (error_) return failed();
      std::string text = takeString(atspi_text_get_text(ATSPI_TEXT(accessible_), 0, count, error_.out()));
      if (error_) return failed();
      return AXRead{kAXErrorSuccess, withoutEmbeddedObjects(std::move(text))};
    }
    return AXRead{kAXErrorNoValue, {}};
  }

  AXRead selectedText() {
    if (!implements(accessible_, "Text")) return AXRead{kAXErrorNoValue, {}};
    AtspiRange* range = atspi_text_get_selection(ATSPI_TEXT(accessible_), 0, error_.out());
    if (error_) return failed();
    std::string text;
    if (range != nullptr) {
      if (range->end_offset > range->start_offset) {
        text = takeString(atspi_text_get_text(ATSPI_TEXT(accessible_), range->start_offset, range->end_offset,
                                              error_.out()));
      }
      g_free(range);
    }
    if (error_) return failed();
    return AXRead{kAXErrorSuccess, std::move(text)};
  }

  // The element's extents in root coordinates, from the walk's read-ahead where it has them.
  std::optional<AtspiRect> extents() {
    const BatchAnswer* ahead = readAhead();
    if (ahead != nullptr && ahead->extents) {
      return AtspiRect{(*ahead->extents)[0], (*ahead->extents)[1], (*ahead->extents)[2], (*ahead->extents)[3]};
    }
    AtspiRect* extents =
        atspi_component_get_extents(ATSPI_COMPONENT(accessible_), ATSPI_COORD_TYPE_SCREEN, error_.out());
    if (extents == nullptr) return std::nullopt;
    const AtspiRect box = *extents;
    g_free(extents);
    if (error_) return std::nullopt;
    return box;
  }

  // Hidden from a person: not shown (an unopened menu, a widget of a page not on display),
  // or drawn nowhere on a monitor (no size, toolkits' "no position" of INT_MIN, off
  // every screen), or a top-level window that X does not show and every element a walk
  // reached inside one. An element without a place of its own (the application) is not.
  AXRead hidden(bool application) {
    if (application) return AXRead{kAXErrorSuccess, false};
    if (!hasState(accessible_, ATSPI_STATE_SHOWING) || !hasState(accessible_, ATSPI_STATE_VISIBLE))
      return AXRead{kAXErrorSuccess, true};
    if (insideClosedDropDown(accessible_)) return AXRead{kAXErrorSuccess, true};
    if (!implements(accessible_, "Component")) return AXRead{kAXErrorSuccess, false};
    const std::optional<AtspiRect> box = extents();
    if (error_) return failed();
    if (!box) return AXRead{kAXErrorSuccess, false};
    constexpr int kNoPosition = std::numeric_limits<int>::min();
    if (box->x == kNoPosition || box->y == kNoPosition || box->width <= 0 || box->height <= 0)
      return AXRead{kAXErrorSuccess, true};
    bool onAMonitor = false;
    for (const Rect& monitor : desktop_.monitorRects()) {
      if (box->x < monitor.x + monitor.width && box->x + box->width > monitor.x &&
          box->y < monitor.y + monitor.height && box->y + box->height > monitor.y) {
        onAMonitor = true;
      }
    }
    if (!onAMonitor && !desktop_.monitorRects().empty()) return AXRead{kAXErrorSuccess, true};
    return AXRead{kAXErrorSuccess, a_.markedInsideUndrawn(accessible_, desktop_.clock_.monotonicNow()) ||
                                       desktop_.undrawnWindow(accessible_)};
  }

  // AXPosition in global points or AXSize.
  AXRead place(std::string_view attribute) {
    if (!implements(accessible_, "Component")) return AXRead{kAXErrorNoValue, {}};
    const std::optional<AtspiRect> found = extents();
    if (error_) return failed();
    if (!found) return AXRead{kAXErrorNoValue, {}};
    const AtspiRect box = *found;
    if (attribute == "AXSize")
      return AXRead{kAXErrorSuccess, Size{static_cast<double>(box.width), static_cast<double>(box.height)}};
    const Point origin = desktop_.mainOrigin();
    return AXRead{kAXErrorSuccess, Point{box.x - origin.x, box.y - origin.y}};
  }

  // A container's own selection is asked: toolkits change it without always announcing the
  // item's selected state, which the cache would then keep stale.
  AXRead selected() {
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible_, nullptr));
    if (parent.get() != nullptr && implements(parent.get(), "Selection")) {
      const gint index = atspi_accessible_get_index_in_parent(accessible_, error_.out());
      if (error_) return failed();
      const gboolean selected = atspi_selection_is_child_selected(ATSPI_SELECTION(parent.get()), index, error_.out());
      if (error_) return failed();
      return AXRead{kAXErrorSuccess, selected != FALSE};
    }
    return AXRead{kAXErrorSuccess, hasState(accessible_, ATSPI_STATE_SELECTED)};
  }

  // AXChildren (read ahead for the walk), AXRows, or an application's AXWindows.
  AXRead childrenList(std::string_view attribute) {
    const char* only = attribute == "AXRows" ? "AXRow" : attribute == "AXWindows" ? "AXWindow" : nullptr;
    std::optional<std::vector<Element>> found = children(only);
    if (!found) return failed();
    if (attribute == "AXChildren") {
      a_.readAheadOf(*found, desktop_.clock_);
      desktop_.markInsideUndrawn(accessible_, *found);
    }
    return AXRead{kAXErrorSuccess, std::move(*found)};
  }

  AXRead parent(bool application) {
    if (application) return AXRead{kAXErrorNoValue, {}};
    AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, error_.out());
    if (error_) return failed();
    if (parent == nullptr) return AXRead{kAXErrorNoValue, {}};
    a_.noteEmbedding(parent, accessible_);
    return AXRead{kAXErrorSuccess, a_.adopt(parent)};
  }

  // The nearest window above the element, short of its application.
  AXRead enclosingWindow() {
    AtspiAccessible* up = atspi_accessible_get_parent(accessible_, error_.out());
    while (up != nullptr) {
      GErrorHolder upError;
      const MappedRole upRole = mappedRoleOf(up, upError);
      if (upError || upRole.role == "AXApplication") break;
      if (upRole.role == "AXWindow") return AXRead{kAXErrorSuccess, a_.adopt(up)};
      AtspiAccessible* next = atspi_accessible_get_parent(up, upError.out());
      g_object_unref(up);
      up = next;
    }
    if (up != nullptr) g_object_unref(up);
    return AXRead{kAXErrorNoValue, {}};
  }

  AtspiAccessible* accessibleOf(const Element& element) { return a_.elements[element.reference() - 1]; }

  // An application's focused or main window, or its focused widget.
  AXRead applicationFocus(std::string_view attribute) {
    std::optional<std::vector<Element>> windows = children("AXWindow");
    if (!windows) return failed();
    std::optional<Element> activeWindow;
    for (const Element& window : *windows) {
      if (hasState(accessibleOf(window), ATSPI_STATE_ACTIVE)) {
        activeWindow = window;
        break;
      }
    }
    if (attribute == "AXMainWindow" && !activeWindow) {
      if (std::optional<Element> front = frontWindowOnScreen(*windows)) return AXRead{kAXErrorSuccess, *front};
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
      if (AtspiAccessible* focused = firstFocusedBelow(accessibleOf(window)))
        return AXRead{kAXErrorSuccess, a_.adopt(focused)};
    }
    for (const Element& window : searched) {
      if (AtspiAccessible* focused = focusedBehindSockets(accessibleOf(window)))
        return AXRead{kAXErrorSuccess, a_.adopt(focused)};
    }
    return AXRead{kAXErrorNoValue, {}};
  }

  // An application behind another keeps a main window: its front one on screen.
  std::optional<Element> frontWindowOnScreen(const std::vector<Element>& windows) {
    const std::optional<ProcessId> pid = a_.pidOf(accessible_);
    const std::optional<std::vector<ClientWindow>> clients = desktop_.windows_->clientWindows();
    for (const ClientWindow& client : clients ? *clients : std::vector<ClientWindow>{}) {
      if (!pid || client.pid != *pid || !client.viewable || client.hidden || !client.title) continue;
      for (const Element& window : windows) {
        if (takeString(atspi_accessible_get_name(accessibleOf(window), nullptr)) == *client.title) return window;
      }
    }
    return std::nullopt;
  }

  // The toolkit's search does not enter a process embedded behind a socket (a web view's
  // page, drawn by WebKitGTK's web process): the sockets of the window's own process are
  // found by a walk of its elements that may be shown, and each embedded root searched in
  // its process. The focused element found, owned by the caller; none when none is.
  AtspiAccessible* focusedBehindSockets(AtspiAccessible* root) {
    const std::string ownBus = busNameOf(root);
    std::deque<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(root))};
    AtspiAccessible* focused = nullptr;
    for (int visited = 0; !queue.empty() && focused == nullptr && visited < kSocketSearchNodes; ++visited) {
      GObjectRef<AtspiAccessible> node(queue.front());
      queue.pop_front();
      GErrorHolder countError;
      const gint count = atspi_accessible_get_child_count(node.get(), countError.out());
      for (gint i = 0; i < count && focused == nullptr; ++i) {
        GErrorHolder childError;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node.get(), i, childError.out());
        if (childError || child == nullptr) {
          if (child != nullptr) g_object_unref(child);
          continue;
        }
        if (busNameOf(child) != ownBus) {
          a_.noteEmbedding(node.get(), child);
          focused = deepestFocusedBelow(child);
          g_object_unref(child);
        } else if (!saysHidden(child)) {
          queue.push_back(child);
        } else {
          g_object_unref(child);
        }
      }
    }
    for (AtspiAccessible* left : queue) g_object_unref(left);
    return focused;
  }

  X11Desktop& desktop_;
  Accessibility& a_;
  AtspiAccessible* const accessible_;
  GErrorHolder error_;
};

AXRead X11Desktop::readAttribute(const Resolved& resolved, std::string_view attribute) {
  return AttributeReading(*this, resolved.accessible).read(attribute);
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
    const gint count =
        accessibility_->childCountOf(resolved.accessible, clock_.monotonicNow(), error);
    if (error) {
      return AXCount{failedCall(error, resolved.accessible, accessibility_->hungUntil,
                                clock_.monotonicNow()),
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
    const gint count =
        accessibility_->childCountOf(resolved.accessible, clock_.monotonicNow(), error);
    if (error) {
      return AXRead{failedCall(error, resolved.accessible, accessibility_->hungUntil,
                               clock_.monotonicNow()),
                    {}};
    }
    const std::int64_t end = std::min<std::int64_t>(count, index + maxValues);
    auto read = [&] {
      std::vector<Element> slice;
      for (std::int64_t i = index; i < end; ++i) {
        GErrorHolder childError;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(
            resolved.accessible, static_cast<gint>(i), childError.out());
        if (childError || child == nullptr) {
          if (child != nullptr) g_object_unref(child);
          continue;
        }
        accessibility_->noteEmbedding(resolved.accessible, child);
        slice.push_back(accessibility_->adopt(child));
      }
      return slice;
    };
    std::vector<Element> slice = read();
    // A window that gave none of its children may give them once asked as a screen reader asks.
    if (slice.empty() && end > index && wakeWindowContents(resolved.accessible)) slice = read();
    // A walk reads these next.
    accessibility_->readAheadOf(slice, clock_);
    markInsideUndrawn(resolved.accessible, slice);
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
  const BatchAnswer* ahead = accessibility_->readAheadFor(accessible, clock_.monotonicNow());
  // Chromium and Electron answer the batch's GetActions with empty names and give each name
  // only to GetName: such an element is asked one action at a time.
  const bool aheadNamed =
      ahead != nullptr && ahead->actionNames &&
      std::none_of(ahead->actionNames->begin(), ahead->actionNames->end(),
                   [](const std::string& name) { return name.empty(); });
  if (aheadNamed) {
    for (const std::string& name : *ahead->actionNames) {
      if (std::optional<std::string> mapped = mapActionName(name, place)) add(std::move(*mapped));
    }
  } else if (implements(accessible, "Action")) {
    GErrorHolder error;
    const gint count = atspi_action_get_n_actions(ATSPI_ACTION(accessible), error.out());
    if (error) {
      return AXActionNames{failedCall(error, accessible, accessibility_->hungUntil,
                                      clock_.monotonicNow()),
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
    // Down through the deepest child at the point; a few dozen levels at most. Where the
    // toolkit answers nothing (a socket knows nothing of what its plug's process draws), the
    // child there is taken, into an embedded process as a walk of the tree goes.
    AtspiAccessible* current = window;
    for (int depth = 0; depth < 64 && implements(current, "Component"); ++depth) {
      GErrorHolder childError;
      AtspiAccessible* child = atspi_component_get_accessible_at_point(
          ATSPI_COMPONENT(current), x, y, ATSPI_COORD_TYPE_SCREEN, childError.out());
      if (childError || child == nullptr || child == current) {
        if (child != nullptr) g_object_unref(child);
        child = accessibility_->childAt(current, x, y);
        if (child == nullptr) break;
      }
      g_object_unref(current);
      current = child;
    }
    return AXRead{kAXErrorSuccess, accessibility_->adopt(current)};
  }
  return AXRead{kAXErrorNoValue, {}};
}

}  // namespace orvanel::platform::x11
