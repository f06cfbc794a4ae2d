// Which connections to the X server the real desktop backend holds: looking at the desktop
// (windows, displays, applications, the accessibility tree) uses the one it opens at start;
// input and the pasteboard each open their own the first time they are used, once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {
namespace {

bool inSession() { return std::getenv("ORVANEL_X11_SESSION") != nullptr; }

// The connections of this process to an X server: its sockets whose peer is an X server's
// listening socket (/tmp/.X11-unix/X<n>, in the file system or the abstract namespace).
int xConnections() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_un peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) continue;
    const std::string_view path(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
    if (path.find("/tmp/.X11-unix/X") != std::string_view::npos) ++count;
  }
  return count;
}

class X11Connections : public testing::Test {
 protected:
  void SetUp() override {
    if (!inSession()) GTEST_SKIP() << "runs inside tests/x11_session";
    baseline_ = xConnections();
    Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
    ASSERT_TRUE(opened.ok()) << opened.error();
    desktop_ = std::move(opened).value();
  }

  // Connections the backend opened since the test began.
  int opened() const { return xConnections() - baseline_; }

  // What a command that only looks at the desktop asks: the permissions, the applications,
  // the windows and displays, and the accessibility tree of the frontmost application.
  void observe() {
    (void)desktop_->accessibilityTrusted();
    (void)desktop_->screenCaptureAllowed();
    (void)desktop_->runningApplications();
    (void)desktop_->windowList();
    (void)desktop_->activeDisplays();
    const std::optional<RunningApplication> front = desktop_->frontmostApplication();
    const Element root = desktop_->applicationElement(front ? front->pid : getpid());
    (void)desktop_->copyAttributeValue(root, "AXChildren");
    (void)desktop_->copyAttributeValue(desktop_->systemWideElement(), "AXFocusedApplication");
    desktop_->pump(1'000'000);
  }

  std::unique_ptr<X11Desktop> desktop_;
  int baseline_ = 0;
};

TEST_F(X11Connections, LookingAtTheDesktopUsesOnlyTheConnectionOpenedAtStart) {
  observe();
  EXPECT_EQ(opened(), 1);
}

TEST_F(X11Connections, InputAndThePasteboardOpenTheirOwnConnectionAtFirstUse) {
  struct Case {
    const char* name;
    std::function<void(X11Desktop&)> use;
    int connections;  // held after this and every earlier case
  };
  const Case cases[] = {
      {"an observation", [](X11Desktop&) {}, 1},
      {"the pointer location", [](X11Desktop& d) { (void)d.pointerLocation(); }, 2},
      {"a mouse event made again",
       [](X11Desktop& d) { (void)d.createMouseEvent(MouseEventKind::kMoved, 0, {}); }, 2},
      {"the pasteboard's change count", [](X11Desktop& d) { (void)d.pasteboardChangeCount(); }, 3},
      {"the pasteboard's items", [](X11Desktop& d) { (void)d.pasteboardItems(); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    observe();
    c.use(*desktop_);
    EXPECT_EQ(opened(), c.connections);
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
