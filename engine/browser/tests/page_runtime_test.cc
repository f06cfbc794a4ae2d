/*
 * Checks the page helpers that ask a browser for its main frame, for an isolated script world and
 * for the value of an expression. Most tests run a real CDPSession against a fake page on
 * loopback: the helper sends a request, the fake records it and replies with the result the test
 * chose, and the test then compares both the returned value and the recorded request. The last
 * test parses replies directly, without a connection.
 */
#include "engine/browser/page_runtime.h"

#include <gtest/gtest.h>

#include "engine/browser/tests/loopback_peer.h"

namespace orvanel::engine {
namespace {

using testing::FakeDevToolsPage;
using testing::Frame;
using testing::replyTo;

// Answers a request with one reply built from the given function, which runs on the fake page's
// thread. The member order matters: session is initialised from page.url(), so page has to be
// declared first, and it also outlives the session's reference on destruction.
struct ScriptedPage {
  explicit ScriptedPage(std::function<Json(const Json&)> result)
      : page([result](const Json& r) { return std::vector<Frame>{replyTo(r, result(r))}; }),
        session(std::make_shared<CDPSession>(loopbackWebSocketURL(page.url()).value())) {}
  FakeDevToolsPage page;
  std::shared_ptr<CDPSession> session;
};

TEST(PageIdentity, NeedsANonEmptyFrameAndLoaderId) {
  struct Case {
    std::string name;
    Json result;
    std::optional<BrowserPageIdentity> identity;
  };
  // A missing url is tolerated and becomes empty, while a loader id that is empty or a number
  // makes the whole identity unavailable.
  const Case cases[] = {
      {"complete",
       {{"frameTree", {{"frame", {{"id", "F"}, {"loaderId", "L"}, {"url", "http://x/"}}}}}},
       BrowserPageIdentity{"F", "L", "http://x/"}},
      {"without url",
       {{"frameTree", {{"frame", {{"id", "F"}, {"loaderId", "L"}}}}}},
       BrowserPageIdentity{"F", "L", ""}},
      {"empty loader", {{"frameTree", {{"frame", {{"id", "F"}, {"loaderId", ""}}}}}}, std::nullopt},
      {"loader not text",
       {{"frameTree", {{"frame", {{"id", "F"}, {"loaderId", 3}}}}}},
       std::nullopt},
      {"no frame", {{"frameTree", Json::object()}}, std::nullopt},
      {"frame tree not an object", {{"frameTree", Json::array()}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page for each case keeps the recorded requests apart, so at(0) below is the request
    // of this case.
    ScriptedPage fake([&](const Json&) { return c.result; });
    CDPResult<BrowserPageIdentity> identity = pageIdentity(*fake.session);
    if (c.identity) {
      ASSERT_TRUE(identity.ok()) << identity.error().text();
      EXPECT_EQ(identity.value(), *c.identity);
    } else {
      ASSERT_FALSE(identity.ok());
      EXPECT_EQ(identity.error().text(),
                "Orvanel.CDP error 20: CDP main-frame identity is unavailable");
    }
    // Checked for failing cases too: the request must have gone out before the reply was rejected.
    EXPECT_EQ(fake.page.received().at(0)["method"], "Page.getFrameTree");
  }
}

TEST(IsolatedContext, NamesTheWorldAfterEachSnapshot) {
  std::int64_t next = 40;
  // The counter is raised before use, so the first world gets 41 and the second 42. Distinct ids
  // show that the second call asks the page again and doesn't reuse the first answer.
  ScriptedPage fake([&](const Json&) { return Json{{"executionContextId", ++next}}; });
  EXPECT_EQ(isolatedContext(*fake.session, "F", "one").value(), 41);
  EXPECT_EQ(isolatedContext(*fake.session, "F", "two").value(), 42);
  const std::vector<Json> sent = fake.page.received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "Page.createIsolatedWorld");
  // "grantUniveralAccess" is spelled this way in the DevTools protocol itself; a corrected
  // spelling would not be recognised by a browser.
  EXPECT_EQ(
      sent[0]["params"],
      (Json{{"frameId", "F"}, {"worldName", "snapshot-one"}, {"grantUniveralAccess", false}}));
  EXPECT_EQ(sent[1]["params"]["worldName"], "snapshot-two");

  // The id is the text "7", not a number, and must be refused, not converted.
  ScriptedPage broken([](const Json&) { return Json{{"executionContextId", "7"}}; });
  CDPResult<std::int64_t> refused = isolatedContext(*broken.session, "F", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "Orvanel.CDP error 21: CDP isolated execution context is unavailable");
}

TEST(RuntimeEvaluate, SendsSideEffectFlagsAndOnlyTheGivenOptions) {
  struct Case {
    bool allowSideEffects;
    std::optional<std::int64_t> context;
    std::optional<std::string> group;
    Json params;
  };
  // Allowing side effects sets userGesture and clears throwOnSideEffect, so the two are opposites
  // in both rows. Without a context or group the keys must be absent, not null; comparing the
  // whole params object catches an extra key.
  const Case cases[] = {
      {false,
       std::nullopt,
       std::nullopt,
       {{"expression", "1+1"},
        {"returnByValue", true},
        {"awaitPromise", true},
        {"userGesture", false},
        {"throwOnSideEffect", true}}},
      {true,
       5,
       "snapshot-s",
       {{"expression", "1+1"},
        {"returnByValue", true},
        {"awaitPromise", true},
        {"userGesture", true},
        {"throwOnSideEffect", false},
        {"contextId", 5},
        {"objectGroup", "snapshot-s"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowSideEffects);
    ScriptedPage fake([](const Json&) {
      // replyTo puts this under another "result", so the message on the wire has the value two
      // levels down, and runtimeEvaluate is expected to return the inner object.
      return Json{{"result", {{"type", "number"}, {"value", 2}}}};
    });
    CDPResult<Json> remote =
        runtimeEvaluate("1+1", *fake.session, true, c.context, c.group, c.allowSideEffects);
    ASSERT_TRUE(remote.ok());
    EXPECT_EQ(remote.value(), (Json{{"type", "number"}, {"value", 2}}));
    EXPECT_EQ(fake.page.received().at(0)["params"], c.params);
  }
}

TEST(RuntimeRemoteObject, AnExceptionWinsAndOddShapesGiveAnEmptyObject) {
  struct Case {
    std::string name;
    Json reply;
    std::optional<Json> remote;
    std::string error;
  };
  // The presence of exceptionDetails decides, not its value: even null gives error 12, with "null"
  // as its text. The expected JSON lists lineNumber before text although the row is written the
  // other way round, because the keys come out sorted.
  const Case cases[] = {
      {"a remote object",
       {{"result", {{"result", {{"objectId", "o1"}}}}}},
       Json{{"objectId", "o1"}},
       ""},
      {"an exception next to a result",
       {{"result",
         {{"result", {{"type", "object"}}},
          {"exceptionDetails", {{"text", "Uncaught"}, {"lineNumber", 0}}}}}},
       std::nullopt,
       R"(Orvanel.CDP error 12: {"lineNumber":0,"text":"Uncaught"})"},
      {"exception details that are null",
       {{"result", {{"exceptionDetails", nullptr}}}},
       std::nullopt,
       "Orvanel.CDP error 12: null"},
      {"result not an object", {{"result", 3}}, Json::object(), ""},
      {"no inner result", {{"result", Json::object()}}, Json::object(), ""},
      {"no result at all", {{"id", 1}}, Json::object(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDPResult<Json> remote = runtimeRemoteObject(c.reply);
    // A row without a remote object expects a failure; an empty object is a successful result and
    // is compared like the others.
    if (c.remote) {
      ASSERT_TRUE(remote.ok());
      EXPECT_EQ(remote.value(), *c.remote);
    } else {
      ASSERT_FALSE(remote.ok());
      EXPECT_EQ(remote.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
