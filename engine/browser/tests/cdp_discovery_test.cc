/*
 * Checks how the engine reads a browser's target list over HTTP, first through fetchCDPTargets
 * alone and then through NativeEngine::dispatch. Fake loopback endpoints supply canned responses,
 * and most tests compare the exact error text or the full JSON reply. The dispatch tests expect
 * the same numbered discovery errors, now wrapped in an engine reply that has its own error code.
 * The last test needs root: it starts a listener under another user id and uses the listener's
 * survival as proof that nobody connected.
 */
#include "engine/browser/cdp_discovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/browser/tests/loopback_peer.h"
#include "engine/core/native_engine.h"
#include "engine/tests/own_audit_log.h"

namespace orvanel::engine {
namespace {

using testing::FakeHttpEndpoint;
using testing::httpResponse;

TEST(TargetList, IsBoundedNeverRedirectedAndMustBeAnArrayOfObjects) {
  struct Case {
    std::string name;
    std::string response;
    std::string error;  // empty: succeeds
  };
  // The two brackets count towards the size, so adding kTargetListMaxBytes - 2 spaces gives
  // exactly the limit, and one more space gives limit + 1. Spaces are legal inside a JSON array,
  // so the padded text still parses to an empty list and size is the only thing that differs
  // between the two.
  const std::string exactLimit = "[" + std::string(kTargetListMaxBytes - 2, ' ') + "]";
  const std::string overLimit = "[" + std::string(kTargetListMaxBytes - 1, ' ') + "]";
  // The announced-length case sends only the two bytes [] after claiming 1048577, so its refusal
  // has to come from the header. The case without a length has no header to judge by, so there the
  // body itself must be counted. The 302 points at port 1, and the expected error 16 shows that
  // the redirect is reported and not followed.
  const Case cases[] = {
      {"a list of exactly the limit", httpResponse(200, exactLimit), ""},
      {"a list one byte over the limit", httpResponse(200, overLimit),
       "Orvanel.CDP error 18: CDP discovery response exceeds byte limit"},
      {"an announced length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n[]",
       "Orvanel.CDP error 18: CDP discovery response exceeds byte limit"},
      {"a body over the limit without a length",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + overLimit,
       "Orvanel.CDP error 18: CDP discovery response exceeds byte limit"},
      {"a redirect", httpResponse(302, "", "Location: http://127.0.0.1:1/json\r\n"),
       "Orvanel.CDP error 16: CDP discovery redirects are forbidden"},
      {"a server error", httpResponse(500, "[]"),
       "Orvanel.CDP error 7: CDP discovery returned a non-success status"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n",
       "Orvanel.CDP error 17: CDP discovery returned a non-HTTP response"},
      {"an object", httpResponse(200, R"({"id":"A"})"),
       "Orvanel.CDP error 5: invalid /json response"},
      {"an array with a number", httpResponse(200, R"([{"id":"A"},1])"),
       "Orvanel.CDP error 5: invalid /json response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures c by reference, which holds because the endpoint ends with the loop
    // iteration that owns the reference.
    FakeHttpEndpoint endpoint([&](const std::string&) { return c.response; });
    CDPResult<Json> list = fetchCDPTargets(endpoint.url(), 5);
    if (c.error.empty()) {
      ASSERT_TRUE(list.ok()) << list.error().text();
      EXPECT_EQ(list.value(), Json::array());
    } else {
      ASSERT_FALSE(list.ok());
      EXPECT_EQ(list.error().text(), c.error);
    }
  }
}

// A body that is no JSON at all reports code 0 with the parser's own message. Valid JSON of the
// wrong shape is a different failure, the numbered error 5 in the test above.
TEST(TargetList, ANonJsonBodyFailsWithTheParsersError) {
  FakeHttpEndpoint endpoint([](const std::string&) { return httpResponse(200, "<html>"); });
  CDPResult<Json> list = fetchCDPTargets(endpoint.url(), 5);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().code, 0);
  EXPECT_FALSE(list.error().message.empty());
}

TEST(TargetList, TimesOutWhenTheEndpointSaysNothing) {
  FakeHttpEndpoint endpoint(
      [](const std::string&) { return std::string(FakeHttpEndpoint::kSilence); });
  // The wait is a fraction of a second because the whole of it is spent before the call returns.
  CDPResult<Json> list = fetchCDPTargets(endpoint.url(), 0.3);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().text(), "Orvanel.CDP error 6: CDP discovery timed out");
}

TEST(TargetList, AsksForJsonUnderTheEndpointsPathWithoutAnOrigin) {
  FakeHttpEndpoint endpoint([](const std::string&) { return httpResponse(200, "[]"); });
  struct Case {
    std::string suffix;
    std::string requestLine;
  };
  // The json segment goes onto the path and not onto the end of the URL. With /base/?k=v the
  // trailing slash is not doubled and the query stays last, giving /base/json?k=v. An empty path
  // and a lone slash give the same request.
  const Case cases[] = {
      {"", "GET /json HTTP/1.1"},
      {"/", "GET /json HTTP/1.1"},
      {"/base", "GET /base/json HTTP/1.1"},
      {"/base/?k=v", "GET /base/json?k=v HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    ASSERT_TRUE(fetchCDPTargets(endpoint.url() + c.suffix, 5).ok());
    // One endpoint serves all four cases and keeps the heads it has received, so the last one
    // belongs to the request just made.
    const std::string head = endpoint.heads().back();
    EXPECT_TRUE(head.starts_with(c.requestLine + "\r\n")) << head;
    EXPECT_NE(head.find("Host: " + endpoint.url().substr(7) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Origin"), std::string::npos) << head;
  }
}

// The reply keeps the order of the list and gives every target the same five members. A member
// that is missing or is not text becomes an empty string: the title 7 turns into "", and the empty
// object yields five empty strings where it might have been dropped.
TEST(WebTargets, ListsEveryTargetWithTextMembers) {
  FakeHttpEndpoint endpoint([](const std::string&) {
    return httpResponse(
        200, R"([{"id":"P","type":"page","title":"T","url":"http://127.0.0.1:1/page.html",)"
             R"("webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/P"},)"
             R"({"id":"U","type":"browser_ui","title":7},{}])");
  });
  NativeEngine engine;
  const Json reply = engine.dispatch(Json{{"op", "web_targets"}, {"cdp_url", endpoint.url()}});
  const Json expected = {
      {"ok", true},
      {"protocol", "orvanel.local.v1"},
      {"operation", "web_targets"},
      {"cdp_url", endpoint.url()},
      {"targets",
       {{{"id", "P"},
         {"type", "page"},
         {"title", "T"},
         {"url", "http://127.0.0.1:1/page.html"},
         {"websocket", "ws://127.0.0.1:1/devtools/page/P"}},
        {{"id", "U"}, {"type", "browser_ui"}, {"title", ""}, {"url", ""}, {"websocket", ""}},
        {{"id", ""}, {"type", ""}, {"title", ""}, {"url", ""}, {"websocket", ""}}}}};
  EXPECT_EQ(reply, expected);
}

// The engine's code is cdp_discovery_failed whatever went wrong, so the numbered cause survives
// only in the message. The cases cover a refused address, a refused profile path, a request with
// neither member, and a failure that occurs after the endpoint has answered.
TEST(WebTargets, WrapsEveryFailureAsDiscoveryFailed) {
  FakeHttpEndpoint redirecting([](const std::string&) {
    return httpResponse(302, "", "Location: http://127.0.0.1:1/json\r\n");
  });
  struct Case {
    Json request;
    std::string message;
  };
  const Case cases[] = {
      {Json{{"cdp_url", "http://10.0.0.1:9222"}},
       "Orvanel.CDP error 4: CDP endpoint must be HTTP(S) loopback"},
      {Json{{"profile_path", "/etc"}},
       "Orvanel.CDP error 13: profile_path must resolve inside the current user's home directory"},
      {Json::object(), "Orvanel.CDP error 10: cdp_url or profile_path is required"},
      {Json{{"cdp_url", redirecting.url()}},
       "Orvanel.CDP error 16: CDP discovery redirects are forbidden"},
  };
  NativeEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The cases are const, so the operation name is added to a copy.
    Json request = c.request;
    request["op"] = "web_targets";
    const Json reply = engine.dispatch(request);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(reply, (Json{{"ok", false},
                           {"protocol", "orvanel.local.v1"},
                           {"error", {{"code", "cdp_discovery_failed"}, {"message", c.message}}}}));
  }
}

// A listener of another user, started the way an unprivileged neighbour would.
TEST(WebTargets, RefusesAnEndpointOwnedByAnotherUserWithoutTalkingToIt) {
  // Changing to another user id takes root, so an ordinary run skips the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a listener as another user";
  // The listener binds port 0 and prints the port it was given. This pipe becomes its standard
  // output and brings the number back to the test.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // execl returns only on failure. The child then leaves through _exit, so it runs none of the
  // test program's exit handlers.
  if (child == 0) {
    ::dup2(ready[1], 1);
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "/usr/bin/python3", "-u", "-c",
            "import socket,sys\n"
            "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
            "print(s.getsockname()[1]); sys.stdout.flush()\n"
            "c,_=s.accept(); sys.stderr.write('contacted\\n')\n",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // Reading stops at the newline or at end of file. The parent has closed its own write end, so if
  // the child fails to start, the pipe ends and line stays empty for the assertion below, where
  // the read would otherwise block for good.
  std::string line;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ready[0]);
  ASSERT_FALSE(line.empty());

  NativeEngine engine;
  const Json reply =
      engine.dispatch(Json{{"op", "web_targets"}, {"cdp_url", "http://127.0.0.1:" + line}});
  EXPECT_EQ(reply["error"]["code"], "cdp_discovery_failed");
  EXPECT_EQ(reply["error"]["message"],
            "Orvanel.CDP error 24: CDP endpoint is not owned by the current user");

  // Our own target list naming a page socket on that listener: the socket is refused too.
  FakeHttpEndpoint list([&](const std::string&) {
    // This list is served by the test's own process, so discovery succeeds and the ownership check
    // has to refuse the socket address named inside it.
    return httpResponse(200, R"([{"id":"P","type":"page","url":"http://127.0.0.1:1/",)"
                             R"("webSocketDebuggerUrl":"ws://127.0.0.1:)" +
                                 line + R"(/devtools/page/P"}])");
  });
  // The operation is now web_eval, so the same error 24 arrives under cdp_evaluation_failed and
  // not under cdp_discovery_failed.
  const Json evaluation = engine.dispatch(Json{{"op", "web_eval"},
                                               {"expression", "1"},
                                               {"allow_side_effects", true},
                                               {"cdp_url", list.url()}});
  EXPECT_EQ(evaluation["error"]["code"], "cdp_evaluation_failed");
  EXPECT_EQ(evaluation["error"]["message"],
            "Orvanel.CDP error 24: CDP endpoint is not owned by the current user");
  int status = 0;
  // The listener accepts one connection and then its script ends, so even a connection that sends
  // nothing would make it exit. With WNOHANG, waitpid returns 0 while the child is still running,
  // which here means still waiting in accept. The kill and the blocking wait after it then reap
  // the child.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the listener was contacted";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace orvanel::engine
