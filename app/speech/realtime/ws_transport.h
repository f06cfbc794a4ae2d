// WsTransport: one WebSocket to the speech service, as the realtime client sees it. The
// client owns one transport per socket; a new socket is a new transport.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvanel::app {

// Where a transport failure happened; the client words its drop reason after it.
enum class WsFailureStage {
  kConnection,  // resolving, connecting, TLS, the upgrade or a receive
  kSend,        // a frame could not be written, or too much data was waiting
  kPing,        // a ping could not be written
};

struct WsFailure {
  WsFailureStage stage = WsFailureStage::kConnection;
  std::string description;
  int httpStatus = 0;  // the status of an answered upgrade that was refused; 0 otherwise
};

// The socket's callbacks. Every one runs on the client's main loop, in the order the
// events happened on the socket. After `closed` or `failed` nothing more is reported.
struct WsHandlers {
  std::function<void()> opened;
  std::function<void(std::string text, bool binary)> message;
  std::function<void(int code, std::string reason)> closed;  // the peer closed the socket
  std::function<void(WsFailure failure)> failed;
};

class WsTransport {
 public:
  virtual ~WsTransport() = default;

  // Starts opening `url` (wss only) with one extra request header. Called once.
  virtual void open(const std::string& url, const std::string& headerName, const std::string& headerValue,
                    WsHandlers handlers) = 0;
  // Queues a copy of one text frame. Frames are written one at a time, in call order;
  // nothing is written before sendFirst.
  virtual void sendText(std::string_view text) = 0;
  // Puts the text at the head of the queue and starts writing; called once, after opened.
  virtual void sendFirst(std::string text) = 0;
  virtual void ping() = 0;
  // Discards the queue and closes with `code`; the socket is torn down within a second
  // even when the peer never answers. Nothing is reported afterwards.
  virtual void close(int code) = 0;
  // Drops the connection without a close frame; a pending receive then fails and
  // reports it through `failed`.
  virtual void abort() = 0;
};

// Makes the transport of a new socket.
using WsConnector = std::function<std::unique_ptr<WsTransport>()>;

}  // namespace orvanel::app
