// CDPSession: the engine's DevTools client for one page. One WebSocket to the page's
// debugger address carries numbered requests, one at a time; the session remembers the
// object groups its evaluations retained so that closing it releases them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/loopback_url.h"

namespace orvanel::engine {

class CDPConnection;

class CDPSession {
 public:
  // `webSocketURL` has passed loopbackWebSocketURL. The socket opens at the first request,
  // bounded by that request's deadline.
  explicit CDPSession(LoopbackURL webSocketURL);
  CDPSession(const CDPSession&) = delete;
  CDPSession& operator=(const CDPSession&) = delete;
  // Closes the session (see close()).
  virtual ~CDPSession();

  // Sends {"id", "method", "params"} (ids count 1, 2, … per session) and returns the whole
  // reply object with that id. Failures:
  //  - the request cannot be written as JSON: the writer's error; the session stays usable;
  //  - the socket cannot be opened, a send or receive fails, a message exceeds 8,388,608
  //    bytes (Orvanel.CDP 19) or is not JSON, or the deadline passes (Orvanel.CDP 1): an
  //    error with requestFailure set and requestSent telling whether the request reached
  //    the socket; the session is unusable from then on;
  //  - a reply whose "error" member is an object: Orvanel.CDP 3 with that object as text;
  //    the session stays usable.
  // A successful "Runtime.evaluate" naming a string "objectGroup" retains that group; a
  // successful "Runtime.releaseObjectGroup" naming one forgets it. Blocks the caller; one
  // request at a time per session, other callers wait for the lock.
  CDPResult<Json> call(std::string_view method, const Json& params, double timeoutSeconds);

  // Releases every retained object group (each with a 2 s deadline, failures ignored) the
  // first time only, then marks the session unusable and closes the socket with code
  // 1001. Idempotent; waits for a request in flight.
  virtual void close();

  bool isUsable() const;
  // The retained object groups, in order.
  std::vector<std::string> retainedObjectGroups() const;

 protected:
  // A session without a connection, for stand-ins: every request fails as a transport
  // failure that was never sent.
  CDPSession();

 private:
  mutable std::mutex lock_;
  std::unique_ptr<CDPConnection> connection_;
  std::int64_t nextID_ = 0;
  std::set<std::string> retainedObjectGroups_;
  bool closing_ = false;
  bool isUsable_ = true;
};

}  // namespace orvanel::engine
