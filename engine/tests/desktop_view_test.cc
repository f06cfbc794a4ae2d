// A handler's desktop reaches only the facets its row names: within them its reply is its
// own; beyond them nothing reaches the desktop and the reply is an internal error.
#include "engine/core/desktop_view.h"
#include "engine/core/handler_run.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/dispatch/native_engine.h"
#include "engine/protocol/result_envelope.h"
#include "engine/testing/engine_test_home.h"
#include "platform/desktop/desktop_wrapper.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::engine {
namespace {

using platform::DesktopFacet;
using platform::DesktopFacets;

// A pasteboard that takes every write, counting them.
class CountingDesktop final : public platform::DesktopWrapper {
 public:
  explicit CountingDesktop(platform::Desktop& inner) : DesktopWrapper(inner) {}

  bool writePasteboard(const std::vector<platform::PasteboardItem>&) override {
    ++writes;
    return true;
  }

  int writes = 0;
};

// Reads the running applications, then writes the pasteboard.
Json listThenWrite(OperationContext& context, const Json&) {
  Result<platform::Desktop*> desktop = context.desktop.desktop();
  if (!desktop.ok()) return failure("desktop_backend_invalid", desktop.error());
  desktop.value()->runningApplications();
  return ok({{"written", desktop.value()->writePasteboard({})}});
}

TEST(DesktopView, AHandlerReachesOnlyTheFacetsItsRowNames) {
  struct Case {
    const char* name;
    DesktopFacets facets;
    int writes;
    std::string code;  // empty: the handler's own reply
    std::string message;
  };
  const Case cases[] = {
      {"both named", {DesktopFacet::kWorkspace, DesktopFacet::kPasteboard}, 1, "", ""},
      {"pasteboard unnamed",
       {DesktopFacet::kWorkspace},
       0,
       "internal_error",
       "operation probe reached desktop facets its row does not name: pasteboard"},
      {"none named",
       {},
       0,
       "internal_error",
       "operation probe reached desktop facets its row does not name: workspace, pasteboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::NoDesktop none;
    CountingDesktop desktop(none);
    NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &desktop});
    const Operation row{.name = "probe", .handler = listThenWrite, .desktop = c.facets};
    const Json reply = runHandler(row, engine.context(), Json::object());
    EXPECT_EQ(desktop.writes, c.writes);
    if (c.code.empty()) {
      EXPECT_EQ(reply, ok({{"written", true}}));
    } else {
      EXPECT_EQ(reply, failure(c.code, c.message));
    }
  }
}

// A backend whose session had accessibility off until the first ask switched it on.
class SwitchingDesktop final : public platform::DesktopWrapper {
 public:
  explicit SwitchingDesktop(platform::Desktop& inner) : DesktopWrapper(inner) {}

  bool accessibilityTrusted() override {
    if (!on) switchedNow = on = true;
    return true;
  }
  bool takeAccessibilityEnabledNow() override { return std::exchange(switchedNow, false); }

  bool on = false;
  bool switchedNow = false;
};

Json checkTrust(OperationContext& context, const Json&) {
  Result<platform::Desktop*> desktop = context.desktop.desktop();
  if (!desktop.ok()) return failure("desktop_backend_invalid", desktop.error());
  return ok({{"trusted", desktop.value()->accessibilityTrusted()}});
}

Json noDesktop(OperationContext&, const Json&) { return ok({{"desktop", false}}); }

// The reply of the request during which the backend switched accessibility on says so, once;
// even a request of a row that does not reach accessibility itself.
TEST(DesktopView, TheReplyDuringWhichAccessibilityWasSwitchedOnSaysSoOnce) {
  platform::NoDesktop none;
  SwitchingDesktop desktop(none);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &desktop});
  const Operation asks{.name = "asks", .handler = checkTrust, .desktop = {DesktopFacet::kAccessibility}};
  const Operation other{.name = "other", .handler = noDesktop, .desktop = {}};
  Json first = runHandler(asks, engine.context(), Json::object());
  EXPECT_EQ(first, [] {
    Json expected = ok({{"trusted", true}});
    expected["accessibility_enabled_now"] = true;
    return expected;
  }());
  EXPECT_EQ(runHandler(asks, engine.context(), Json::object()), ok({{"trusted", true}}));
  EXPECT_EQ(runHandler(other, engine.context(), Json::object()), ok({{"desktop", false}}));
}

// A backend that cannot be chosen answers through a view as it does without one.
TEST(DesktopView, AFailedChoiceOfTheBackendAnswersAsBefore) {
  Environment environment = hermeticEngineEnvironment();
  environment["ORVANEL_DESKTOP"] = "no-such-backend";
  NativeEngine engine(environment);
  const Operation row{
      .name = "probe", .handler = listThenWrite, .desktop = {DesktopFacet::kWorkspace}};
  const Json reply = runHandler(row, engine.context(), Json::object());
  ASSERT_FALSE(isOk(reply));
  EXPECT_EQ(reply["error"]["code"], "desktop_backend_invalid");
  EXPECT_EQ(reply["error"]["message"], engine.desktop().error());
}

}  // namespace
}  // namespace orvanel::engine
