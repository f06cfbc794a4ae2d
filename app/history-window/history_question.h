// HistoryQuestion: the model behind the History window's ask bar. It sends one question
// about the recorded activity through a request function, shows a waiting text while the
// question is out, gives up after 20 s of the loop's monotonic time, and publishes the
// answer with the times it cites. At most one question is outstanding: asking again,
// stop() and the time limit abandon it, and a late reply is dropped by a generation count.
//
// Loop thread only. Replies and the timer hold the question weakly; the loop must outlive
// it. Releasing the question cancels its timer but not an outstanding request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hands/hands_result.h"
#include "app/core/loop/main_loop.h"
#include "app/history-window/published.h"

namespace orvanel::app::hands {
class Hands;
}

namespace orvanel::app::history_window {

class HistoryQuestion : public std::enable_shared_from_this<HistoryQuestion> {
 public:
  using Reply = std::function<void(const hands::HandsResult&)>;
  // Sends the question and returns the request id; may call the reply before it returns.
  using Request = std::function<std::string(const std::string& question, Reply reply)>;
  // Tells the service to stop the request with that id.
  using Cancel = std::function<void(const std::string& id)>;

  static constexpr char kWaiting[] = "Checking your history\u2026";
  static constexpr char kTimedOut[] = "That took too long. Try asking again.";
  static constexpr double kLimitSeconds = 20.0;

  static std::shared_ptr<HistoryQuestion> create(MainLoop& loop, Request request, Cancel cancel);
  // The forms the window uses: over a Hands client (held strongly by both functions), or,
  // without one, a request that returns the id "" and never replies and a cancel that
  // does nothing.
  static std::shared_ptr<HistoryQuestion> over(MainLoop& loop, std::shared_ptr<hands::Hands> hands);
  ~HistoryQuestion();
  HistoryQuestion(const HistoryQuestion&) = delete;
  HistoryQuestion& operator=(const HistoryQuestion&) = delete;

  // The answer area's text: "", the waiting text, the answer or a failure text.
  Published<std::string> answer;
  // The times (seconds since 1970) the answer cites, in the order received.
  Published<std::vector<double>> sources;
  // A question is outstanding.
  Published<bool> loading{false};

  // Abandons any outstanding question, then asks this one.
  void ask(const std::string& question);
  // Abandons the outstanding question, if any, cancelling its request; an answer already
  // shown stays.
  void stop();
  // The time limit ran out: stop(), then the timed-out text.
  void expired();
  // The id of the outstanding request.
  const std::optional<std::string>& id() const { return id_; }

 private:
  HistoryQuestion(MainLoop& loop, Request request, Cancel cancel);
  void replied(std::int64_t generation, const hands::HandsResult& result);
  void cancelTimer();

  MainLoop& loop_;
  Request request_;
  Cancel cancel_;
  std::optional<std::string> id_;
  std::int64_t generation_ = 0;
  TaskId timeout_ = 0;
};

}  // namespace orvanel::app::history_window
