/*
 * Checks how desktopFromEnvironment turns a set of variables into a desktop or an error.
 * ORVANEL_DESKTOP picks the kind, and DISPLAY matters to x11 and to the unset case. Each test
 * passes its own Environment, so the variables of the test process play no part, except
 * ORVANEL_SOURCE_DIR, which locates the scene fixture.
 */
#include "platform/desktop/desktop_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanel::platform {
namespace {

// Without the variable the path begins at /tests, so it stays absolute and still has the form that
// "sim:" demands.
std::string fixture() {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  return std::string(source != nullptr ? source : "") + "/tests/fixtures/desktop/editor.json";
}

TEST(DesktopSelection, NoneUnsetAndEmptyGiveNoDesktop) {
  // Without an X server that answers, unset means no desktop too: a Wayland-only session,
  // or a DISPLAY that names a display no server holds.
  for (const Environment& environment :
       {Environment{}, Environment{{"ORVANEL_DESKTOP", ""}},
        Environment{{"ORVANEL_DESKTOP", "none"}},
        Environment{{"WAYLAND_DISPLAY", "wayland-0"}},
        Environment{{"DISPLAY", ":4093"}},
        Environment{{"ORVANEL_DESKTOP", "none"}, {"DISPLAY", ":4093"}}}) {
    auto desktop = desktopFromEnvironment(environment, {});
    // Having no desktop is a success: the result holds an object whose calls answer with false,
    // nothing or an empty list, so callers need no null check.
    ASSERT_TRUE(desktop.ok());
    EXPECT_FALSE(desktop.value()->accessibilityTrusted());
    EXPECT_FALSE(desktop.value()->screenCaptureAllowed());
    EXPECT_FALSE(desktop.value()->frontmostApplication().has_value());
    EXPECT_FALSE(desktop.value()->windowList().has_value());
    EXPECT_TRUE(desktop.value()->runningApplications().empty());
  }
}

TEST(DesktopSelection, SimulatorLoadsTheScene) {
  auto desktop = desktopFromEnvironment(Environment{{"ORVANEL_DESKTOP", "sim:" + fixture()}}, {});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  // Ties the test to the fixture: editor.json must keep the application with process id 812
  // frontmost.
  EXPECT_EQ(desktop.value()->frontmostApplication()->pid, 812);
}

TEST(DesktopSelection, BadSettingsAreErrorsNeverAFallback) {
  struct Case {
    Environment environment;
    std::string message;
  };
  // The setting is matched by exact case, so NONE is refused. An x11 that was asked for by name
  // fails when :4093 does not answer, while the same DISPLAY with no setting gives no desktop. The
  // last case names a valid scene, so the relative log path is its one mistake.
  const Case cases[] = {
      {{{"ORVANEL_DESKTOP", "wayland"}},
       "ORVANEL_DESKTOP must be none, x11 or sim: followed by an absolute scene path, not wayland"},
      {{{"ORVANEL_DESKTOP", "NONE"}},
       "ORVANEL_DESKTOP must be none, x11 or sim: followed by an absolute scene path, not NONE"},
      {{{"ORVANEL_DESKTOP", "x11"}}, "ORVANEL_DESKTOP is x11 but DISPLAY is not set"},
      {{{"ORVANEL_DESKTOP", "x11"}, {"DISPLAY", ":4093"}},
       "ORVANEL_DESKTOP is x11 but cannot open X display :4093"},
      {{{"ORVANEL_DESKTOP", "sim:relative/scene.json"}},
       "ORVANEL_DESKTOP names a scene by a relative path: relative/scene.json"},
      {{{"ORVANEL_DESKTOP", "sim:/nonexistent/scene.json"}},
       "scene /nonexistent/scene.json: No such file or directory"},
      {{{"ORVANEL_DESKTOP", "sim:" + fixture()}, {"ORVANEL_DESKTOP_LOG", "events.jsonl"}},
       "ORVANEL_DESKTOP_LOG must be an absolute path, not events.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto desktop = desktopFromEnvironment(c.environment, {});
    ASSERT_FALSE(desktop.ok());
    EXPECT_EQ(desktop.error(), c.message);
  }
}

}  // namespace
}  // namespace orvanel::platform
