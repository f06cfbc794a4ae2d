// The recording transport behind FakeWsNetwork.
#include "app/speech/realtime/fake_ws_transport.h"

namespace orvanel::app {
namespace {

// Writes down on a shared record what the client asks of its socket, and sends nothing. The
// network keeps a second pointer to the record, so a test can read it after the transport is gone.
class RecordingWsTransport final : public WsTransport {
 public:
  explicit RecordingWsTransport(std::shared_ptr<FakeWsSocket> socket) : socket_(std::move(socket)) {}
  ~RecordingWsTransport() override { socket_->released = true; }

  void open(const std::string& url, const std::string& headerName, const std::string& headerValue,
            WsHandlers handlers) override {
    socket_->url = url;
    socket_->headerName = headerName;
    socket_->headerValue = headerValue;
    socket_->handlers = std::move(handlers);
  }
  void sendText(std::string_view text) override {
    if (closedOrAborted()) return;
    socket_->frames.emplace_back(text);
  }
  void sendFirst(std::string text) override {
    if (closedOrAborted()) return;
    // Placed in front even when frames came earlier: "a" queued, then "s" sent first, gives "s",
    // "a".
    socket_->frames.insert(socket_->frames.begin(), std::move(text));
    socket_->started = true;
  }
  void ping() override { ++socket_->pings; }
  void close(int code) override {
    // The first code stays; later closes do not replace it.
    if (!socket_->closeCode) socket_->closeCode = code;
  }
  void abort() override { socket_->aborted = true; }

 private:
  bool closedOrAborted() const { return socket_->closeCode.has_value() || socket_->aborted; }
  std::shared_ptr<FakeWsSocket> socket_;
};

}  // namespace

WsConnector FakeWsNetwork::connector() {
  // Captures the network itself, which must therefore outlive the connector.
  return [this]() -> std::unique_ptr<WsTransport> {
    sockets_.push_back(std::make_shared<FakeWsSocket>());
    return std::make_unique<RecordingWsTransport>(sockets_.back());
  };
}

}  // namespace orvanel::app
