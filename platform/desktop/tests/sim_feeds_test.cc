// The simulated desktop's listening calls: the user's input from the timeline, the
// "disabled by the system" notice, activation notices and the screen stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "base/unicode_text.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

// Builds a desktop from scene text. A scene that does not parse is recorded as a failure and
// replaced by the empty scene "{}", so the caller still gets a usable desktop and the test goes on
// to its own checks. EXPECT is used because gtest's ASSERT macros return from the function and
// need it to return void.
std::unique_ptr<SimDesktop> feedsDesktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = parseScene("{}", "/s.json");
  return std::make_unique<SimDesktop>(std::move(model).value());
}

// Nanoseconds in a millisecond. pump() takes nanoseconds while the scenes give at_ms, so pump(250
// * kMs) moves the clock by 250,000,000 ns and runs the entries at 100 and 200 ms.
constexpr std::uint64_t kMs = 1'000'000;

// Two applications; the user clicks, types and switches between them.
const char* kUserScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 40, "height": 20}, "scale": 2}],
  "pointer": {"x": 1, "y": 1},
  "apps": [
   {"pid": 812, "name": "Editor", "frontmost": true, "focused_element": "field",
    "children": [
     {"id": "field", "role": "AXTextField", "value": "", "frame": {"x": 0, "y": 0, "width": 20, "height": 10}},
     {"id": "save", "role": "AXButton", "frame": {"x": 20, "y": 0, "width": 20, "height": 10},
      "on": {"click": [{"set": {"element": "save", "attribute": "AXTitle", "value": "Saved"}}],
             "right_click": [{"set": {"element": "save", "attribute": "AXTitle", "value": "Menu"}}]}}]},
   {"pid": 900, "name": "Mail"}],
  "timeline": [
   {"at_ms": 100, "effects": [{"user_click": {"x": 30, "y": 5}}]},
   {"at_ms": 200, "effects": [{"user_type": "hA"}, {"user_key": {"key_code": 51, "flags": 0, "text": ""}},
                              {"user_chord": "cmd+s"}, {"user_chord": "cmd+left"}]},
   {"at_ms": 300, "effects": [{"tap_disabled": true}, {"user_type": "x"}]},
   {"at_ms": 400, "effects": [{"frontmost": 900}, {"frontmost": 900}]},
   {"at_ms": 500, "effects": [{"user_click": {"x": 30, "y": 5, "button": "right"}}]}]
})";

// Turns a press into one line of text, so that whole sequences can be compared in a single check.
// Whatever is not a button press is written as a key. Coordinates lose their fraction: a left
// click at (30, 5) gives "button 0 at 30,5".
std::string described(const UserInput& input) {
  if (input.kind == UserInput::Kind::kButtonDown) {
    return "button " + std::to_string(input.button) + " at " + std::to_string(int(input.location.x)) +
           "," + std::to_string(int(input.location.y));
  }
  return "key " + std::to_string(input.keyCode) + " flags " + std::to_string(input.flags) +
         " text \"" + utf8FromUnits(input.text) + "\"";
}

// Reads an attribute as text. The read's error is not looked at; whatever does not hold a string
// comes back as "<not text>", which is how the tests recognise a title that has not been set yet.
std::string textOf(SimDesktop& desktop, const std::string& id, const char* attribute) {
  const AXRead read = desktop.copyAttributeValue(desktop.elementForId(id), attribute);
  const std::string* text = std::get_if<std::string>(&read.value);
  return text != nullptr ? *text : "<not text>";
}

// Walks kUserScene in four pumps that stop between its entries, at 250, 350, 550 and 1550 ms, so
// each stage of the monitor's life (running, disabled, enabled again, stopped) is checked apart.
// The handlers hold references to heard and disabled, which are declared before the monitor and so
// outlive it.
TEST(SimFeeds, TheMonitorHearsTheUsersPressesBeforeTheirNaturalEffects) {
  auto desktop = feedsDesktopFrom(kUserScene);
  std::vector<std::string> heard;
  int disabled = 0;
  std::unique_ptr<InputMonitor> monitor;
  monitor = desktop->startInputMonitor(InputMonitorHandlers{
      [&](const UserInput& input) {
        // The click's reaction has not run yet when the press is heard.
        if (input.kind == UserInput::Kind::kButtonDown) {
          // The left click at 100 ms finds no title yet. The right click at 500 ms finds "Saved",
          // left by the earlier click, and not the "Menu" that its own reaction is about to set.
          EXPECT_EQ(textOf(*desktop, "save", "AXTitle"), input.button == kLeftButton ? "<not text>" : "Saved");
        }
        heard.push_back(described(input));
      },
      [&] { ++disabled; }});
  ASSERT_TRUE(monitor);

  desktop->pump(250 * kMs);
  // Typed text is split into one press per character: "hA" becomes key 4 without flags and key 0
  // with flags 131072. Both chords carry flags 1048576; cmd+s still has the text "s", while
  // cmd+left has none.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "button 0 at 30,5", "key 4 flags 0 text \"h\"",
                       "key 0 flags 131072 text \"A\"", "key 51 flags 0 text \"\"",
                       "key 1 flags 1048576 text \"s\"", "key 123 flags 1048576 text \"\""}));
  EXPECT_EQ(textOf(*desktop, "save", "AXTitle"), "Saved");
  ASSERT_TRUE(desktop->pointerLocation());
  // The click moved the pointer from its starting x of 1 to 30. The ASSERT before this line keeps
  // an empty optional from being dereferenced.
  EXPECT_EQ(desktop->pointerLocation()->x, 30);
  // Typed text reaches the frontmost application's focused field.
  EXPECT_EQ(textOf(*desktop, "field", "AXValue"), "hAs");

  // Emptied so that the next checks see just what arrives after the 250 ms mark.
  heard.clear();
  desktop->pump(100 * kMs);
  // At 300 ms the scene disables the monitor and then types "x", in that order within one entry.
  // The notice therefore comes once and the "x" goes unheard.
  EXPECT_EQ(disabled, 1);
  EXPECT_TRUE(heard.empty()) << "a disabled monitor hears nothing";
  // The input still reached the application: the monitor only listens.
  EXPECT_EQ(textOf(*desktop, "field", "AXValue"), "hAsx");

  // Must come before the clock reaches 500 ms, or the right click there would be missed like the
  // "x" was. Input that passed while the monitor was disabled is not delivered afterwards: the
  // next check finds the right click and nothing else.
  monitor->reenable();
  desktop->pump(200 * kMs);
  EXPECT_EQ(heard, (std::vector<std::string>{"button 1 at 30,5"}));
  EXPECT_EQ(textOf(*desktop, "save", "AXTitle"), "Menu");

  monitor->stop();
  desktop->pump(1000 * kMs);
  EXPECT_EQ(heard.size(), 1u);
}

// Each press carries its virtual time and the window it went to: a click the window of the
// element under its point, a key the frontmost application's focused window. Monitors that
// listen and monitors that are pumped hear the same presses in the same order.
TEST(SimFeeds, EachPressCarriesItsTimeAndItsWindowToEveryKindOfMonitor) {
  // The first click lands on the button "send", so its window has to be found through the parent
  // "inbox". That click does not bring Mail to the front: the chord at 150 ms still goes to
  // Editor's "Doc 1". The point (300, 300) lies on no element and so has no window.
  auto desktop = feedsDesktopFrom(R"({
    "apps": [
     {"pid": 812, "name": "Editor", "frontmost": true, "focused_window": "doc",
      "children": [{"id": "doc", "role": "AXWindow", "title": "Doc 1",
                    "frame": {"x": 0, "y": 0, "width": 40, "height": 20}}]},
     {"pid": 900, "name": "Mail",
      "children": [{"id": "inbox", "role": "AXWindow", "title": "Inbox",
                    "frame": {"x": 100, "y": 0, "width": 40, "height": 20},
                    "children": [{"id": "send", "role": "AXButton",
                                  "frame": {"x": 105, "y": 5, "width": 10, "height": 10}}]}]}],
    "timeline": [
     {"at_ms": 100, "effects": [{"user_click": {"x": 108, "y": 8}}]},
     {"at_ms": 150, "effects": [{"user_chord": "cmd+s"}]},
     {"at_ms": 200, "effects": [{"user_click": {"x": 300, "y": 300}}]}]
  })");
  std::vector<UserInput> listened;
  std::vector<UserInput> pumped;
  // This monitor asks for kListener delivery and the second one takes the default. Neither passes
  // a handler for the disabled notice.
  InputMonitorHandlers listening{[&](const UserInput& input) { listened.push_back(input); }, nullptr,
                                 InputMonitorHandlers::Delivery::kListener};
  auto first = desktop->startInputMonitor(listening);
  auto second = desktop->startInputMonitor(
      InputMonitorHandlers{[&](const UserInput& input) { pumped.push_back(input); }, nullptr});
  ASSERT_TRUE(first && second);
  desktop->pump(250 * kMs);
  // Called before listened is read, so that the listener has received the presses of the last
  // pump. The pumped monitor needs no such step: its presses are in by the time pump() returns.
  first->catchUp();
  ASSERT_EQ(listened.size(), 3u);
  ASSERT_EQ(pumped.size(), 3u);
  const std::optional<InputWindow> windows[] = {InputWindow{900, "Inbox"}, InputWindow{812, "Doc 1"},
                                                std::nullopt};
  const std::uint32_t times[] = {100, 150, 200};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listened[i].window, windows[i]);
    // Times are compared as distances from the first press, so the test assumes nothing about
    // where timeMs starts counting. For the chord the expected distance is 150 - 100 = 50.
    EXPECT_EQ(listened[i].timeMs - listened[0].timeMs, times[i] - times[0]);
    EXPECT_EQ(described(pumped[i]), described(listened[i]));
    EXPECT_EQ(pumped[i].window, listened[i].window);
  }
}

// Effects wrapped in "user" are a different channel from user_click, user_type and the like. The
// test runs one of each sort and checks that none reaches the monitor, moves the pointer to the
// wrapped position or writes to the event log.
TEST(SimFeeds, UserEffectsAreForTheAppsListenerAlone) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folders.
  const std::string folder = ::testing::TempDir() + "sim_feeds_user_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string logPath = folder + "/events.jsonl";
  Result<SceneModel> model = parseScene(R"({"timeline": [{"at_ms": 10, "effects": [
      {"user": {"key_down": "right_cmd"}}, {"user": {"button_down": "left", "x": 1, "y": 1}},
      {"user": {"move": {"x": 9, "y": 9}}}, {"user": {"scroll": 1}}, {"user": {"tap_disabled": true}}]}]})",
                                        "/s.json");
  ASSERT_TRUE(model.ok()) << model.error();
  auto desktop = SimDesktop::create(std::move(model).value(), logPath);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  int heard = 0;
  int disabled = 0;
  auto monitor = desktop.value()->startInputMonitor(
      InputMonitorHandlers{[&](const UserInput&) { ++heard; }, [&] { ++disabled; }});
  desktop.value()->pump(100 * kMs);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(disabled, 0);
  // Accepts a desktop without a pointer position as well as one whose pointer is elsewhere; what
  // it rules out is that the wrapped move to x 9 took effect.
  EXPECT_FALSE(desktop.value()->pointerLocation() && desktop.value()->pointerLocation()->x == 9);
  // This overload of file_size throws when the file is missing, so the check also needs the log to
  // have been created, though empty.
  EXPECT_EQ(std::filesystem::file_size(logPath), 0u);
  std::filesystem::remove_all(folder);
}

TEST(SimFeeds, TheTeachingSceneShowsAClickATypedWordAChordAndASwitch) {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  // Stops the test here when the variable is unset, since building a std::string from a null
  // pointer is undefined behaviour.
  ASSERT_NE(source, nullptr);
  Result<SceneModel> model = loadScene(std::string(source) + "/tests/fixtures/desktop/teach.json");
  ASSERT_TRUE(model.ok()) << model.error();
  SimDesktop desktop(std::move(model).value());
  std::string typed;
  std::vector<std::string> presses;
  std::vector<std::string> switches;
  auto monitor = desktop.startInputMonitor(InputMonitorHandlers{[&](const UserInput& input) {
    // Sorts the presses in two: plain characters are joined into typed, while clicks, keys with
    // flags and keys without text are listed in presses. That is why key 51 and cmd+s appear there
    // and not in the word.
    if (input.kind == UserInput::Kind::kKeyDown && input.flags == 0 && !input.text.empty()) {
      typed += utf8FromUnits(input.text);
    } else {
      presses.push_back(described(input));
    }
  }, nullptr});
  auto activations = desktop.observeActivations(
      [&](const std::optional<std::string>& name) { switches.push_back(name.value_or("<none>")); });
  // Typing goes where the system-wide element says the focus is (Editor's field, until the
  // switch to Mail).
  const AXRead focused = desktop.copyAttributeValue(desktop.systemWideElement(), "AXFocusedUIElement");
  ASSERT_EQ(focused.error, kAXErrorSuccess);
  ASSERT_TRUE(std::holds_alternative<Element>(focused.value));
  EXPECT_EQ(std::get<Element>(focused.value).identity(), desktop.elementForId("field").identity());
  desktop.pump(3000 * kMs);
  // The word is gathered from the presses themselves, so the delete key, which carries no text,
  // does not shorten it.
  EXPECT_EQ(typed, "helolo");
  EXPECT_EQ(presses, (std::vector<std::string>{"button 0 at 30,90", "key 51 flags 0 text \"\"",
                                               "key 1 flags 1048576 text \"s\""}));
  EXPECT_EQ(switches, (std::vector<std::string>{"Mail"}));
  // The field ends with one letter more than typed, because the text "s" of the cmd+s chord also
  // reaches it.
  EXPECT_EQ(textOf(desktop, "field", "AXValue"), "helolos") << "delete has no natural effect";
}

TEST(SimFeeds, NoMonitorStartsWithoutTheInputMonitoringPermission) {
  auto desktop = feedsDesktopFrom(R"({"permissions": {"input_monitoring": false}})");
  // The refusal is a null pointer without an error text, so a caller has to test the pointer
  // before using the monitor.
  EXPECT_EQ(desktop->startInputMonitor({}), nullptr);
}

TEST(SimFeeds, EveryChangeOfTheFrontmostApplicationIsToldOnce) {
  auto desktop = feedsDesktopFrom(kUserScene);
  std::vector<std::string> told;
  auto subscription = desktop->observeActivations(
      [&](const std::optional<std::string>& name) { told.push_back(name.value_or("<none>")); });
  // Goes past 400 ms, where the scene brings application 900 to the front twice in one entry.
  // Editor, in front from the start, is not reported either, since observers hear of changes and
  // not of the present state.
  desktop->pump(450 * kMs);
  EXPECT_EQ(told, (std::vector<std::string>{"Mail"})) << "the same application twice is no change";

  // An activation that takes effect at once is told at the next pump, not inside the call.
  ASSERT_TRUE(desktop->activateApplication(812, {}));
  EXPECT_EQ(told.size(), 1u);
  // Pumping by zero moves no time but still delivers what is waiting.
  desktop->pump(0);
  EXPECT_EQ(told, (std::vector<std::string>{"Mail", "Editor"}));

  // Dropping the subscription ends the notices: the switch to Mail that follows is made and
  // pumped, yet told keeps its two names.
  subscription.reset();
  ASSERT_TRUE(desktop->activateApplication(900, {}));
  desktop->pump(0);
  EXPECT_EQ(told.size(), 2u);
}

TEST(SceneLoader, RefusesMistakesInTheUsersInputByTheirPlace) {
  struct Case {
    const char* effect;
    const char* message;
  };
  // Messages are compared in full, so a change of wording in the loader must be made here too.
  // Limits are tried from just outside where the table allows it: "123456789" is nine UTF-16 units
  // against a limit of eight. tap_disabled takes no value but true, so even the boolean false is
  // refused.
  const Case cases[] = {
      {R"({"user_click": {"x": 1}})", "user_click.y is required"},
      {R"({"user_click": {"x": 1, "y": 2, "button": "middle"}})",
       "user_click.button must be \"left\", \"right\" or \"other\""},
      {R"({"user_scroll": {"x": 1}})", "user_scroll.y is required"},
      {R"({"user_scroll": {"x": 1, "y": "2"}})", "user_scroll.y must be a number"},
      {R"({"user_scroll": {"x": 1, "y": 2, "dy": 3}})", "user_scroll.dy is not a known key"},
      {R"({"user_scroll": [1, 2]})", "user_scroll must be an object"},
      {R"({"screen_locked": 1})", "screen_locked must be a boolean"},
      {R"({"displays_asleep": "yes"})", "displays_asleep must be a boolean"},
      {R"({"system_asleep": null})", "system_asleep must be a boolean"},
      {R"({"user_key": {"flags": 0}})", "user_key.key_code is required"},
      {R"({"user_key": {"key_code": 70000}})", "user_key.key_code is out of range"},
      {R"({"user_key": {"key_code": 1, "text": "123456789"}})",
       "user_key.text must hold at most 8 UTF-16 units"},
      {R"({"user_key": {"key_code": 1, "shift": true}})", "user_key.shift is not a known key"},
      {R"({"user_type": 5})", "user_type must be a text"},
      {R"({"user_chord": "cmd+nokey"})", "user_chord unsupported key: nokey"},
      {R"({"tap_disabled": false})", "tap_disabled must be true"},
      {R"({"stream_stop": null})", "stream_stop must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    // Puts the case in as the sole effect of the sole timeline entry, so the place in the error is
    // the same for each case: timeline[0].effects[0].
    const std::string scene =
        std::string(R"({"timeline": [{"at_ms": 0, "effects": [)") + c.effect + "]}]}";
    const Result<SceneModel> model = parseScene(scene, "/s.json");
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), std::string("scene /s.json: timeline[0].effects[0].") + c.message);
  }
  // Mistakes outside the timeline are reported by their place as well. A scale of 0 is refused,
  // whereas a display that leaves scale out gets 1, as the stream test below shows.
  const Result<SceneModel> scale =
      parseScene(R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "scale": 0}]})",
                 "/s.json");
  ASSERT_FALSE(scale.ok());
  EXPECT_EQ(scale.error(), "scene /s.json: displays[0].scale must be positive");
  const Result<SceneModel> permission =
      parseScene(R"({"permissions": {"input_monitoring": 1}})", "/s.json");
  ASSERT_FALSE(permission.ok());
  EXPECT_EQ(permission.error(), "scene /s.json: permissions.input_monitoring must be a boolean");
}

// What a stream's consumer saw, filled from the stream's thread.
struct StreamLog {
  // Guards the samples, stops and completions below, which the stream's handlers write while the
  // test's thread waits for them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ScreenSample> samples;
  std::vector<std::string> stops;
  int completions = 0;

  // The handlers keep a pointer to this log, so it must outlive the stream. The tests declare the
  // log before the stream, which makes the stream go first when the test ends.
  ScreenStreamHandlers handlers() {
    return ScreenStreamHandlers{
        [this](ScreenSample&& sample) {
          const std::lock_guard lock(mutex);
          samples.push_back(std::move(sample));
          changed.notify_all();
        },
        [this](const std::string& error) {
          const std::lock_guard lock(mutex);
          stops.push_back(error);
          changed.notify_all();
        }};
  }
  // Counts calls instead of setting a flag, so a test that stops the same stream twice can wait
  // for 1 and then for 2.
  std::function<void()> completion() {
    return [this] {
      const std::lock_guard lock(mutex);
      ++completions;
      changed.notify_all();
    };
  }
  // Waits (bounded, so a fault fails instead of hanging) until the condition holds.
  bool awaitThat(const std::function<bool()>& condition) {
    // The condition is evaluated with the mutex held, so it may read the log's fields directly but
    // must not lock the mutex itself, which is not recursive. On a timeout wait_for returns the
    // condition's last value, false if it still does not hold.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), condition);
  }
};

const char* kStreamScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 40, "height": 20}, "scale": 2},
               {"bounds": {"x": 40, "y": 0, "width": 10, "height": 10}}],
  "pointer": {"x": 20, "y": 10},
  "framebuffer": {"background": "#336699"},
  "timeline": [{"at_ms": 1100, "effects": [{"stream_stop": "the display went away"}]}]
})";

TEST(SimFeeds, AStreamDrawsTheDisplayEveryIntervalOfTheDesktopsClockUntilItStopsByItself) {
  auto desktop = feedsDesktopFrom(kStreamScene);
  EXPECT_TRUE(desktop->screenStreamPreflight());
  const std::vector<StreamDisplay> displays = desktop->streamDisplays();
  ASSERT_EQ(displays.size(), 2u);
  // Ids are counted from 1 in the order of the scene, and these are the numbers that
  // settings.display takes.
  EXPECT_EQ(displays[0].id, 1u);
  EXPECT_EQ(displays[0].scale, 2.0);
  EXPECT_EQ(displays[1].scale, 1.0);

  StreamLog log;
  // No interval is set here, so the default applies, which the expected times below put at 200 ms.
  // The size of 80 by 40 is the 40 by 20 display at its scale of 2.
  ScreenStreamSettings settings;
  settings.display = 1;
  settings.width = 80;
  settings.height = 40;
  Result<std::unique_ptr<ScreenStream>> stream = desktop->openScreenStream(settings, log.handlers());
  ASSERT_TRUE(stream.ok()) << stream.error();
  // Samples carry their presentation time in integer nanoseconds.
  const auto opened = static_cast<std::uint64_t>(desktop->clock().monotonicNow().count());

  desktop->pump(2000 * kMs);
  // Samples and the stop arrive on the stream's thread, so the end of pump() does not mean that
  // they are in the log. The stop comes last, and once it is seen the number of samples is final.
  ASSERT_TRUE(log.awaitThat([&] { return !log.stops.empty(); }));
  const std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.stops, (std::vector<std::string>{"the display went away"}));
  // At 0, 200, … 1000 ms; the stop at 1100 ms ends it.
  ASSERT_EQ(log.samples.size(), 6u);
  for (std::size_t i = 0; i < log.samples.size(); ++i) {
    const ScreenSample& sample = log.samples[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(sample.presentationNs, opened + i * 200 * kMs);
    EXPECT_TRUE(sample.complete);
    ASSERT_EQ(sample.width, 80);
    ASSERT_EQ(sample.height, 40);
    // Rows follow each other without padding, four bytes per pixel: 80 * 40 * 4 = 12,800 bytes.
    // The index arithmetic for the pointer's pixel below relies on this.
    ASSERT_EQ(sample.bgra.size(), 80u * 40 * 4);
    // A corner far from the pointer shows the background in B, G, R, A order.
    EXPECT_EQ(std::vector<int>(sample.bgra.begin(), sample.bgra.begin() + 4),
              (std::vector<int>{0x99, 0x66, 0x33, 255}));
  }
  // The pointer's arrow sits at its place, scaled to the stream's size.
  const std::uint8_t* tip = &log.samples[0].bgra[(20 * 80 + 40) * 4];
  // The pointer at (20, 10) falls on pixel (40, 20) of the stream, which begins at byte (20 * 80 +
  // 40) * 4 = 6560. Just the three colour bytes are compared, as alpha would not tell the arrow
  // from the background.
  EXPECT_NE(std::vector<int>(tip, tip + 3), (std::vector<int>{0x99, 0x66, 0x33}));
}

// The desktop's stream source, used from a thread of its own while the clock goes on: it
// lists the desktop's displays and its streams draw as the desktop's own do.
TEST(SimFeeds, TheStreamSourceListsAndOpensTheDesktopsStreamsFromAnyThread) {
  auto desktop = feedsDesktopFrom(kStreamScene);
  const std::shared_ptr<ScreenStreamSource> source = desktop->screenStreamSource();
  ASSERT_NE(source, nullptr);
  StreamLog log;
  std::vector<StreamDisplay> listed;
  // Starts as an error, so that the later check fails unless the thread really stored a stream.
  Result<std::unique_ptr<ScreenStream>> stream = Error{"not opened"};
  // The thread writes listed and stream without a lock. That is sound because the test reads them
  // after join(), which orders those writes before the reads.
  std::thread opener([&] {
    listed = source->displays();
    ScreenStreamSettings settings;
    settings.display = 2;
    settings.width = 10;
    settings.height = 10;
    stream = source->open(settings, log.handlers());
  });
  desktop->pump(0);
  opener.join();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, desktop->streamDisplays()[0].id);
  EXPECT_EQ(listed[1].bounds.width, 10);
  ASSERT_TRUE(stream.ok()) << stream.error();
  // The thread may have opened the stream before or after the first pump, so this one makes sure
  // that the first sample is produced. The clock stands still throughout, so exactly one sample is
  // due in either case.
  desktop->pump(0);
  ASSERT_TRUE(log.awaitThat([&] { return log.samples.size() == 1; }));
  EXPECT_EQ(log.samples[0].width, 10);
  stream.value().reset();
  ScreenStreamSettings unknown;
  unknown.display = 9;
  unknown.width = 4;
  unknown.height = 4;
  // A display that does not exist is refused when the stream is opened, with the asked id in the
  // error, and not later through the handlers.
  const Result<std::unique_ptr<ScreenStream>> refused = source->open(unknown, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no display 9");
}

TEST(SimFeeds, StoppingAStreamRunsItsCompletionAndEndsItsSamples) {
  auto desktop = feedsDesktopFrom(kStreamScene);
  StreamLog log;
  ScreenStreamSettings settings;
  settings.display = 2;
  settings.width = 10;
  settings.height = 10;
  Result<std::unique_ptr<ScreenStream>> stream = desktop->openScreenStream(settings, log.handlers());
  ASSERT_TRUE(stream.ok()) << stream.error();
  desktop->pump(0);
  ASSERT_TRUE(log.awaitThat([&] { return log.samples.size() == 1; }));
  // stop() reports its end through the completion, which may run on another thread, so the test
  // waits for it before moving the clock on.
  stream.value()->stop(log.completion());
  ASSERT_TRUE(log.awaitThat([&] { return log.completions == 1; }));
  // Without the stop, this would bring five more samples, from 200 to 1000 ms, and the scene's own
  // stream_stop at 1100 ms. The checks at the end show that neither reaches the log.
  desktop->pump(2000 * kMs);
  // A second stop only runs its completion.
  stream.value()->stop(log.completion());
  ASSERT_TRUE(log.awaitThat([&] { return log.completions == 2; }));
  stream.value().reset();
  EXPECT_EQ(log.samples.size(), 1u);
  // A stop that the caller asked for is answered by the completion alone; the handler for stops is
  // for streams that end by themselves.
  EXPECT_TRUE(log.stops.empty());
}

// The screen changes while the first sample's draw is held on the stream's thread.
const char* kHeldDrawScene = R"({
  "displays": [{"bounds": {"x": 0, "y": 0, "width": 40, "height": 20}}],
  "pointer": {"x": 39, "y": 19},
  "framebuffer": {"background": "#336699"},
  "apps": [{"pid": 812, "name": "Editor", "frontmost": true}, {"pid": 900, "name": "Mail"}],
  "timeline": [
   {"at_ms": 300, "effects": [{"frontmost": 900},
                              {"draw": {"x": 0, "y": 0, "width": 40, "height": 20, "color": "#ff0000"}}]},
   {"at_ms": 600, "effects": [{"frontmost": 812}]}]
})";

// Holds the stream's first draw at a gate while the test's thread advances the clock by 700 ms.
// This shows that pump() does not wait for drawing, that samples beyond the queue's depth are
// dropped, and that a late draw still shows the screen as it was when the sample fell due.
TEST(SimFeeds, AdvancingTheClockNeverWaitsForAStreamsDrawAndEachSampleShowsItsOwnTime) {
  auto desktop = feedsDesktopFrom(kHeldDrawScene);
  const std::thread::id advancing = std::this_thread::get_id();
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool held = false;
  bool released = false;
  int drawsOnTheAdvancingThread = 0;
  desktop->setStreamDrawHook([&] {
    std::unique_lock lock(gateMutex);
    // A draw on the thread that advances the clock is counted and let through. Were it to wait
    // here, it would block the very thread that opens the gate and sit out the whole timeout.
    if (std::this_thread::get_id() == advancing) {
      ++drawsOnTheAdvancingThread;
      return;
    }
    // held stays true once set, so the first draw alone is stopped and later ones pass straight
    // through.
    if (held) return;
    held = true;
    gateChanged.notify_all();
    // Bounded, so a fault fails instead of hanging.
    gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
  });
  std::vector<std::string> told;
  auto subscription = desktop->observeActivations(
      [&](const std::optional<std::string>& name) { told.push_back(name.value_or("<none>")); });

  StreamLog log;
  ScreenStreamSettings settings;
  settings.display = 1;
  settings.width = 40;
  settings.height = 20;
  settings.queueDepth = 2;
  Result<std::unique_ptr<ScreenStream>> stream = desktop->openScreenStream(settings, log.handlers());
  ASSERT_TRUE(stream.ok()) << stream.error();
  // Samples carry their presentation time in integer nanoseconds.
  const auto opened = static_cast<std::uint64_t>(desktop->clock().monotonicNow().count());
  desktop->pump(0);
  {
    // The clock may move on only after the first sample has left the queue and is being drawn. If
    // it were still queued, it would take one of the two places and the sample of 400 ms would be
    // dropped instead of the one of 600 ms.
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
  }

  // The timeline runs turn by turn while the first draw is held: each switch is told in
  // the turn it happens.
  desktop->pump(350 * kMs);
  EXPECT_EQ(told, (std::vector<std::string>{"Mail"}));
  // Takes the clock from 350 to 700 ms, past the switch back to Editor at 600 ms and the samples
  // due at 400 and 600 ms.
  desktop->pump(350 * kMs);
  EXPECT_EQ(told, (std::vector<std::string>{"Mail", "Editor"}));
  {
    const std::lock_guard lock(gateMutex);
    // Read under the gate's mutex, because the hook changes this counter under the same lock.
    EXPECT_EQ(drawsOnTheAdvancingThread, 0);
    released = true;
    gateChanged.notify_all();
  }

  // Due at 0, 200, 400 and 600 ms: the one being drawn and two waiting; the fourth found
  // the queue full and was dropped.
  ASSERT_TRUE(log.awaitThat([&] { return log.samples.size() == 3; }));
  // Waiting for three samples does not rule out a fourth. The count is therefore checked again
  // after the stop has completed.
  stream.value()->stop(log.completion());
  ASSERT_TRUE(log.awaitThat([&] { return log.completions == 1; }));
  const std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.samples.size(), 3u);
  const std::vector<int> background{0x99, 0x66, 0x33, 255};
  const std::vector<int> red{0, 0, 0xff, 255};
  // The red rectangle is drawn at 300 ms, so the samples of 0 and 200 ms show the background and
  // the one of 400 ms shows red, #ff0000, as 0, 0, 255 in B, G, R order.
  const std::vector<std::vector<int>> shown{background, background, red};
  for (std::size_t i = 0; i < log.samples.size(); ++i) {
    SCOPED_TRACE(i);
    const ScreenSample& sample = log.samples[i];
    // The times run on without a gap because the dropped sample was the last one, due at 600 ms.
    EXPECT_EQ(sample.presentationNs, opened + i * 200 * kMs);
    ASSERT_EQ(sample.bgra.size(), 40u * 20 * 4);
    // Drawn after the red rect came, the earlier samples still show the screen of their time.
    EXPECT_EQ(std::vector<int>(sample.bgra.begin(), sample.bgra.begin() + 4), shown[i]);
  }
}

TEST(SimFeeds, StreamsAreRefusedWithoutPermissionOrDisplay) {
  struct Case {
    const char* scene;
    std::uint32_t display;
    const char* error;
  };
  // The first scene does have display 1, so the missing permission is the sole reason for its
  // refusal. The empty scene has no displays at all, and so even id 1 is unknown there.
  const Case cases[] = {
      {R"({"permissions": {"screen_capture": false},
           "displays": [{"bounds": {"x": 0, "y": 0, "width": 4, "height": 4}}]})",
       1, "screen capture is not allowed"},
      {"{}", 1, "no display 1"},
      {R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 4, "height": 4}}]})", 2,
       "no display 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    auto desktop = feedsDesktopFrom(c.scene);
    ScreenStreamSettings settings;
    settings.display = c.display;
    settings.width = 4;
    settings.height = 4;
    const Result<std::unique_ptr<ScreenStream>> stream = desktop->openScreenStream(settings, {});
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error(), c.error);
  }
  // The preflight answers from the permission by itself: no stream has to be opened first to learn
  // that capture is not allowed.
  EXPECT_FALSE(feedsDesktopFrom(R"({"permissions": {"screen_capture": false}})")->screenStreamPreflight());
}

}  // namespace
}  // namespace orvanel::platform::sim
