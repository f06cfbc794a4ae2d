// The fakes run blocking Beast calls on their own thread; shutting a descriptor down from
// the test thread is what wakes them.
#include "engine/browser/tests/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// GCC 12 reports a false maybe-uninitialized inside Beast's request parser.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <sstream>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::engine::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

LoopbackPeer::LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    std::abort();
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  wake_[0].reset(pipeFds[0]);
  wake_[1].reset(pipeFds[1]);
  thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
  (void)::write(wake_[1].get(), "x", 1);
  const int active = active_.load();
  if (active >= 0) ::shutdown(active, SHUT_RDWR);
  thread_.join();
}

void LoopbackPeer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    ++connections_;
    active_ = connection.get();
    // The destructor may have run between poll and here; it shuts down what it sees.
    pollfd stop{wake_[0].get(), POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) return;
    handler_(connection.get());
    active_ = -1;
  }
}

std::string readRequestHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return {};
    head += c;
  }
  return head;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

FakeHttpEndpoint::FakeHttpEndpoint(Script script)
    : script_(std::move(script)), peer_([this](int fd) {
        const std::string head = readRequestHead(fd);
        if (head.empty()) return;
        {
          std::lock_guard<std::mutex> guard(lock_);
          heads_.push_back(head);
        }
        const std::string response = script_(head);
        if (response == kSilence) {
          char c;
          while (::read(fd, &c, 1) > 0) {
          }
          return;
        }
        writeAll(fd, response);
      }) {}

std::string FakeHttpEndpoint::url() const {
  return "http://127.0.0.1:" + std::to_string(peer_.port());
}

std::vector<std::string> FakeHttpEndpoint::heads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heads_;
}

std::string httpResponse(int status, const std::string& body, const std::string& headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         headers + "\r\n" + body;
}

FakeDevToolsPage::FakeDevToolsPage(Script script)
    : script_(std::move(script)), peer_([this](int fd) { serve(fd); }) {}

std::string FakeDevToolsPage::url() const {
  return "ws://127.0.0.1:" + std::to_string(peer_.port()) + "/devtools/page/FAKE";
}

std::vector<Json> FakeDevToolsPage::received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

std::string FakeDevToolsPage::handshake() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handshake_;
}

void FakeDevToolsPage::serve(int fd) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.assign(asio::ip::tcp::v4(), ::dup(fd), ec);
  if (ec) return;
  beast::flat_buffer buffer;
  http::request<http::string_body> upgrade;
  http::read(socket, buffer, upgrade, ec);
  if (ec) return;
  {
    std::ostringstream head;
    head << upgrade.base();
    std::lock_guard<std::mutex> guard(lock_);
    handshake_ = head.str();
  }
  websocket::stream<asio::ip::tcp::socket&> ws(socket);
  ws.read_message_max(64u << 20);
  ws.accept(upgrade, ec);
  if (ec) return;
  for (;;) {
    beast::flat_buffer message;
    ws.read(message, ec);
    if (ec) return;
    Result<Json> request = parseJsonDocument(beast::buffers_to_string(message.data()));
    if (!request.ok()) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(request.value());
    }
    for (const Frame& frame : script_(request.value())) {
      if (frame.hangUp) return;
      ws.binary(frame.binary);
      ws.write(asio::buffer(frame.payload), ec);
      if (ec) return;
    }
  }
}

Frame replyTo(const Json& request, const Json& result) {
  return frameOf(Json{{"id", request["id"]}, {"result", result}});
}

Frame frameOf(const Json& value) { return Frame{writeJson(value).value(), false}; }

}  // namespace orvanel::engine::testing
