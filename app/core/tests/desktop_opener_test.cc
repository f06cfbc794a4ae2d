// The desktop opener starts gio with the address as one argument and the app's own
// environment, never through a shell, and swallows what cannot start.
#include "app/core/process/desktop_opener.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"

namespace orvanel::app {
namespace {

TEST(DesktopOpener, StartsGioOpenWithTheAddressAsOneArgument) {
  FakeMainLoop loop;
  auto launcher = std::make_shared<FakeProcessLauncher>(loop);
  GioDesktopOpener opener(launcher, Environment{{"LANG", "C.UTF-8"}});
  opener.open("https://example.com/a b;$(x)");
  opener.open("file:///tmp/report.pdf");
  ASSERT_EQ(launcher->launches.size(), 2u);
  const ProcessSpec& spec = launcher->launches[0].spec;
  EXPECT_EQ(spec.program, "/usr/bin/gio");
  EXPECT_EQ(spec.arguments, (std::vector<std::string>{"open", "https://example.com/a b;$(x)"}));
  EXPECT_EQ(spec.environment, (Environment{{"LANG", "C.UTF-8"}}));
}

TEST(DesktopOpener, IgnoresOptionLikeOrEmptyAddressesAndAnOpenerThatCannotStart) {
  FakeMainLoop loop;
  auto launcher = std::make_shared<FakeProcessLauncher>(loop);
  GioDesktopOpener opener(launcher, {});
  opener.open("");
  opener.open("--help");
  EXPECT_TRUE(launcher->launches.empty());
  launcher->failNextLaunch("No such file or directory");
  opener.open("https://example.com");  // reports nothing, throws nothing
  opener.open("https://example.org");
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].spec.arguments[1], "https://example.org");
}

}  // namespace
}  // namespace orvanel::app
