#include "engine/dispatch/native_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json_writer.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

TEST(NativeEngine, PingAnswersWithTheProcessId) {
  NativeEngine engine{hermeticEngineEnvironment()};
  const Json reply = engine.dispatch(Json{{"op", "ping"}, {"extra", 1}});
  EXPECT_EQ(writeJson(reply).value(),
            R"({"ok":true,"operation":"ping","pid":)" + std::to_string(::getpid()) +
                R"(,"protocol":"orvanel.local.v1"})");
}

TEST(NativeEngine, OperationsWithoutAHandlerAreUnknown) {
  struct Case {
    Json request;
    std::string message;
  };
  const Case cases[] = {
      {Json{{"op", "wallpaper_set"}}, "unsupported operation: wallpaper_set"},
      {Json{{"op", "tray"}}, "unsupported operation: tray"},
      {Json{{"op", "Undo"}}, "unsupported operation: Undo"},
      {Json{{"op", "Ping"}}, "unsupported operation: Ping"},
      {Json{{"op", 7}}, "unsupported operation: "},
      {Json::object(), "unsupported operation: "},
      {Json::array(), "unsupported operation: "},
  };
  NativeEngine engine{hermeticEngineEnvironment()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Json reply = engine.dispatch(c.request);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"]["code"], "unknown_operation");
    EXPECT_EQ(reply["error"]["message"], c.message);
  }
}

class RecordingSession final : public CDPSession {
 public:
  RecordingSession(int* closed, std::size_t* sessionsLeft, BrowserState* state)
      : closed_(closed), sessionsLeft_(sessionsLeft), state_(state) {}
  void close() override {
    ++*closed_;
    *sessionsLeft_ = state_->cdpSessions.size();
  }

 private:
  int* closed_;
  std::size_t* sessionsLeft_;
  BrowserState* state_;
};

TEST(NativeEngine, ReleaseEmptiesTheSessionsBeforeClosingEach) {
  int closed = 0;
  std::size_t sessionsLeft = 99;
  {
    NativeEngine engine{hermeticEngineEnvironment()};
    BrowserState& state = engine.browserState();
    state.cdpSessions["ws://a"] = std::make_unique<RecordingSession>(&closed, &sessionsLeft, &state);
    state.cdpSessions["ws://b"] = std::make_unique<RecordingSession>(&closed, &sessionsLeft, &state);
  }
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(sessionsLeft, 0u);
}

}  // namespace
}  // namespace orvanel::engine
