/*
 * Tests the fetch command against real sockets on the loopback address. Each test gets two
 * scripted servers, which are two origins because their ports differ, and the fixture fills their
 * routes before a test runs. The server threads answer one connection at a time and record request
 * heads, so a test can check the answer and also how many requests were sent, to whom and with
 * which headers. Routes and recorded requests are shared between the test and the server threads
 * and are guarded by a mutex.
 */
#include "engine/local_tools/fetch_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

// An HTTP/1.1 server on 127.0.0.1 that answers each path with fixed response bytes and
// then closes the connection. It records the head of every request it read.
class ScriptedHTTPServer {
 public:
  // The response of a route that never answers.
  static constexpr const char* kSilent = "(silent)";

  ScriptedHTTPServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which makes the kernel choose a free one, so servers and parallel test
    // runs do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The address now holds the port that bind picked, in network byte order.
    port_ = ntohs(address.sin_port);
    // A byte in this pipe wakes the server thread, which otherwise waits in poll without a time
    // limit.
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    // Started last, when the listener and the pipe that serve() polls are open.
    thread_ = std::thread([this] { serve(); });
  }
  // The byte is not read by anyone, so it stays visible to both places that poll the pipe: a
  // silent answer returns because of it, and serve() then sees it again and ends. The descriptors
  // are closed after the join, when the thread can no longer use them.
  ~ScriptedHTTPServer() {
    (void)::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  void route(const std::string& path, std::string response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(response);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, since the server thread may append while the caller looks
  // through the list.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) continue;
      // Checked before accepting, so a stop wins over a connection that is waiting at the same
      // moment.
      if (watched[1].revents != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }
  void answer(int connection) {
    std::string head;
    char buffer[4096];
    // The head may arrive in several pieces, so it is collected until the blank line that ends it.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
      // A client that leaves before its head is complete gets no answer and is not recorded.
      if (count <= 0) return;
      head.append(buffer, static_cast<std::size_t>(count));
    }
    // For "GET /a.txt HTTP/1.1" the first space is at 3, so the path starts at 4; the next space
    // is at 10, which gives 10 - 4 = 6 characters, "/a.txt".
    const std::size_t pathStart = head.find(' ') + 1;
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
    // Stays the answer for a path without a route, such as /missing.
    std::string response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
      // Held just for the list and the lookup. Sending can block, and a test asking for the
      // requests should not have to wait for it.
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer is sent, so a client that has its answer can count on its
      // request being in the list.
      requests_.push_back(head);
      if (const auto found = routes_.find(path); found != routes_.end()) response = found->second;
    }
    if (response == kSilent) {
      // Holds the connection without a word until the client leaves or the server stops.
      pollfd watched[2] = {{connection, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      (void)::poll(watched, 2, -1);
      return;
    }
    std::size_t sent = 0;
    // send may accept only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
    // client that has already hung up, as one may do when a body is too large, into an error
    // return; a SIGPIPE would end the whole test program.
    while (sent < response.size()) {
      const ssize_t count =
          ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) break;
      sent += static_cast<std::size_t>(count);
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client close first, so that it reads the whole answer before the reset.
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }

  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The length is that of the body as sent, 6 for "hello\n". Extra headers have to end in their own
// line break, because the blank line that closes the head follows them directly.
std::string withLength(const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}
// With no length given, the end of the connection marks the end of the body, so a client learns
// the size only by counting what arrives.
std::string withoutLength(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
}
std::string redirect(const std::string& location, const std::string& extraHeaders = "") {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

// Every fetch runs with proxy variables that point nowhere: none may be used.
class FetchNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) {
      // Copied into a string before setenv replaces the variable. A variable that was not set gets
      // no entry, which tells TearDown to remove it and not to set it to an empty value.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::setenv(name, "http://127.0.0.1:9", 1);
    }
    server_.route("/a.txt", withLength("hello\n"));
    server_.route("/nolen", withoutLength("hello\n"));
    server_.route("/bad", withLength("a\xff" "b"));
    server_.route("/same", redirect("/a.txt"));
    // Two redirects in a row, first an absolute location and then a relative one, both on the same
    // origin.
    server_.route("/chain", redirect(server_.url("/same")));
    // Differs from the requested origin in the port alone; the two routes below differ in the
    // scheme alone and in the host alone. localhost may reach the same server, but it is another
    // name and so another origin.
    server_.route("/port", redirect("http://127.0.0.1:" + std::to_string(other_.port()) + "/a.txt"));
    server_.route("/scheme", redirect("https://127.0.0.1:" + std::to_string(server_.port()) + "/a.txt"));
    server_.route("/host", redirect("http://localhost:" + std::to_string(server_.port()) + "/a.txt"));
    server_.route("/noloc", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    server_.route("/gone", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
    server_.route("/loop", redirect("/loop"));
    server_.route("/cookie", redirect("/a.txt", "Set-Cookie: session=abc; Path=/\r\n"));
    // Announces 100 bytes and sends none, so a refusal with a limit of 99 can come only from the
    // declared length.
    server_.route("/declared", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    // "hello\n" and 100 times "a", gzip-compressed (26 and 24 bytes): the declared length is
    // that of the compressed bytes, and the cap counts the decoded ones.
    server_.route("/gzip", withLength(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd"
                                                  "\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00",
                                                  26),
                                      "Content-Encoding: gzip\r\n"));
    server_.route("/gzip100", withLength(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x4b\x4c"
                                                     "\xa4\x3d\x00\x00\x64\x7a\x70\xaf\x64\x00\x00\x00",
                                                     24),
                                         "Content-Encoding: gzip\r\n"));
    server_.route("/silent", ScriptedHTTPServer::kSilent);
    other_.route("/a.txt", withLength("other\n"));
  }
  // The environment belongs to the whole process, so tests that run later would inherit the
  // changed variables.
  void TearDown() override {
    for (const char* name : kProxyVariables) {
      if (const auto found = saved_.find(name); found != saved_.end()) {
        ::setenv(name, found->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  LocalToolsContext context() const {
    LocalToolsContext context(kClock);
    context.workingDirectory = folder_.path();
    return context;
  }

  static constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                                    "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  std::map<std::string, std::string> saved_;
  ScriptedHTTPServer server_;
  // Has a route of its own with a different body, so a redirect wrongly followed to it would show
  // in the content and in its request list.
  ScriptedHTTPServer other_;
  test_support::TempDirectory folder_;
};

TEST_F(FetchNamespace, AnswersBodiesWithinTheRules) {
  struct Case {
    std::string path;
    Words options;
    std::string content;  // empty: the error below
    std::string code;
    std::string message;
  };
  const std::string tooLarge = "response exceeds --max-bytes";
  const std::string crossOrigin = "fetch refuses redirects outside the requested origin";
  // The limit is inclusive: 6 bytes pass with 6 and fail with 5, with or without a declared
  // length. For /gzip the 26 compressed bytes just fit and decode to 6. For /gzip100 the 24
  // compressed bytes are well under 99, but the decoded 100 are not. In /bad the one invalid byte
  // is replaced by the three bytes of U+FFFD. A redirect without a location is reported by its
  // status like any other answer that is not a success.
  const Case cases[] = {
      {"/a.txt", {}, "hello\n", "", ""},
      {"/a.txt", {"--max-bytes", "6"}, "hello\n", "", ""},
      {"/a.txt", {"--max-bytes", "5"}, "", "response_too_large", tooLarge},
      {"/nolen", {"--max-bytes", "6"}, "hello\n", "", ""},
      {"/nolen", {"--max-bytes", "5"}, "", "response_too_large", tooLarge},
      {"/declared", {"--max-bytes", "99"}, "", "response_too_large", tooLarge},
      {"/bad", {}, "a\xef\xbf\xbd" "b", "", ""},
      {"/same", {}, "hello\n", "", ""},
      {"/chain", {}, "hello\n", "", ""},
      {"/cookie", {}, "hello\n", "", ""},
      {"/gzip", {"--max-bytes", "26"}, "hello\n", "", ""},
      {"/gzip100", {"--max-bytes", "99"}, "", "response_too_large", tooLarge},
      {"/port", {}, "", "cross_origin_redirect_forbidden", crossOrigin},
      {"/scheme", {}, "", "cross_origin_redirect_forbidden", crossOrigin},
      {"/host", {}, "", "cross_origin_redirect_forbidden", crossOrigin},
      {"/missing", {}, "", "http_status_error", "fetch returned HTTP status 404"},
      {"/gone", {}, "", "http_status_error", "fetch returned HTTP status 500"},
      {"/noloc", {}, "", "http_status_error", "fetch returned HTTP status 302"},
      {"/loop", {}, "", "fetch_failed", "too many HTTP redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + ::testing::PrintToString(c.options));
    Words arguments{"fetch", server_.url(c.path)};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolResult<Json> answer = fetch(arguments, context());
    // No case expects an empty body, so empty content can mark the cases that fail.
    if (c.content.empty()) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().code, c.code);
      EXPECT_EQ(answer.error().message, c.message);
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error().code << ": " << answer.error().message;
    const Json& document = answer.value();
    EXPECT_EQ(document["content"], c.content);
    // This is the address that was asked for, even after redirects: for /same it remains /same,
    // not /a.txt.
    EXPECT_EQ(document["url"], server_.url(c.path));
    EXPECT_EQ(document["component"], "fetch");
    EXPECT_EQ(document["operation"], "fetch");
    EXPECT_EQ(document["ok"], true);
    EXPECT_EQ(document["protocol"], "orvanel.local-tools.v1");
    EXPECT_FALSE(document.contains("output"));
  }
  // The repaired text would be 1 + 3 + 1 = 5 bytes long, so the count tells which of the two was
  // measured.
  const ToolResult<Json> raw = fetch({"fetch", server_.url("/bad")}, context());
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.value()["bytes"], 3);  // the bytes received, not the repaired text
}

TEST_F(FetchNamespace, SendsNoCookiesAndUsesNoProxy) {
  ASSERT_TRUE(fetch({"fetch", server_.url("/cookie")}, context()).ok());
  const std::vector<std::string> requests = server_.requests();
  // One request for /cookie and one for the target of its redirect; the second is where a stored
  // cookie would be sent back.
  ASSERT_EQ(requests.size(), 2u);
  // The request line is in origin form: it came straight here, not through a proxy.
  EXPECT_EQ(requests[0].rfind("GET /cookie HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET /a.txt HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_EQ(requests[1].find("Cookie"), std::string::npos) << requests[1];
  EXPECT_TRUE(other_.requests().empty());
}

// The limits are cut to nothing here, so the outcome does not depend on how fast anything runs.
TEST_F(FetchNamespace, EndsAtTheTransferLimitOrTheDeadline) {
  // Each half of this test changes one limit and leaves the others at their defaults, so the error
  // code tells which of them ended the fetch.
  FetchLimits shortTransfer;
  shortTransfer.transferMilliseconds = 1;
  const ToolResult<Json> transfer = fetch({"fetch", server_.url("/silent")}, context(), shortTransfer);
  ASSERT_FALSE(transfer.ok());
  EXPECT_EQ(transfer.error().code, "fetch_failed");
  // libcurl's own text, which names the phase the limit struck (resolving, connecting, ...).
  EXPECT_FALSE(transfer.error().message.empty());

  FetchLimits noTime;
  // The message below is fixed text: it names 35 seconds although the deadline here is zero.
  noTime.deadlineMilliseconds = 0;
  const ToolResult<Json> deadline = fetch({"fetch", server_.url("/silent")}, context(), noTime);
  ASSERT_FALSE(deadline.ok());
  EXPECT_EQ(deadline.error().code, "fetch_timeout");
  EXPECT_EQ(deadline.error().message, "fetch exceeded the 35 second deadline");
}

TEST_F(FetchNamespace, FollowsAtMostTwentyRedirects) {
  ASSERT_FALSE(fetch({"fetch", server_.url("/loop")}, context()).ok());
  // The first request and 20 redirects make 21; the redirect in the last answer is no longer
  // followed.
  EXPECT_EQ(server_.requests().size(), 21u);
}

TEST_F(FetchNamespace, RefusesBadArgumentsBeforeAnyTraffic) {
  const std::string noURL = "fetch requires an http or https URL";
  const std::string noHost = "fetch requires an http or https URL with a host";
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {{}, "invalid_url", noURL},
      {{"fetch"}, "invalid_url", noURL},
      {{"get", server_.url("/a.txt")}, "invalid_url", noURL},
      {{"fetch", "ftp://x"}, "invalid_url", noURL},
      {{"fetch", "file:///etc/passwd"}, "invalid_url", noURL},
      {{"fetch", "127.0.0.1/a.txt"}, "invalid_url", noURL},
      {{"fetch", "://x"}, "invalid_url", noURL},
      {{"fetch", "http://exa mple/"}, "invalid_url", noURL},
      {{"fetch", "http://example/\t"}, "invalid_url", noURL},
      {{"fetch", " " + server_.url("/a.txt")}, "invalid_url", noURL},
      {{"fetch", "http:///x"}, "invalid_url", noHost},
      {{"fetch", "https://"}, "invalid_url", noHost},
      {{"fetch", "http:x"}, "invalid_url", noHost},
      {{"fetch", "http://user@:80/"}, "invalid_url", noHost},
      {{"fetch", server_.url("/a.txt"), "--max-bytes", "0"}, "invalid_integer_option",
       "--max-bytes must be between 1 and 25000000"},
      {{"fetch", server_.url("/a.txt"), "--max-bytes", "25000001"}, "invalid_integer_option",
       "--max-bytes must be between 1 and 25000000"},
      {{"fetch", server_.url("/a.txt"), "--max-bytes"}, "invalid_integer_option",
       "--max-bytes must be between 1 and 25000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolResult<Json> answer = fetch(c.arguments, context());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
  }
  // Several cases name a route that would answer, so an empty list shows that the arguments were
  // checked first.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FetchNamespace, SchemesAndDefaultPortsMakeOneOrigin) {
  // Scheme and host are compared without regard to case, a missing port becomes the scheme's
  // default (443 here, 80 on the next line), and the path, user and password play no part.
  EXPECT_EQ(HTTPOrigin::of("HTTPS://Example.COM/x"), HTTPOrigin::of("https://example.com:443/y"));
  EXPECT_EQ(HTTPOrigin::of("http://example.com/"), HTTPOrigin::of("http://u:p@example.com:80"));
  EXPECT_NE(HTTPOrigin::of("http://example.com/"), HTTPOrigin::of("https://example.com/"));
  EXPECT_NE(HTTPOrigin::of("http://example.com/"), HTTPOrigin::of("http://example.com:8080/"));
  // An IPv6 host keeps its brackets, which separate its colons from the one before the port.
  EXPECT_EQ(HTTPOrigin::of("http://[::1]:8080/").value().host, "[::1]");
  // Ports end at 65535, and the next case has a letter in place of a digit. Neither yields an
  // origin at all.
  EXPECT_FALSE(HTTPOrigin::of("http://example.com:99999/"));
  EXPECT_FALSE(HTTPOrigin::of("http://example.com:8o/"));

  // The redirect of /same is relative, so the origin written in capitals has to equal the one the
  // redirect leads to.
  const ToolResult<Json> upper =
      fetch({"fetch", "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/same"}, context());
  ASSERT_TRUE(upper.ok()) << upper.error().message;
  EXPECT_EQ(upper.value()["content"], "hello\n");
}

TEST_F(FetchNamespace, WritesTheOutputAsANewOwnerOnlyFileWhole) {
  // Made beforehand because the path below passes through it. "o/./../o/a.bin" enters o, leaves it
  // and enters it again, and the answer reports the shortened form "o/a.bin".
  std::filesystem::create_directory(folder_ / "o");
  const ToolResult<Json> written =
      fetch({"fetch", server_.url("/a.txt"), "--output", folder_ / "o/./../o/a.bin"}, context());
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written.value()["output"], folder_ / "o/a.bin");
  EXPECT_EQ(written.value()["bytes"], 6);
  // With an output file the body goes to the file alone; the answer gives the path and the size
  // instead.
  EXPECT_FALSE(written.value().contains("content"));
  std::ifstream file(folder_ / "o/a.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "o/a.bin").c_str(), &info), 0);
  // The mask removes the file type and keeps the permission bits, so 0600 means read and write for
  // the owner and nothing for others.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // An existing file, a relative path or a failed fetch leave everything as it was, and
  // the first two are refused before any request is sent; missing folders are made.
  const std::size_t requests = server_.requests().size();
  const ToolResult<Json> existing =
      fetch({"fetch", server_.url("/a.txt"), "--output", folder_ / "o/a.bin"}, context());
  ASSERT_FALSE(existing.ok());
  EXPECT_EQ(existing.error().code, "local_tool_failed");
  EXPECT_EQ(existing.error().message, "create " + (folder_ / "o/a.bin") + ": File exists");
  const ToolResult<Json> relative = fetch({"fetch", server_.url("/a.txt"), "--output", "o/b.bin"}, context());
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().code, "invalid_path");
  EXPECT_EQ(relative.error().message, "fetch output must be an absolute path");
  // The count was taken before both refused calls and has not moved.
  EXPECT_EQ(server_.requests().size(), requests);
  EXPECT_FALSE(fetch({"fetch", server_.url("/missing"), "--output", folder_ / "o/c.bin"}, context()).ok());
  std::ifstream again(folder_ / "o/a.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "hello\n");
  // The folder holds a.bin and nothing else: the failed fetch left neither c.bin nor a partly
  // written file under another name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "o"), {}), 1);
  ASSERT_TRUE(fetch({"fetch", server_.url("/a.txt"), "--output", folder_ / "new/a.bin"}, context()).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "new/a.bin"));
}

}  // namespace
}  // namespace orvanel::engine
