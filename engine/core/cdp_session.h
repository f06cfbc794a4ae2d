// CDPSession: one DevTools connection to a page. Browser control completes it; the engine
// only needs to close every session it holds when it is released.
#pragma once

namespace orvanel::engine {

class CDPSession {
 public:
  CDPSession() = default;
  CDPSession(const CDPSession&) = delete;
  CDPSession& operator=(const CDPSession&) = delete;
  virtual ~CDPSession() = default;

  // Releases the session's DevTools objects and closes its connection. Idempotent.
  virtual void close() { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  bool closed_ = false;
};

}  // namespace orvanel::engine
