#include "app/selftest/test_page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/system_error.h"
#include "base/write_all.h"

namespace orvanel::app::selftest {
namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr std::size_t kMaxPageBytes = 65536;
constexpr int kIoSeconds = 3;

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>\n";
}

void setTimeouts(int fd) {
  const timeval limit{kIoSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The path of a request's first line, or nothing when the head is not a GET.
std::optional<std::string> requestPath(const std::string& head) {
  if (head.rfind("GET ", 0) != 0) return std::nullopt;
  const std::size_t end = head.find(' ', 4);
  if (end == std::string::npos) return std::nullopt;
  return head.substr(4, end - 4);
}

void answer(int fd) {
  setTimeouts(fd);
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::optional<std::string> path = requestPath(head);
  const std::optional<std::string> body = path ? testPage(*path) : std::nullopt;
  const std::string status = body ? "200 OK" : "404 Not Found";
  const std::string content = body.value_or(page("Not found", "<p>Not found</p>"));
  const std::string response =
      "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
  (void)sendAll(fd, response);
}

}  // namespace

std::optional<std::string> testPage(const std::string& path) {
  if (path == "/start") {
    return page("Start",
                "<h1>Welcome</h1><p>Follow the link to go on.</p><a href=\"/oops\">Continue</a>");
  }
  if (path == "/oops") {
    return page("Error", "<h1>Something went wrong</h1><a href=\"/result\">Try again</a>");
  }
  if (path == "/result") {
    return page("Result", "<h1>Result</h1><p>Your code is <b id=\"code\">AMBER</b>.</p>");
  }
  return std::nullopt;
}

Result<std::unique_ptr<TestPageServer>> TestPageServer::start() {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return Error{lastErrnoMessage("socket")};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return Error{lastErrnoMessage("bind")};
  if (::listen(listener.get(), 16) != 0) return Error{lastErrnoMessage("listen")};
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return Error{lastErrnoMessage("getsockname")};
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (wake.get() < 0) return Error{lastErrnoMessage("eventfd")};
  return std::unique_ptr<TestPageServer>(
      new TestPageServer(std::move(listener), std::move(wake), ntohs(address.sin_port)));
}

TestPageServer::TestPageServer(UniqueFd listener, UniqueFd wake, std::uint16_t port)
    : listener_(std::move(listener)),
      wake_(std::move(wake)),
      port_(port),
      thread_([this] { serve(); }) {}

TestPageServer::~TestPageServer() {
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

std::string TestPageServer::startAddress() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/start";
}

void TestPageServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) answer(connection.get());
  }
}

Result<std::string> getLocalPage(const std::string& address) {
  constexpr char kPrefix[] = "http://127.0.0.1:";
  if (address.rfind(kPrefix, 0) != 0) return Error{"not a local address: " + address};
  const std::size_t portStart = sizeof kPrefix - 1;
  const std::size_t slash = address.find('/', portStart);
  const std::string portText =
      address.substr(portStart, slash == std::string::npos ? std::string::npos : slash - portStart);
  const std::string path = slash == std::string::npos ? "/" : address.substr(slash);
  int port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9' || port > 65535) return Error{"bad port in " + address};
    port = port * 10 + (c - '0');
  }
  if (port <= 0 || port > 65535) return Error{"bad port in " + address};
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Error{lastErrnoMessage("socket")};
  setTimeouts(fd.get());
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
    return Error{lastErrnoMessage("connect")};
  if (sendAll(fd.get(),
              "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
    return Error{lastErrnoMessage("send")};
  std::string response;
  char buffer[4096];
  while (response.size() < kMaxPageBytes) {
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) return Error{lastErrnoMessage("recv")};
    if (got == 0) break;
    response.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t body = response.find("\r\n\r\n");
  if (body == std::string::npos) return Error{"no answer from " + address};
  return response.substr(body + 4);
}

}  // namespace orvanel::app::selftest
