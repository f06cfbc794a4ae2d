// The real WebSocket transport: Boost.Beast over Asio with OpenSSL. One I/O thread owns
// every stream and its write queue; each completion is posted to the main loop.
#pragma once

#include <memory>

#include "app/core/loop/main_loop.h"
#include "app/speech/realtime/ws_transport.h"

namespace orvanel::app {

// The app's one I/O thread for its sockets. Destroying it stops the thread; sockets still
// open are dropped without a report.
class WsIoThread final {
 public:
  WsIoThread();
  ~WsIoThread();
  WsIoThread(const WsIoThread&) = delete;
  WsIoThread& operator=(const WsIoThread&) = delete;

  // Waits until every socket has been torn down or `milliseconds` have passed.
  void drain(int milliseconds);

  struct State;  // internal
  State* state() const { return state_.get(); }

 private:
  std::shared_ptr<State> state_;
};

// Transports that verify the server's certificate and host name (trusting the system's
// default certificate paths, which honour SSL_CERT_FILE) before the request, and its key
// header, is written. `io` and `loop` must outlive every transport made.
WsConnector beastWsConnector(WsIoThread& io, MainLoop& loop);

}  // namespace orvanel::app
