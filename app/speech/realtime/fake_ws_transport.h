// FakeWsNetwork: transports for tests of the realtime client. Each socket the client opens
// is recorded with its request and every frame queued on it; the test plays the service
// by calling the socket's handlers, on its own thread, whenever it likes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/speech/realtime/ws_transport.h"

namespace orvanel::app {

struct FakeWsSocket {
  std::string url;
  std::string headerName;
  std::string headerValue;
  WsHandlers handlers;
  // Frames in the order they would go on the wire: the first frame, then the queue.
  std::vector<std::string> frames;
  bool started = false;  // sendFirst was called
  int pings = 0;
  std::optional<int> closeCode;
  bool aborted = false;
  bool released = false;  // the client let go of the transport

  // The service's side; each runs the client's handler at once.
  void open() { handlers.opened(); }
  void receive(const std::string& text, bool binary = false) { handlers.message(text, binary); }
  void closeFromPeer(int code, const std::string& reason) { handlers.closed(code, reason); }
  void fail(const std::string& description, int httpStatus = 0,
            WsFailureStage stage = WsFailureStage::kConnection) {
    handlers.failed(WsFailure{stage, description, httpStatus});
  }
};

class FakeWsNetwork {
 public:
  // Makes a recording transport per call.
  WsConnector connector();

  std::size_t count() const { return sockets_.size(); }
  FakeWsSocket& socket(std::size_t index) { return *sockets_.at(index); }
  FakeWsSocket& last() { return *sockets_.back(); }

 private:
  std::vector<std::shared_ptr<FakeWsSocket>> sockets_;
};

}  // namespace orvanel::app
