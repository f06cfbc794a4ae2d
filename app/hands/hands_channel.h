// HandsChannel: the JSON Lines channel to the action service over its standard input and
// output. It frames and writes requests (queued, never blocking), gives each request a
// fresh id, a time-out and a completion, splits the service's output into lines and hands
// each line to its request: progress, questions, cursor points and the result. It starts
// and watches no process; the supervisor attaches the pipes of each new service and
// detaches them when it ends.
//
// Everything runs on the loop thread. Every watch and timer holds the owner given at
// creation weakly and keeps it alive while it runs; the owner must own the channel.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/hands/hands_result.h"
#include "app/hands/line_framer.h"
#include "base/json.h"
#include "base/unique_fd.h"

namespace orvanel::app::hands {

// A screen point of the agent cursor.
struct HandsPoint {
  double x = 0;
  double y = 0;
};

class HandsChannel final {
 public:
  using Completion = std::function<void(const HandsResult&)>;
  using QuestionHandler = std::function<void(const std::string& text)>;

  static constexpr char kUnreachable[] = "Couldn't reach the action service.";
  static constexpr char kTimedOut[] = "That took too long, so I stopped waiting.";
  // Unwritten request bytes held for a service that reads slowly.
  static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

  // A detached channel. `loop` must outlive it; `owner` is held weakly (see above).
  HandsChannel(MainLoop& loop, Trace trace, std::weak_ptr<void> owner);
  ~HandsChannel();
  HandsChannel(const HandsChannel&) = delete;
  HandsChannel& operator=(const HandsChannel&) = delete;

  // Called for a "ready" line.
  std::function<void()> onReady = [] {};
  // Progress text of a request that awaits its result.
  std::function<void(const std::string&)> onProgress = [](const std::string&) {};
  // The agent cursor's point, or none to hide it.
  std::function<void(std::optional<HandsPoint>)> onCursor = [](std::optional<HandsPoint>) {};

  // Takes the write end of the service's input and the read end of its output (both
  // non-blocking) and starts reading.
  void attach(UniqueFd input, UniqueFd output);
  // True while attached to a service's input.
  bool attached() const { return input_.valid(); }
  // Handles the lines still in the output pipe (a bounded number of reads).
  void drain();
  // Stops reading and writing, drops unwritten bytes and any partial line, and closes both
  // ends; then fails every request that awaits its result with `message`, in id order.
  void detach(const std::string& message);

  // Sends `request` with its "id" set to `id` (any earlier "id" is overwritten). The
  // completion is called exactly once: at once inside the call when the line cannot be
  // queued (kUnreachable), else with the service's result, the time-out failure
  // (kTimedOut) or the failure given to detach(). Must be attached.
  void send(const std::string& id, Json request, double timeoutSeconds, Completion completion);
  // Routes "question" lines of request `id` to `handler` until its result.
  void setQuestionHandler(const std::string& id, QuestionHandler handler);
  // Writes one line that expects no reply; false when it cannot be queued.
  bool post(const Json& object);

  // Requests sent whose completion has not been called yet.
  std::size_t pendingRequests() const { return pending_.size(); }

 private:
  bool write(const Json& object);
  void flushQueue();
  void dropQueue();
  bool readOutput();
  void handleLine(std::string_view line);
  void timeoutCheck(const std::string& id, const Json& request);
  std::optional<Completion> takeCompletion(const std::string& id);

  MainLoop& loop_;
  Trace trace_;
  std::weak_ptr<void> owner_;
  UniqueFd input_;
  UniqueFd output_;
  TaskId readWatch_ = 0;
  TaskId writeWatch_ = 0;
  std::string queue_;
  std::size_t queueOffset_ = 0;
  LineFramer framer_;
  std::string readBuffer_;
  std::map<std::string, Completion> pending_;
  std::map<std::string, QuestionHandler> questions_;
};

}  // namespace orvanel::app::hands
