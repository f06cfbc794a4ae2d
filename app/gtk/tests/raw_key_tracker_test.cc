/*
 * Plays short runs of key presses and releases through a fresh tracker and checks how the last
 * press is described: whether a modifier was held and whether the press is a repeat. The tracker
 * is handed no modifier state, so both answers rest on the order of the events and on the repeat
 * flag.
 */
#include "app/gtk/raw_key_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::app::gtk {
namespace {

constexpr int kEscapeKey = 9;
constexpr int kShiftKey = 50;
constexpr int kSuperKey = 133;
constexpr int kLetterKey = 38;

struct RawEvent {
  int keycode;
  bool down;
  bool flaggedRepeat = false;
};

// The tracker takes a role beside each pressed keycode, so what a code means is decided here.
RawKeyRole roleOf(int keycode) {
  if (keycode == kEscapeKey) return RawKeyRole::kEscape;
  if (keycode == kShiftKey || keycode == kSuperKey) return RawKeyRole::kModifier;
  return RawKeyRole::kOther;
}

TEST(RawKeyTracker, ReadsModifiersAndRepeatsFromTheEventsInArrivalOrder) {
  struct Case {
    std::string name;
    std::vector<RawEvent> events;  // the last one is the press under test
    bool anyModifier;
    bool repeat;
  };
  // Held keys have to be known one by one: after shift down, super down and shift up, super is
  // still held and Escape counts as modified. A release also ends the repeat state, so down, up,
  // down is a new press.
  const std::vector<Case> cases = {
      {"plain press", {{kEscapeKey, true}}, false, false},
      {"shift held", {{kShiftKey, true}, {kEscapeKey, true}}, true, false},
      {"super held", {{kSuperKey, true}, {kEscapeKey, true}}, true, false},
      {"shift already released", {{kShiftKey, true}, {kShiftKey, false}, {kEscapeKey, true}}, false, false},
      {"one of two modifiers released",
       {{kShiftKey, true}, {kSuperKey, true}, {kShiftKey, false}, {kEscapeKey, true}},
       true,
       false},
      {"another key held is no modifier", {{kLetterKey, true}, {kEscapeKey, true}}, false, false},
      {"flagged by the server", {{kEscapeKey, true, true}}, false, true},
      {"pressed again while down", {{kEscapeKey, true}, {kEscapeKey, true}}, false, true},
      {"pressed again after release", {{kEscapeKey, true}, {kEscapeKey, false}, {kEscapeKey, true}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawKeyTracker tracker;
    ports::KeyPress last;
    for (const RawEvent& event : c.events) {
      if (event.down) {
        last = tracker.press(event.keycode, roleOf(event.keycode), event.flaggedRepeat);
      } else {
        tracker.release(event.keycode);
      }
    }
    EXPECT_TRUE(last.isEscape);
    EXPECT_EQ(last.anyModifier, c.anyModifier);
    EXPECT_EQ(last.repeat, c.repeat);
    EXPECT_EQ(last.window, ports::KeyPress::Window::kNone);
  }
}

}  // namespace
}  // namespace orvanel::app::gtk
