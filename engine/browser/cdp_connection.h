// CDPConnection: the one WebSocket of a page's DevTools session, opened on first use and
// driven on the calling thread until each exchange's deadline. Not thread-safe: the
// session's lock serialises every use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/loopback_url.h"

namespace orvanel::engine {

// The most bytes one DevTools message may hold.
inline constexpr std::size_t kCDPMessageMaxBytes = 8388608;

using SteadyTime = std::chrono::steady_clock::time_point;

class CDPConnection {
 public:
  // `url` has passed loopbackWebSocketURL. Nothing is opened yet.
  explicit CDPConnection(LoopbackURL url);
  ~CDPConnection();
  CDPConnection(const CDPConnection&) = delete;
  CDPConnection& operator=(const CDPConnection&) = delete;

  struct Exchange {
    std::optional<Json> reply;      // the object whose integer "id" was the request's
    std::optional<CDPError> error;  // why the exchange ended without a reply
    bool requestSent = false;       // the request text was written without error
    bool timedOut = false;          // the deadline passed first
  };

  // On first use checks that the port's listener belongs to the effective user, connects
  // and opens the WebSocket (no Origin header, Host from the URL). Then writes `text` as one
  // text message and reads messages, dropping events, late replies, non-objects and
  // objects without a matching integer "id", until the reply with `id`. A transport error,
  // a message over kCDPMessageMaxBytes (Orvanel.CDP 19), a message that is not JSON, or the
  // deadline ends the exchange and breaks the connection for good: the TCP socket is
  // closed, pending work is drained, and every later exchange fails at once with
  // requestSent false.
  Exchange exchange(const std::string& text, std::int64_t id, SteadyTime deadline);

  // Sends a close frame with code 1001 when the WebSocket is open and healthy, waiting for
  // the peer's answer until `deadline`, then closes the socket. Idempotent.
  void shutdown(SteadyTime deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanel::engine
