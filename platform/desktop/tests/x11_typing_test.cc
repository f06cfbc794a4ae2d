// Typing into an application that reads its keys late: the keycodes borrowed for characters
// the layout lacks are given back only once the application has read the keys that used
// them.
#include "platform/desktop/x11/x11_desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/spawned_process.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/tests/piped_peer.h"

namespace orvanel::platform::x11 {
namespace {

constexpr int kTypingPatienceMs = 120'000;  // a bound for a broken session, never a wait for work

// The test application with pipes on its standard streams, stopped and continued at will.
class TypingApplication {
 public:
  static std::unique_ptr<TypingApplication> start(const std::string& home) {
    std::unique_ptr<desktop_testing::PipedPeer> peer = desktop_testing::PipedPeer::start(
        "gtk_test_app.py",
        {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "PATH",
         "GSETTINGS_BACKEND"},
        {{"HOME", home}});
    if (peer == nullptr) return nullptr;
    return std::unique_ptr<TypingApplication>(new TypingApplication(std::move(peer)));
  }

  pid_t pid() const { return peer_->pid(); }

  // Reads lines until one equals `wanted`, within kTypingPatienceMs of the clock however
  // much else the application says; the last "entry" line seen is kept either way. A line
  // that never came is a failure that names it.
  bool until(const std::string& wanted) {
    const bool said = peer_->lineUntil(wanted, kTypingPatienceMs, [&](const std::string& line) {
      if (line.rfind("entry ", 0) == 0) lastEntry_ = line;
    });
    if (said) return true;
    ADD_FAILURE() << "the typing application never said \"" << wanted << "\"";
    return false;
  }

  const std::string& lastEntry() const { return lastEntry_; }

  void tell(const std::string& command) { ASSERT_TRUE(peer_->tell(command)); }

 private:
  explicit TypingApplication(std::unique_ptr<desktop_testing::PipedPeer> peer) : peer_(std::move(peer)) {}
  std::unique_ptr<desktop_testing::PipedPeer> peer_;
  std::string lastEntry_;
};

class X11Typing : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORVANEL_X11_SESSION") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "runs inside tests/x11_session with a bus";
    char pattern[] = "/tmp/x11-typing-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    home_ = made;
    app_ = TypingApplication::start(home_);
    ASSERT_NE(app_, nullptr);
    ASSERT_TRUE(app_->until("ready"));
  }
  void TearDown() override {
    app_.reset();
    if (!home_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
  }

  static std::unique_ptr<X11Desktop> openDesktop() {
    Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
    EXPECT_TRUE(opened.ok()) << opened.error();
    return opened.ok() ? std::move(opened).value() : nullptr;
  }

  // Activates the test application and gives the focus to its emptied entry.
  void focusEmptyEntry(X11Desktop& desktop) {
    ASSERT_TRUE(desktop.activateApplication(app_->pid(), {}));
    app_->tell("clear entry");
    ASSERT_TRUE(app_->until("cleared entry"));
    app_->tell("focus entry");
    ASSERT_TRUE(app_->until("focused entry"));
  }

  // Types the text grapheme cluster by grapheme cluster, as the engine's typing does.
  static void typeInto(X11Desktop& desktop, ProcessId pid, const std::string& text) {
    for (std::string_view cluster : graphemeClusters(text)) {
      const std::u16string units = utf16Units(cluster);
      const std::optional<KeyEvent> down = desktop.createKeyEvent(true, 0, 0, units);
      const std::optional<KeyEvent> up = desktop.createKeyEvent(false, 0, 0, units);
      ASSERT_TRUE(down && up);
      desktop.postKeyEventToProcess(pid, *down);
      desktop.postKeyEventToProcess(pid, *up);
    }
  }

  std::string home_;
  std::unique_ptr<TypingApplication> app_;
};

TEST_F(X11Typing, BorrowedKeysReachAnApplicationThatReadsThemAfterTypingHasEnded) {
  struct Case {
    const char* name;
    std::string text;
    bool stopped;  // the application reads nothing until typing has ended
  };
  // Characters no layout key reaches (each borrows a keycode) between ones it does, and a
  // run of more distinct borrowed characters than there are keycodes to lend, so that
  // bindings are taken back and lent again while the application is still reading.
  std::u16string units;
  for (char16_t c = 0x4e00; c < 0x4e00 + 100; ++c) units += c;
  const std::string many = utf8FromUnits(units);
  const Case cases[] = {
      {"a few borrowed keys, read late", "ab 東京 😀 ñ cd", true},
      {"more borrowed keys than spare keycodes", many, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<X11Desktop> desktop = openDesktop();
    ASSERT_NE(desktop, nullptr);
    ASSERT_NO_FATAL_FAILURE(focusEmptyEntry(*desktop));
    // A stopped application finds every key in its queue when it is continued, and looks
    // each up in the keyboard mapping as it is then.
    if (c.stopped) {
      ASSERT_EQ(kill(app_->pid(), SIGSTOP), 0);
    }
    typeInto(*desktop, app_->pid(), c.text);
    if (c.stopped) {
      ASSERT_EQ(kill(app_->pid(), SIGCONT), 0);
    }
    // Closing the desktop gives every borrowed keycode back.
    desktop.reset();
    EXPECT_TRUE(app_->until("entry " + c.text)) << app_->lastEntry();
  }
}

TEST_F(X11Typing, ALayoutChangedBetweenTwoTextsIsFollowedAtOnce) {
  std::unique_ptr<X11Desktop> desktop = openDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_NO_FATAL_FAILURE(focusEmptyEntry(*desktop));
  typeInto(*desktop, app_->pid(), "y");
  ASSERT_TRUE(app_->until("entry y")) << app_->lastEntry();

  // Another program swaps the keys of y and z, as a layout change does, right after the
  // first text; the second is typed with the keys as they are now.
  Display* other = XOpenDisplay(std::getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  const ::KeyCode yKey = XKeysymToKeycode(other, XK_y);
  const ::KeyCode zKey = XKeysymToKeycode(other, XK_z);
  ASSERT_NE(yKey, 0);
  ASSERT_NE(zKey, 0);
  int perKeycode = 0;
  KeySym* ySymbols = XGetKeyboardMapping(other, yKey, 1, &perKeycode);
  KeySym* zSymbols = XGetKeyboardMapping(other, zKey, 1, &perKeycode);
  ASSERT_TRUE(ySymbols != nullptr && zSymbols != nullptr);
  XChangeKeyboardMapping(other, yKey, perKeycode, zSymbols, 1);
  XChangeKeyboardMapping(other, zKey, perKeycode, ySymbols, 1);
  XSync(other, False);
  typeInto(*desktop, app_->pid(), "y");
  EXPECT_TRUE(app_->until("entry yy")) << app_->lastEntry();

  // The application has read its keys: the layout goes back as it was.
  XChangeKeyboardMapping(other, yKey, perKeycode, ySymbols, 1);
  XChangeKeyboardMapping(other, zKey, perKeycode, zSymbols, 1);
  XSync(other, False);
  XFree(ySymbols);
  XFree(zSymbols);
  XCloseDisplay(other);
}

// Key codes without symbols, the highest first: the ones a layout leaves spare.
std::vector<::KeyCode> spareKeycodes(Display* display) {
  int lowest = 0;
  int highest = 0;
  XDisplayKeycodes(display, &lowest, &highest);
  int perKeycode = 0;
  KeySym* symbols = XGetKeyboardMapping(display, static_cast<::KeyCode>(lowest), highest - lowest + 1, &perKeycode);
  std::vector<::KeyCode> spare;
  for (int code = highest; symbols != nullptr && code >= lowest; --code) {
    bool empty = true;
    for (int i = 0; i < perKeycode; ++i) empty = empty && symbols[(code - lowest) * perKeycode + i] == NoSymbol;
    if (empty) spare.push_back(static_cast<::KeyCode>(code));
  }
  if (symbols != nullptr) XFree(symbols);
  return spare;
}

// The user's typing is heard as the application received it, however late the listener
// reads it: a character outside the layout typed through a spare key code (bound for the
// key and unbound again, as remote-typing tools and on-screen keyboards do), a dead key
// before a letter, and the Compose key's sequences each give the character the application
// shows, and no key of theirs is heard as a key without text.
TEST_F(X11Typing, TheMonitorHearsTheCharactersTheApplicationShows) {
  std::unique_ptr<X11Desktop> desktop = openDesktop();
  ASSERT_NE(desktop, nullptr);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::vector<UserInput> heard;
  InputMonitorHandlers handlers;
  handlers.delivery = InputMonitorHandlers::Delivery::kListener;
  handlers.onInput = [&](const UserInput& input) {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    heard.push_back(input);
  };
  ASSERT_NO_FATAL_FAILURE(focusEmptyEntry(*desktop));
  std::unique_ptr<InputMonitor> monitor = desktop->startInputMonitor(std::move(handlers));
  ASSERT_NE(monitor, nullptr);

  // A dead diaeresis and the Compose key on two spare codes, as a layout with them has.
  Display* other = XOpenDisplay(std::getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  std::unique_ptr<Display, int (*)(Display*)> closing(other, XCloseDisplay);
  const std::vector<::KeyCode> spare = spareKeycodes(other);
  ASSERT_GE(spare.size(), 2u);
  const ::KeyCode deadKey = spare[0];
  const ::KeyCode composeKey = spare[1];
  KeySym dead[] = {XK_dead_diaeresis, XK_dead_diaeresis};
  KeySym multi[] = {XK_Multi_key, XK_Multi_key};
  XChangeKeyboardMapping(other, deadKey, 2, dead, 1);
  XChangeKeyboardMapping(other, composeKey, 2, multi, 1);
  XSync(other, False);
  const auto tap = [&](::KeyCode code) {
    XTestFakeKeyEvent(other, code, True, CurrentTime);
    XTestFakeKeyEvent(other, code, False, CurrentTime);
  };
  const auto tapSymbol = [&](KeySym symbol) { tap(XKeysymToKeycode(other, symbol)); };

  // The listener is held up until the application shows everything: every key is read
  // after the spare codes were unbound again.
  typeInto(*desktop, app_->pid(), "\u00e4\u00df\u20ac");
  ASSERT_TRUE(app_->until("entry \u00e4\u00df\u20ac")) << app_->lastEntry();
  tap(deadKey);
  tapSymbol(XK_a);
  tap(composeKey);
  tapSymbol(XK_s);
  tapSymbol(XK_s);
  tap(composeKey);
  tapSymbol(XK_equal);
  tapSymbol(XK_c);
  XSync(other, False);
  const std::string shown = "\u00e4\u00df\u20ac\u00e4\u00df\u20ac";
  ASSERT_TRUE(app_->until("entry " + shown)) << app_->lastEntry();
  KeySym none[] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(other, deadKey, 2, none, 1);
  XChangeKeyboardMapping(other, composeKey, 2, none, 1);
  XSync(other, False);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  monitor->catchUp();
  monitor->stop();

  const std::lock_guard<std::mutex> lock(mutex);
  std::string typed;
  for (const UserInput& input : heard) {
    EXPECT_EQ(input.kind, UserInput::Kind::kKeyDown);
    EXPECT_FALSE(input.text.empty()) << "a key without text, code " << input.keyCode;
    typed += utf8FromUnits(input.text);
  }
  EXPECT_EQ(typed, shown);
}

}  // namespace
}  // namespace orvanel::platform::x11
