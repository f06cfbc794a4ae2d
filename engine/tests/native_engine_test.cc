#include "engine/core/native_engine.h"
#include "engine/tests/own_audit_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

TEST(NativeEngine, PingAnswersWithTheProcessId) {
  NativeEngine engine;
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
      {Json{{"op", "open_resource"}}, "unsupported operation: open_resource"},
      {Json{{"op", "app_list"}}, "unsupported operation: app_list"},
      {Json{{"op", "undo"}}, "unsupported operation: undo"},
      {Json{{"op", "Ping"}}, "unsupported operation: Ping"},
      {Json{{"op", 7}}, "unsupported operation: "},
      {Json::object(), "unsupported operation: "},
      {Json::array(), "unsupported operation: "},
  };
  NativeEngine engine;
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
  RecordingSession(int* closed, std::size_t* sessionsLeft, NativeEngine* engine)
      : closed_(closed), sessionsLeft_(sessionsLeft), engine_(engine) {}
  void close() override {
    ++*closed_;
    *sessionsLeft_ = engine_->cdpSessions.size();
  }

 private:
  int* closed_;
  std::size_t* sessionsLeft_;
  NativeEngine* engine_;
};

TEST(NativeEngine, ReleaseEmptiesTheSessionsBeforeClosingEach) {
  int closed = 0;
  std::size_t sessionsLeft = 99;
  {
    NativeEngine engine;
    engine.cdpSessions["ws://a"] = std::make_unique<RecordingSession>(&closed, &sessionsLeft, &engine);
    engine.cdpSessions["ws://b"] = std::make_unique<RecordingSession>(&closed, &sessionsLeft, &engine);
  }
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(sessionsLeft, 0u);
}

}  // namespace
}  // namespace orvanel::engine
