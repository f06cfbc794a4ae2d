// The accessibility calls of the X11 desktop that act: actions, attribute writes and
// whether an attribute may be written, over AT-SPI.
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "base/unicode_text.h"

namespace orvanel::platform::x11 {

AXError X11Desktop::performAction(const Element& element, std::string_view action) {
  accessibility_->forgetReadAhead();
  endFocusBurst();  // what it does may move the focus
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return resolved.error;
  if (resolved.accessible == nullptr) return kAXErrorIllegalArgument;
  AtspiAccessible* accessible = resolved.accessible;
  GErrorHolder error;
  auto failed = [&]() {
    return failedCall(error, accessible, accessibility_->hungUntil, clock_.monotonicNow());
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
    return window && activateWindow(*pid, *window) ? kAXErrorSuccess : kAXErrorCannotComplete;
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

namespace {
// Whether a text written into the element is typed in: a page's field (Chromium's,
// WebKitGTK's) offers its text and its focus but no EditableText.
bool typedInto(AtspiAccessible* accessible) {
  return !implements(accessible, "EditableText") && implements(accessible, "Text") &&
         implements(accessible, "Component");
}
}  // namespace

bool X11Desktop::activateWindow(ProcessId pid, std::uint64_t window) {
  if (!windows_->activate(window)) return false;
  // Another window of the process may have been the active one: this one is waited for.
  const MonotonicTime until = clock_.monotonicNow() + kWindowManager;
  while (windows_->activeWindow() != window) {
    if (clock_.monotonicNow() >= until) return false;
    clock_.sleepFor(kWindowManagerPoll);
  }
  return awaitActive(pid, window);
}

AXSettable X11Desktop::attributeSettable(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXSettable{resolved.error, false};
  if (resolved.accessible == nullptr) return AXSettable{kAXErrorSuccess, false};
  AtspiAccessible* accessible = resolved.accessible;
  bool settable = false;
  if (attribute == "AXValue") {
    settable = (hasState(accessible, ATSPI_STATE_EDITABLE) &&
                (implements(accessible, "EditableText") || typedInto(accessible))) ||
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
constexpr Duration kChooserTakesName = std::chrono::seconds(2);
constexpr Duration kChooserPoll = std::chrono::milliseconds(10);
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
  const MonotonicTime until = clock.monotonicNow() + kChooserTakesName;
  while (true) {
    // The button's state comes from the cache, which the toolkit's events keep current.
    takeIn();
    if (hasState(button.get(), ATSPI_STATE_SENSITIVE)) return;
    if (clock.monotonicNow() >= until) return;
    clock.sleepFor(kChooserPoll);
  }
}
}  // namespace

namespace {
// How long a field that is typed into may take to take the focus, to select its text and to
// show what was typed: a page's own process reads what the browser passes it.
constexpr Duration kTypedFieldBound = std::chrono::seconds(2);
constexpr Duration kTypedFieldPoll = std::chrono::milliseconds(10);
// The engine's key code of the key that deletes backwards.
constexpr KeyCode kDeleteBackward = 51;

bool holds(const BatchAnswer& answer, AtspiStateType state) {
  return answer.states && ((*answer.states >> state) & 1U) != 0;
}
}  // namespace

AXError X11Desktop::typeIntoField(const Resolved& field, const std::string& text) {
  AtspiAccessible* accessible = field.accessible;
  const std::optional<ProcessId> pid = accessibility_->pidOf(accessible);
  if (!input_ || !pid) return kAXErrorCannotComplete;
  // Its states and whole text as the toolkit holds them now: libatspi's cache may hold older
  // states, and the text is the page's, read on the bus.
  auto now = [&] {
    BatchRead read{busNameOf(accessible), pathOf(accessible)};
    read.text = true;
    read.states = true;
    read.connection = Accessibility::connectionOf(accessible);
    BatchAnswer answer = readInOneBatch(atspi_get_a11y_bus(), {read}, kBusTimeoutMs).front();
    if (answer.states) accessibility_->keepStates(accessible, *answer.states);
    return answer;
  };
  const BatchAnswer before = now();
  if (before.timedOut) return kAXErrorCannotComplete;
  if (!holds(before, ATSPI_STATE_EDITABLE)) return kAXErrorAttributeUnsupported;
  // A tab or a return would move the focus or send the form: only a field of several lines
  // takes a line break, and no field another control character.
  const bool lines = holds(before, ATSPI_STATE_MULTI_LINE);
  if (std::any_of(text.begin(), text.end(), [&](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && !(c == '\n' && lines)) || c == 0x7f;
      })) {
    return kAXErrorIllegalArgument;
  }
  // Keys go to the window holding the focus: the field's own window, else the process's front
  // one, is made the active one.
  std::optional<std::uint64_t> window;
  if (const AXRead holder = readAttribute(field, "AXWindow");
      const Element* top = std::get_if<Element>(&holder.value)) {
    window = clientWindowFor(
        *pid, takeString(atspi_accessible_get_name(accessibility_->elements[top->reference() - 1], nullptr)));
  }
  const bool active = window ? windows_->activeWindow() == window || activateWindow(*pid, *window)
                             : focusProcess(*pid);
  if (!active) return kAXErrorCannotComplete;
  GErrorHolder error;
  atspi_component_grab_focus(ATSPI_COMPONENT(accessible), error.out());
  if (error) return failedCall(error, accessible, accessibility_->hungUntil, clock_.monotonicNow());
  // Bounded waits for the page, which takes the focus and the selection after the browser.
  const MonotonicTime until = clock_.monotonicNow() + kTypedFieldBound;
  auto awaited = [&](const std::function<bool()>& done) {
    while (!done()) {
      if (clock_.monotonicNow() >= until) return false;
      clock_.sleepFor(kTypedFieldPoll);
      takeIn();
    }
    return true;
  };
  if (!awaited([&] { return holds(now(), ATSPI_STATE_FOCUSED); })) return kAXErrorCannotComplete;
  AtspiText* held = ATSPI_TEXT(accessible);
  const gint count = atspi_text_get_character_count(held, error.out());
  if (error) return failedCall(error, accessible, accessibility_->hungUntil, clock_.monotonicNow());
  if (count > 0) {
    const gint selections = atspi_text_get_n_selections(held, error.out());
    if (!error) {
      if (selections > 0) {
        (void)atspi_text_set_selection(held, 0, 0, count, error.out());
      } else {
        (void)atspi_text_add_selection(held, 0, count, error.out());
      }
    }
    if (error) return failedCall(error, accessible, accessibility_->hungUntil, clock_.monotonicNow());
    const bool whole = awaited([&] {
      GErrorHolder rangeError;
      AtspiRange* range = atspi_text_get_selection(held, 0, rangeError.out());
      const bool all = range != nullptr && range->start_offset == 0 && range->end_offset == count;
      g_free(range);
      return all;
    });
    if (!whole) return kAXErrorCannotComplete;
  }
  // What is typed replaces the selection. Each character goes out only while the field's
  // window is the active one and no other client holds the keyboard (a prompt that grabbed
  // it mid-way takes no more of the text).
  endFocusBurst();
  auto keysReachField = [&] {
    if (window && windows_->activeWindow() != window) return false;
    return !keyboardHeldElsewhere(*pid, Element()).has_value();
  };
  bool typed = true;
  if (!text.empty()) {
    const std::u16string units = utf16Units(text);
    for (std::size_t at = 0; at < units.size() && typed;) {
      const bool pair = units[at] >= 0xd800 && units[at] <= 0xdbff && at + 1 < units.size();
      const std::size_t length = pair ? 2 : 1;
      if (!keysReachField()) {
        endFocusBurst();
        accessibility_->forgetReadAhead();
        return kAXErrorCannotComplete;
      }
      typed = input_->type(std::u16string_view(units).substr(at, length));
      // The next character's check may reuse this one's while the X server reports nothing.
      burst_->lastKeyAt = clock_.monotonicNow();
      at += length;
    }
  } else if (count > 0) {
    if (!keysReachField()) {
      endFocusBurst();
      return kAXErrorCannotComplete;
    }
    typed = input_->key(kDeleteBackward, 0, true) && input_->key(kDeleteBackward, 0, false);
  }
  endFocusBurst();
  accessibility_->forgetReadAhead();
  if (!typed) return kAXErrorCannotComplete;
  // Whoever reads the value back at once finds what the page made of the keys.
  (void)awaited([&] {
    const BatchAnswer after = now();
    return after.timedOut || after.text.value_or("") == text;
  });
  return kAXErrorSuccess;
}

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
    if (error) return failedCall(error, accessible, accessibility_->hungUntil, clock_.monotonicNow());
    return done ? kAXErrorSuccess : kAXErrorCannotComplete;
  };
  if (attribute == "AXValue") {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (!hasState(accessible, ATSPI_STATE_EDITABLE)) return kAXErrorAttributeUnsupported;
      if (typedInto(accessible)) return typeIntoField(resolved, *text);
      if (!implements(accessible, "EditableText")) return kAXErrorAttributeUnsupported;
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
    const MonotonicTime until = clock_.monotonicNow() + kWindowManager;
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
      if (clock_.monotonicNow() >= until) return kAXErrorCannotComplete;
      clock_.sleepFor(kWindowManagerPoll);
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

}  // namespace orvanel::platform::x11
