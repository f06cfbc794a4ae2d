/*
 * Checks how endpoint URLs are restricted to the local machine, how they are split into parts, and
 * which page addresses count as sign-in sensitive. The first test passes the same text to the HTTP
 * and the WebSocket check, so a row also shows that neither takes the other's schemes. The tests
 * work on strings and open no connection.
 */
#include "engine/browser/loopback_url.h"

#include <gtest/gtest.h>

#include "engine/browser/page_resolution.h"

namespace orvanel::engine {
namespace {

TEST(LoopbackURL, AcceptsOnlyLoopbackHostsWithTheExactSchemes) {
  struct Case {
    std::string text;
    bool http;       // passes loopbackBaseURL
    bool webSocket;  // passes loopbackWebSocketURL
  };
  const Case cases[] = {
      {"http://127.0.0.1:9222", true, false},
      {"https://localhost:9222/", true, false},
      {"http://LOCALHOST:9222", true, false},
      {"http://[::1]:9222", true, false},
      {"http://user@127.0.0.1:9222", true, false},
      {"HTTP://127.0.0.1:9222", false, false},
      {"Http://127.0.0.1:9222", false, false},
      {"http://10.0.0.1:9222", false, false},
      {"http://127.0.0.2:9222", false, false},
      {"http://localhost.example.com:9222", false, false},
      {"http://127.0.0.1@evil.example:9222", false, false},
      {"ftp://127.0.0.1:9222", false, false},
      {"http://127.0.0.1:99999", false, false},
      {"http://127.0.0.1:92x2", false, false},
      {"http:///json", false, false},
      {"127.0.0.1:9222", false, false},
      {"http://127.0.0.1 :9222", false, false},
      {"", false, false},
      {"ws://127.0.0.1:9222/devtools/page/A", false, true},
      {"wss://[::1]/devtools/page/A", false, true},
      {"WS://127.0.0.1:9222/devtools/page/A", false, false},
      {"ws://192.168.1.2:9222/devtools/page/A", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CDPResult<LoopbackURL> http = loopbackBaseURL(c.text);
    EXPECT_EQ(http.ok(), c.http);
    if (!http.ok()) {
      // The same text is expected whatever the reason for refusal, be it a wrong host, a bad port
      // or an empty string.
      EXPECT_EQ(http.error().text(), "Orvanel.CDP error 4: CDP endpoint must be HTTP(S) loopback");
    }
    CDPResult<LoopbackURL> ws = loopbackWebSocketURL(c.text);
    EXPECT_EQ(ws.ok(), c.webSocket);
    if (!ws.ok()) {
      EXPECT_EQ(ws.error().code, kCDPWebSocketNotLoopback);
    }
  }
}

TEST(LoopbackURL, SplitsHostPortAndTarget) {
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
    std::string target;
    std::string hostHeader;
  };
  // A missing port comes from the scheme, 80 for http and 443 for https. The fragment is not part
  // of the target, and an IPv6 host loses its brackets in host but keeps them in the Host header.
  const Case cases[] = {
      {"http://127.0.0.1:9222", "127.0.0.1", 9222, "/", "127.0.0.1:9222"},
      {"http://LocalHost/base?x=1#frag", "localhost", 80, "/base?x=1", "localhost:80"},
      {"https://[::1]", "::1", 443, "/", "[::1]:443"},
      {"ws://127.0.0.1:1/devtools/page/AB", "127.0.0.1", 1, "/devtools/page/AB", "127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<LoopbackURL> url = splitURL(c.text);
    // Stops the test on a failed split, since the lines below dereference the optional.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target(), c.target);
    EXPECT_EQ(url->hostHeader(), c.hostHeader);
  }
}

TEST(SignInSensitivePages, AreThoseOfTheSearchProvider) {
  struct Case {
    std::string url;
    bool refused;
  };
  // The name has to be a whole label of the host: "notgoogle.com" and a match in the path are let
  // through, while "mail.google.com.evil.example" is refused although it belongs to another
  // domain. The ftp row shows that the scheme matters as well.
  const Case cases[] = {
      {"https://google.com/", true},
      {"https://www.google.com/search?q=x", true},
      {"HTTPS://ACCOUNTS.GOOGLE.COM/", true},
      {"https://google.de/", true},
      {"http://www.google.co.uk/", true},
      {"https://mail.google.com.evil.example/", true},
      {"https://notgoogle.com/", false},
      {"https://googleblog.example/", false},
      {"https://example.com/google.com", false},
      {"file:///google.com/x", false},
      {"about:blank", false},
      {"chrome://newtab/", false},
      {"ftp://google.com/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(browserURLRequiresEstablishedIdentity(c.url), c.refused);
  }
}

}  // namespace
}  // namespace orvanel::engine
