/*
 * Drives CDPSession against fake DevTools pages on loopback and checks its request numbering, its
 * choice of reply, its error reporting and its state after a failure. A page runs a script that
 * turns each request into the frames to send back, and it records what it received, so a test can
 * look at both ends of the socket. Two error flags recur: requestFailure separates a broken
 * exchange from an error the page itself answered with, and requestSent tells whether the request
 * had gone out. Once an exchange breaks or the session is closed, the session must stay unusable.
 */
#include "engine/browser/cdp_session.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/browser/tests/loopback_peer.h"

namespace orvanel::engine {
namespace {

using testing::FakeDevToolsPage;
using testing::Frame;
using testing::frameOf;
using testing::replyTo;

std::shared_ptr<CDPSession> sessionFor(const std::string& url) {
  // The URL goes through loopbackWebSocketURL and its value is taken unchecked, so callers must
  // pass a valid loopback WebSocket address.
  return std::make_shared<CDPSession>(loopbackWebSocketURL(url).value());
}

std::vector<std::int64_t> idsOf(const std::vector<Json>& requests) {
  std::vector<std::int64_t> ids;
  for (const Json& r : requests) ids.push_back(r["id"].get<std::int64_t>());
  return ids;
}

FakeDevToolsPage::Script answerEverything() {
  // Each request gets one reply with its own id and an empty result, which is enough for a call to
  // succeed.
  return [](const Json& request) { return std::vector<Frame>{replyTo(request, Json::object())}; };
}

TEST(CDPSession, NumbersRequestsPerSessionAndSendsThemAsSortedCompactJson) {
  FakeDevToolsPage first(answerEverything());
  FakeDevToolsPage second(answerEverything());
  auto a = sessionFor(first.url());
  auto b = sessionFor(second.url());
  ASSERT_TRUE(a->call("Page.enable", Json::object(), 5).ok());
  ASSERT_TRUE(b->call("Page.enable", Json::object(), 5).ok());
  ASSERT_TRUE(a->call("Runtime.evaluate", Json{{"z", 1}, {"a", "x/y"}}, 5).ok());
  // Session b sends its request between the two of session a, yet a still counts 1, 2 and b starts
  // at 1. A counter shared by both sessions would have given a the ids 1 and 3.
  EXPECT_EQ(idsOf(first.received()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(idsOf(second.received()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(
      first.received()[1],
      (Json{{"id", 2}, {"method", "Runtime.evaluate"}, {"params", {{"a", "x/y"}, {"z", 1}}}}));
  EXPECT_EQ(first.connections(), 1) << "one socket carries every request of a page";
}

TEST(CDPSession, OpensTheSocketWithoutAnOriginAndWithTheURLsHost) {
  FakeDevToolsPage page(answerEverything());
  auto session = sessionFor(page.url());
  ASSERT_TRUE(session->call("Page.enable", Json::object(), 5).ok());
  const std::string head = page.handshake();
  EXPECT_NE(head.find("GET /devtools/page/FAKE HTTP/1.1"), std::string::npos) << head;
  EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(page.port())), std::string::npos) << head;
  // Chromium turns away a DevTools WebSocket handshake whose Origin it has not been told to allow,
  // so the header must be absent.
  EXPECT_EQ(head.find("Origin"), std::string::npos) << head;
}

TEST(CDPSession, SkipsWhatIsNotItsReplyAndFailsOnBrokenMessages) {
  struct Case {
    std::string name;
    // Takes the request so that the frames can be built around its id.
    std::function<std::vector<Frame>(const Json& request)> frames;
    bool ok;
    int code;  // of the failure; 0 for a platform or parser error
    // True when the exchange itself broke. An error object sent by the page is a proper answer, so
    // it gives code 3 with this flag false and the session still usable.
    bool requestFailure;
    bool usableAfter;
  };
  const auto reply = [](const Json& r, const Json& result) { return replyTo(r, result); };
  // The request under test has id 2. In the late-reply case the frames carry id 1, an array, the
  // text id "1" and an empty object, and all four must be passed over before the real reply
  // counts. The last two cases break the stream itself: text that does not parse, and a frame of
  // 8388609 bytes, one more than 8 MiB.
  const std::vector<Case> cases = {
      {"event before the reply",
       [&](const Json& r) {
         return std::vector<Frame>{
             frameOf(Json{{"method", "Page.loadEventFired"}, {"params", Json::object()}}),
             reply(r, Json{{"v", 1}})};
       },
       true, 0, false, true},
      {"late reply with a smaller id, an empty array and an id that is not an integer",
       [&](const Json& r) {
         return std::vector<Frame>{
             frameOf(Json{{"id", r["id"].get<int>() - 1}, {"result", {{"v", 0}}}}), Frame{"[]"},
             frameOf(Json{{"id", "1"}}), Frame{"{}"}, reply(r, Json{{"v", 1}})};
       },
       true, 0, false, true},
      {"reply as a binary frame",
       [&](const Json& r) {
         Frame f = reply(r, Json{{"v", 1}});
         f.binary = true;
         return std::vector<Frame>{f};
       },
       true, 0, false, true},
      {"error member that is a string",
       [&](const Json& r) {
         // Only an error member that is an object counts as a failure, so this text leaves the
         // call successful.
         return std::vector<Frame>{frameOf(Json{{"id", r["id"]}, {"error", "odd"}})};
       },
       true, 0, false, true},
      {"error object",
       [&](const Json& r) {
         return std::vector<Frame>{frameOf(Json{
             {"id", r["id"]}, {"error", {{"code", -32601}, {"message", "'X.y' wasn't found"}}}})};
       },
       false, 3, false, true},
      {"a frame that is not JSON",
       [](const Json&) { return std::vector<Frame>{Frame{"not json"}}; }, false, 0, true, false},
      {"a frame over the message limit",
       [](const Json&) { return std::vector<Frame>{Frame{std::string(8388609, ' ')}}; }, false, 19,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first request gets a plain reply, so the request under test has id 2 and the late-reply
    // case can send id 1, which really was used before. The flag is declared ahead of the page
    // because the page's script refers to it.
    bool first = true;
    FakeDevToolsPage page([&](const Json& r) {
      if (first) {
        first = false;
        return std::vector<Frame>{replyTo(r, Json::object())};
      }
      return c.frames(r);
    });
    auto session = sessionFor(page.url());
    ASSERT_TRUE(session->call("Page.enable", Json::object(), 5).ok());
    CDPResult<Json> result = session->call("Page.getFrameTree", Json::object(), 5);
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error().text());
    if (c.ok) {
      // A successful call returns the whole message, id included, and not just its result member.
      EXPECT_EQ(result.value()["id"], 2);
    } else {
      EXPECT_EQ(result.error().code, c.code) << result.error().text();
      EXPECT_EQ(result.error().requestFailure, c.requestFailure);
      if (c.requestFailure) {
        // These failures appear while reading the answer, so the request had already gone out and
        // the page may have acted on it.
        EXPECT_TRUE(result.error().requestSent);
      }
    }
    EXPECT_EQ(session->isUsable(), c.usableAfter);
  }
}

TEST(CDPSession, ShowsTheMembersOfAnErrorObject) {
  FakeDevToolsPage page([](const Json& r) {
    return std::vector<Frame>{frameOf(
        Json{{"id", r["id"]}, {"error", {{"code", -32000}, {"message", "Cannot find context"}}}})};
  });
  auto session = sessionFor(page.url());
  CDPResult<Json> result = session->call("Runtime.evaluate", Json::object(), 5);
  ASSERT_FALSE(result.ok());
  // The text is the numbered prefix followed by the page's error object as compact JSON, so the
  // browser's own code and message both stay visible.
  EXPECT_EQ(result.error().text(),
            R"(Orvanel.CDP error 3: {"code":-32000,"message":"Cannot find context"})");
}

TEST(CDPSession, ALoneSurrogateInAReplyBecomesTheReplacementCharacter) {
  FakeDevToolsPage page([](const Json& r) {
    return std::vector<Frame>{Frame{R"({"id":)" + std::to_string(r["id"].get<int>()) +
                                    R"(,"result":{"label":"ab\ud83d"}})"}};
  });
  auto session = sessionFor(page.url());
  CDPResult<Json> result = session->call("Runtime.evaluate", Json::object(), 5);
  ASSERT_TRUE(result.ok()) << result.error().text();
  // EF BF BD is U+FFFD in UTF-8. The broken half becomes that one character, the text before it is
  // kept, and the session goes on working.
  EXPECT_EQ(result.value()["result"]["label"], "ab\xEF\xBF\xBD");
  EXPECT_TRUE(session->isUsable());
}

TEST(CDPSession, RetainsEvaluatedObjectGroupsAndReleasesEachOnceOnClose) {
  FakeDevToolsPage page([](const Json& r) {
    if (r["params"].value("objectGroup", "") == "refused") {
      return std::vector<Frame>{
          frameOf(Json{{"id", r["id"]}, {"error", {{"code", 1}, {"message", "no"}}}})};
    }
    return std::vector<Frame>{replyTo(r, Json::object())};
  });
  auto session = sessionFor(page.url());
  // The result is dropped on purpose, since the refused group is meant to fail.
  const auto call = [&](const char* method, const char* group) {
    (void)session->call(method, Json{{"objectGroup", group}}, 5);
  };
  call("Runtime.evaluate", "snapshot-a");
  call("Runtime.evaluate", "refused");
  call("Runtime.evaluate", "snapshot-b");
  call("Runtime.evaluate", "snapshot-c");
  call("Runtime.callFunctionOn", "untracked");
  call("Runtime.releaseObjectGroup", "snapshot-c");
  // Only a successful Runtime.evaluate adds its group. The refused one was answered with an error,
  // untracked came through another method, and snapshot-c was already released by hand, which
  // leaves a and b in the order they were added.
  EXPECT_EQ(session->retainedObjectGroups(),
            (std::vector<std::string>{"snapshot-a", "snapshot-b"}));

  // Counting the requests first separates what close sends from the six calls above.
  const std::size_t before = page.received().size();
  session->close();
  session->close();
  const std::vector<Json> all = page.received();
  std::vector<Json> releases(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  // close ran twice, so two releases and not four show that the second call sends nothing.
  ASSERT_EQ(releases.size(), 2u);
  for (const Json& r : releases) EXPECT_EQ(r["method"], "Runtime.releaseObjectGroup");
  EXPECT_EQ(releases[0]["params"]["objectGroup"], "snapshot-a");
  EXPECT_EQ(releases[1]["params"]["objectGroup"], "snapshot-b");
  EXPECT_FALSE(session->isUsable());
  EXPECT_TRUE(session->retainedObjectGroups().empty());

  CDPResult<Json> after = session->call("Page.enable", Json::object(), 5);
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(after.error().requestFailure);
  EXPECT_FALSE(after.error().requestSent);
}

TEST(CDPSession, ATimeOutLeavesTheSessionUnusableAndItsSocketUnused) {
  FakeDevToolsPage page([](const Json& r) {
    if (r["method"] == "Page.enable") return std::vector<Frame>{replyTo(r, Json::object())};
    // An empty list of frames means no answer, so anything but Page.enable runs into its time-out.
    return std::vector<Frame>{};
  });
  auto session = sessionFor(page.url());
  ASSERT_TRUE(session->call("Page.enable", Json::object(), 5).ok());
  CDPResult<Json> result = session->call("Runtime.evaluate", Json::object(), 0.2);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "Orvanel.CDP error 1: CDP request timed out");
  EXPECT_TRUE(result.error().requestFailure);
  EXPECT_TRUE(result.error().requestSent);
  EXPECT_FALSE(session->isUsable());

  CDPResult<Json> next = session->call("Page.enable", Json::object(), 5);
  ASSERT_FALSE(next.ok());
  EXPECT_TRUE(next.error().requestFailure);
  EXPECT_FALSE(next.error().requestSent);
  // The page saw Page.enable and the evaluation that timed out. The third call failed inside the
  // session and never reached the socket, which agrees with requestSent being false.
  EXPECT_EQ(page.received().size(), 2u);
}

// Binds port 0 so that the system picks a free port, reads the number back with getsockname and
// closes the socket without ever listening on it. A connection to that port then has nobody to
// answer it.
std::uint16_t unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(CDPSession, ASocketThatCannotOpenFailsTheFirstRequestUnsent) {
  // Reads the handshake before answering with a redirect, which the session must treat as a failed
  // opening and not follow.
  testing::LoopbackPeer redirecting([](int fd) {
    testing::readRequestHead(fd);
    testing::writeAll(
        fd, "HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n");
  });
  struct Case {
    std::string name;
    std::string url;
  };
  const Case cases[] = {
      {"nothing listens", "ws://127.0.0.1:" + std::to_string(unusedPort()) + "/devtools/page/X"},
      {"the handshake is redirected",
       "ws://127.0.0.1:" + std::to_string(redirecting.port()) + "/devtools/page/X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = sessionFor(c.url);
    CDPResult<Json> result = session->call("Page.enable", Json::object(), 5);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().requestFailure);
    // No socket was ever opened, so the caller can be sure the command did not run in any page.
    EXPECT_FALSE(result.error().requestSent);
    EXPECT_FALSE(session->isUsable());
  }
}

}  // namespace
}  // namespace orvanel::engine
