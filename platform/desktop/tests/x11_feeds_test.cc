// The X11 desktop's listening calls: the tables that turn X key symbols and modifier states
// into the engine's key codes and flags, and, inside a test session, the input monitor and
// the screen stream against the real server.
#include <X11/X.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/unicode_text.h"
#include "platform/desktop/tests/bounded_wait.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_event_listener.h"

namespace orvanel::platform::x11 {
namespace {

bool inFeedSession() { return std::getenv("ORVANEL_X11_SESSION") != nullptr; }

TEST(X11FeedTables, KeySymbolsAndModifierStatesMapOntoKeyCodesAndFlags) {
  struct Case {
    unsigned long symbol;
    std::optional<KeyCode> code;
  };
  const Case cases[] = {
      {XK_a, 0},          {XK_A, 0},      {XK_s, 1},          {XK_BackSpace, 51},
      {XK_Return, 36},    {XK_Left, 123}, {XK_Escape, 53},    {XK_slash, 44},
      {XK_Control_L, 55}, {XK_F5, 96},    {XK_EuroSign, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(keyCodeForKeySymbol(c.symbol), c.code);
  }
  // Heard keys: every key of a PC keyboard, the keypad in both of its states.
  const Case heard[] = {
      {XK_End, 119},          {XK_KP_End, 119},        {XK_Home, 115},         {XK_Prior, 116},
      {XK_Next, 121},         {XK_Insert, 114},        {XK_Delete, 117},       {XK_KP_Delete, 117},
      {XK_F1, 122},           {XK_F13, 105},           {XK_F20, 90},           {XK_F21, kKeyCodeF21},
      {XK_F24, kKeyCodeF24},  {XK_KP_1, 83},           {XK_KP_Add, 69},        {XK_KP_Enter, 76},
      {XK_KP_Begin, 87},      {XK_Print, kKeyCodePrintScreen},                 {XK_Menu, kKeyCodeMenu},
      {XK_a, 0},              {XK_EuroSign, std::nullopt},
  };
  for (const Case& c : heard) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(keyCodeForHeardSymbol(c.symbol), c.code);
  }
  // The keys are named as the keyboard names them: Control is control, Super command.
  EXPECT_EQ(flagsForModifierState(0), 0u);
  EXPECT_EQ(flagsForModifierState(ControlMask | ShiftMask), kEventFlagControl | kEventFlagShift);
  EXPECT_EQ(flagsForModifierState(Mod1Mask | LockMask), kEventFlagOption);
  EXPECT_EQ(flagsForModifierState(Mod4Mask | Mod2Mask), kEventFlagCommand);
}

// Pumps until the condition holds, for at most twenty seconds of the clock.
bool pumpUntil(X11Desktop& desktop, const std::function<bool()>& condition) {
  return within(20'000, condition, [&] { desktop.pump(50'000'000); });
}

TEST(X11Feeds, TheMonitorHearsPressesOnTheServerWithoutTakingThem) {
  if (!inFeedSession()) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  std::vector<UserInput> heard;
  std::unique_ptr<InputMonitor> monitor = desktop.startInputMonitor(
      InputMonitorHandlers{[&](const UserInput& input) { heard.push_back(input); }, nullptr});
  ASSERT_NE(monitor, nullptr);

  for (bool down : {true, false}) {
    const std::optional<KeyEvent> key = desktop.createKeyEvent(down, 1, 0, u"");
    ASSERT_TRUE(key);
    desktop.postKeyEvent(*key);
  }
  ASSERT_TRUE(pumpUntil(desktop, [&] { return !heard.empty(); }))
      << "the monitor never heard the key";
  EXPECT_EQ(heard[0].kind, UserInput::Kind::kKeyDown);
  EXPECT_EQ(heard[0].keyCode, 1);
  EXPECT_EQ(utf8FromUnits(heard[0].text), "s");

  // Chords posted whole before the monitor reads anything: each key keeps the modifiers it
  // was pressed under, although they are up again by the time its event is read. A posted
  // command is the Control key, heard as control.
  struct Chord {
    KeyCode code;
    EventFlags flags;
    const char* text;
    EventFlags heardFlags;
  };
  const Chord chords[] = {
      {45, kEventFlagCommand, "n", kEventFlagControl},
      {0, kEventFlagShift, "A", kEventFlagShift},
      {1, kEventFlagCommand | kEventFlagShift, "S", kEventFlagControl | kEventFlagShift},
      {1, 0, "s", 0},
      {119, kEventFlagControl, "", kEventFlagControl},
  };
  heard.clear();
  for (const Chord& chord : chords) {
    for (bool down : {true, false})
      desktop.postKeyEvent(*desktop.createKeyEvent(down, chord.code, chord.flags, u""));
  }
  // The modifier keys pressed around them are no key-downs of their own.
  ASSERT_TRUE(pumpUntil(desktop, [&] { return heard.size() >= std::size(chords); }))
      << "the monitor heard " << heard.size() << " of the chords' keys";
  desktop.pump(100'000'000);
  ASSERT_EQ(heard.size(), std::size(chords));
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(chords[i].text);
    EXPECT_EQ(heard[i].kind, UserInput::Kind::kKeyDown);
    EXPECT_EQ(heard[i].keyCode, chords[i].code);
    EXPECT_EQ(heard[i].flags, chords[i].heardFlags);
    EXPECT_EQ(utf8FromUnits(heard[i].text), chords[i].text);
  }

  heard.clear();
  for (MouseEventKind kind : {MouseEventKind::kDown, MouseEventKind::kUp}) {
    const std::optional<MouseEvent> click = desktop.createMouseEvent(kind, kLeftButton, Point{7, 9});
    ASSERT_TRUE(click);
    desktop.postMouseEvent(*click);
  }
  ASSERT_TRUE(pumpUntil(desktop, [&] { return !heard.empty(); }))
      << "the monitor never heard the click";
  EXPECT_EQ(heard[0].kind, UserInput::Kind::kButtonDown);
  EXPECT_EQ(heard[0].button, kLeftButton);
  EXPECT_EQ(heard[0].location.x, 7);
  EXPECT_EQ(heard[0].location.y, 9);

  monitor->stop();
  heard.clear();
  const std::optional<KeyEvent> key = desktop.createKeyEvent(true, 1, 0, u"");
  desktop.postKeyEvent(*key);
  desktop.postKeyEvent(*desktop.createKeyEvent(false, 1, 0, u""));
  desktop.pump(200'000'000);
  EXPECT_TRUE(heard.empty());
}

// Streams from the desktop itself and from its stream source, which a thread of its own
// uses on connections of its own while the desktop's connection is in use.
TEST(X11Feeds, AStreamDeliversSamplesOfTheDisplayUntilStopped) {
  if (!inFeedSession()) GTEST_SKIP() << "runs inside tests/x11_session";
  Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Desktop& desktop = *opened.value();
  EXPECT_TRUE(desktop.screenStreamPreflight());
  const std::vector<StreamDisplay> displays = desktop.streamDisplays();
  ASSERT_FALSE(displays.empty());
  EXPECT_EQ(displays[0].scale, 1.0);
  const std::shared_ptr<ScreenStreamSource> source = desktop.screenStreamSource();

  for (const bool fromSource : {false, true}) {
    SCOPED_TRACE(fromSource ? "the stream source" : "the desktop");
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScreenSample> samples;
    bool completed = false;
    ScreenStreamSettings settings;
    settings.display = displays[0].id;
    settings.width = 64;
    settings.height = 40;
    ScreenStreamHandlers handlers{[&](ScreenSample&& sample) {
                                    const std::lock_guard lock(mutex);
                                    samples.push_back(std::move(sample));
                                    changed.notify_all();
                                  },
                                  nullptr};
    Result<std::unique_ptr<ScreenStream>> stream = Error{"not opened"};
    if (fromSource) {
      std::vector<StreamDisplay> listed;
      std::thread opener([&] {
        listed = source->displays();
        stream = source->open(settings, std::move(handlers));
      });
      // The desktop's own connection is busy meanwhile.
      for (int i = 0; i < 20; ++i) (void)desktop.streamDisplays();
      opener.join();
      ASSERT_EQ(listed.size(), displays.size());
      EXPECT_EQ(listed[0].id, displays[0].id);
      EXPECT_EQ(listed[0].bounds.width, displays[0].bounds.width);
      EXPECT_EQ(listed[0].scale, 1.0);
    } else {
      stream = desktop.openScreenStream(settings, std::move(handlers));
    }
    ASSERT_TRUE(stream.ok()) << stream.error();
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return samples.size() >= 2; }));
      EXPECT_EQ(samples[0].width, 64);
      EXPECT_EQ(samples[0].bgra.size(), 64u * 40 * 4);
      EXPECT_TRUE(samples[0].complete);
      EXPECT_GT(samples[1].presentationNs, samples[0].presentationNs);
    }
    stream.value()->stop([&] {
      const std::lock_guard lock(mutex);
      completed = true;
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return completed; }));
    const std::size_t seen = samples.size();
    lock.unlock();
    stream.value().reset();
    EXPECT_EQ(samples.size(), seen);
  }
  EXPECT_FALSE(desktop.openScreenStream(ScreenStreamSettings{.display = 4242, .width = 4, .height = 4}, {}).ok());
  EXPECT_FALSE(source->open(ScreenStreamSettings{.display = 4242, .width = 4, .height = 4}, {}).ok());
}

}  // namespace
}  // namespace orvanel::platform::x11
