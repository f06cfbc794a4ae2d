// The desktop picture through Xfce's own setting (xfconf on the test session's bus), read
// back independently with gdbus.
#include "platform/desktop/x11/x11_workspace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvanel::platform::x11 {
namespace {

constexpr const char* kMonitorA = "/backdrop/screen0/monitorscreen/workspace0";
constexpr const char* kMonitorB = "/backdrop/screen0/monitorHDMI-1/workspace1";

// What a shell command printed.
std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) output += chunk.data();
  pclose(pipe);
  return output;
}

std::string xfconf(const std::string& method, const std::string& arguments) {
  return outputOf("gdbus call --session --dest org.xfce.Xfconf --object-path /org/xfce/Xfconf --method "
                  "org.xfce.Xfconf." + method + " xfce4-desktop " + arguments + " 2>&1");
}

class X11PictureSettings : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORVANEL_X11_SESSION") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "runs inside tests/x11_session with a bus";
  }
  static Environment session(const char* desktops) { return {{"XDG_CURRENT_DESKTOP", desktops}}; }
};

TEST_F(X11PictureSettings, XfceTakesThePictureOnEveryMonitorAndWorkspaceAndReadsItBack) {
  // Not Xfce: nothing is read, nothing is claimed.
  EXPECT_FALSE(PictureSetting::forRunningDesktop(session("LXDE")).available());
  EXPECT_EQ(PictureSetting::forRunningDesktop(session("LXDE")).set("/tmp/a.png", Json::object()),
            "this desktop offers no picture setting");

  PictureSetting xfce = PictureSetting::forRunningDesktop(session("XFCE"));
  ASSERT_TRUE(xfce.available());
  EXPECT_EQ(xfce.picture(), std::nullopt);
  EXPECT_EQ(xfce.options(), Json::object());

  // Before xfdesktop has written any backdrop, the first monitor's first workspace gets it.
  EXPECT_EQ(xfce.set("/tmp/first.png", Json::object()), std::nullopt);
  EXPECT_EQ(xfce.picture(), "/tmp/first.png");
  EXPECT_NE(xfconf("GetProperty", "/backdrop/screen0/monitor0/workspace0/last-image").find("'/tmp/first.png'"),
            std::string::npos);

  // Backdrops xfdesktop wrote for two monitors: both get the picture and the style.
  for (const char* folder : {kMonitorA, kMonitorB}) {
    ASSERT_EQ(xfconf("SetProperty", std::string(folder) + "/last-image \"<'/tmp/old.png'>\""), "()\n");
  }
  EXPECT_EQ(xfce.set("/tmp/new picture.png", Json{{"image-style", 4}}), std::nullopt);
  for (const char* folder : {kMonitorA, kMonitorB, "/backdrop/screen0/monitor0/workspace0"}) {
    SCOPED_TRACE(folder);
    EXPECT_NE(xfconf("GetProperty", std::string(folder) + "/last-image").find("'/tmp/new picture.png'"),
              std::string::npos);
    EXPECT_NE(xfconf("GetProperty", std::string(folder) + "/image-style").find("<4>"), std::string::npos);
  }
  EXPECT_EQ(xfce.options(), (Json{{"image-style", 4}}));

  // Refused settings change nothing.
  struct Refused {
    std::string path;
    Json options;
    std::string why;
  };
  const Refused refused[] = {
      {"/tmp/other.png", Json{{"image-style", 9}}, "the desktop refused the picture setting"},
      {"/tmp/other.png", Json{{"image-style", "zoomed"}}, "the desktop refused the picture setting"},
      {"relative.png", Json::object(), "the picture path is not absolute"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.options.dump() + " " + r.path);
    EXPECT_EQ(xfce.set(r.path, r.options), r.why);
    EXPECT_EQ(xfce.picture(), "/tmp/new picture.png");
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
