// The focus watch and keyboard grabs, on the X server of a session of its own: the watch's
// own look for another client's grab leaves a running watch quiet (so that a burst of typed
// keys goes on without asking everything again), while a grab by another client, whether it
// was there before the look or came after it, is still seen, and so is a focus that moved
// without a grab.
#include "platform/desktop/x11/x11_focus_watch.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvanel::platform::x11 {
namespace {

// A client of its own with one mapped window that holds the keyboard focus (given by the
// client itself, as a window manager would).
class FocusedWindow {
 public:
  FocusedWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 10, 10, 80, 40, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~FocusedWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool focused() const {
    if (display_ == nullptr) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// Another client that takes the keyboard, as a prompt does, and gives it back when it ends.
class KeyboardGrabber {
 public:
  KeyboardGrabber() : display_(XOpenDisplay(nullptr)) {}
  ~KeyboardGrabber() {
    if (display_ == nullptr) return;
    release();
    XCloseDisplay(display_);
  }
  // True once the server has given this client the keyboard.
  bool grab() {
    if (display_ == nullptr) return false;
    const int answer = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    XSync(display_, False);
    return answer == GrabSuccess;
  }
  void release() {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
};

class X11FocusWatchGrabs : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORVANEL_X11_SESSION") == nullptr) GTEST_SKIP() << "runs inside tests/x11_session";
    ASSERT_TRUE(window_.focused()) << "the test window did not get the keyboard focus";
    watch_ = X11FocusWatch::open(std::getenv("DISPLAY"));
    ASSERT_NE(watch_, nullptr);
    watch_->settle();
    ASSERT_TRUE(watch_->quiet(true)) << "a settled watch over a window that keeps the focus";
  }

  FocusedWindow window_;
  std::unique_ptr<X11FocusWatch> watch_;
};

TEST_F(X11FocusWatchGrabs, ItsOwnLookForAGrabLeavesTheWatchQuiet) {
  for (int look = 1; look <= 3; ++look) {
    SCOPED_TRACE(look);
    EXPECT_FALSE(watch_->keyboardGrabbedElsewhere());
    EXPECT_TRUE(watch_->quiet(false)) << "without asking the server again";
    EXPECT_TRUE(watch_->quiet(true)) << "with every event the server has made";
  }
}

TEST_F(X11FocusWatchGrabs, AGrabTakenAfterItsOwnLookEndsTheQuiet) {
  ASSERT_FALSE(watch_->keyboardGrabbedElsewhere());
  KeyboardGrabber prompt;
  ASSERT_TRUE(prompt.grab());
  EXPECT_FALSE(watch_->quiet(true)) << "keys sent now would reach the prompt";
  EXPECT_TRUE(watch_->keyboardGrabbedElsewhere());
  EXPECT_FALSE(watch_->quiet(true)) << "the prompt still holds the keyboard";
}

TEST_F(X11FocusWatchGrabs, AFocusMovedBeforeItsLookEndsTheQuietThoughNothingIsGrabbed) {
  // A prompt that takes the focus first and grabs only later: the look finds no grab, and
  // the watch, which the caller asks again after the look, tells of the move.
  FocusedWindow prompt;
  ASSERT_TRUE(prompt.focused());
  EXPECT_FALSE(watch_->keyboardGrabbedElsewhere());
  EXPECT_FALSE(watch_->quiet(false)) << "keys sent now would reach the prompt";
  EXPECT_FALSE(watch_->keyboardGrabbedElsewhere());
  EXPECT_FALSE(watch_->quiet(true)) << "the focus stays away from the watched window";
}

TEST_F(X11FocusWatchGrabs, AGrabHeldBeforeTheWatchSettledIsFoundByItsLook) {
  KeyboardGrabber prompt;
  ASSERT_TRUE(prompt.grab());
  watch_->settle();  // the server tells nothing of a grab that began before
  EXPECT_TRUE(watch_->keyboardGrabbedElsewhere());
  prompt.release();
  EXPECT_FALSE(watch_->keyboardGrabbedElsewhere()) << "once the prompt gave the keyboard back";
}

}  // namespace
}  // namespace orvanel::platform::x11
