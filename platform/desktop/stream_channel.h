// StreamChannel: the stop handshake every screen stream backend shares between the
// consumer's thread and the stream's own. The consumer may stop at any time from any thread;
// the stream's thread sees the stop, lets its last handler return and then finishes, which
// runs every completion that waited. A backend derives from it and keeps the rest of its
// state under the same mutex.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace orvanel::platform {

class StreamChannel {
 public:
  StreamChannel() = default;
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;

  // Asks the stream to stop and wakes its thread; `completion` (may be empty) runs once the
  // stream has finished: on the stream's thread when it finishes, or at once on the
  // caller's when it already has. Any thread.
  void stop(std::function<void()> completion);

 protected:
  ~StreamChannel() = default;

  // Marks the stream finished and runs the completions that waited, in the order given.
  // Called once, by the stream's thread after its last handler returned, without mutex_.
  void finish();

  // Guards stopping_, finished_ and whatever the backend keeps beside them.
  mutable std::mutex mutex_;
  // Notified on every stop; a backend notifies it for its own reasons too.
  std::condition_variable wake_;
  bool stopping_ = false;
  bool finished_ = false;

 private:
  std::vector<std::function<void()>> completions_;
};

}  // namespace orvanel::platform
