// Stand-in peers for browser-control tests: a TCP listener on 127.0.0.1 that hands each
// connection to a script on its own thread, and on top of it a scripted DevTools page
// WebSocket that records every request and answers with the frames its script returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/unique_fd.h"

namespace orvanel::engine::testing {

class LoopbackPeer {
 public:
  // Runs `handler` for each accepted connection, one after another, on the peer's thread.
  using Handler = std::function<void(int fd)>;
  explicit LoopbackPeer(Handler handler);
  // Stops accepting, shuts the open connection down so that a blocked handler returns, and
  // joins the thread.
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void run();

  Handler handler_;
  UniqueFd listener_;
  UniqueFd wake_[2];
  std::uint16_t port_ = 0;
  std::atomic<int> active_{-1};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Reads one HTTP request head (up to the blank line); empty when the peer closed first.
std::string readRequestHead(int fd);
// Writes all bytes, ignoring failures (the client may already be gone).
void writeAll(int fd, const std::string& bytes);

// An HTTP endpoint that answers every request with the bytes its script returns for the
// request head, then closes the connection.
class FakeHttpEndpoint {
 public:
  // A script that returns kSilence answers nothing and keeps the connection open.
  static constexpr std::string_view kSilence = "\x01silence";
  using Script = std::function<std::string(const std::string& head)>;
  explicit FakeHttpEndpoint(Script script);
  // "http://127.0.0.1:<port>".
  std::string url() const;
  std::vector<std::string> heads() const;

 private:
  Script script_;
  mutable std::mutex lock_;
  std::vector<std::string> heads_;
  LoopbackPeer peer_;
};

// "HTTP/1.1 <status> X" with Content-Length, the extra header lines, and the body.
std::string httpResponse(int status, const std::string& body, const std::string& headers = "");

// One WebSocket message the fake page sends.
struct Frame {
  std::string payload;
  bool binary = false;
  bool hangUp = false;  // instead of sending, drop the connection
};

class FakeDevToolsPage {
 public:
  // The frames to send in answer to one request; none means silence.
  using Script = std::function<std::vector<Frame>(const Json& request)>;
  explicit FakeDevToolsPage(Script script);

  // "ws://127.0.0.1:<port>/devtools/page/FAKE".
  std::string url() const;
  std::uint16_t port() const { return peer_.port(); }
  // The parsed requests, in arrival order.
  std::vector<Json> received() const;
  // The head of the last opening handshake.
  std::string handshake() const;
  int connections() const { return peer_.connections(); }

 private:
  void serve(int fd);

  Script script_;
  mutable std::mutex lock_;
  std::vector<Json> received_;
  std::string handshake_;
  LoopbackPeer peer_;
};

// A reply frame {"id": id, "result": result}.
Frame replyTo(const Json& request, const Json& result);
// The text of a JSON value as one frame.
Frame frameOf(const Json& value);

}  // namespace orvanel::engine::testing
