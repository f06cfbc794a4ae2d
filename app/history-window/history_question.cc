// The ask bar's question: one outstanding request, its time limit and its reply.
#include "app/history-window/history_question.h"

#include <utility>

#include "app/hands/hands.h"

namespace orvanel::app::history_window {

// Keeps at most one question in flight and publishes its progress, answer and sources. Asking
// first stops any earlier question, then sends the request and starts a timer; a reply, the time
// limit or a stop settles it. Asking and stopping both raise the generation, so a reply to an
// older question no longer matches and is dropped. The callbacks hold the object weakly, which is
// why it is created under a shared pointer.
std::shared_ptr<HistoryQuestion> HistoryQuestion::create(MainLoop& loop, Request request,
                                                         Cancel cancel) {
  return std::shared_ptr<HistoryQuestion>(
      new HistoryQuestion(loop, std::move(request), std::move(cancel)));
}

std::shared_ptr<HistoryQuestion> HistoryQuestion::over(MainLoop& loop,
                                                       std::shared_ptr<hands::Hands> hands) {
  // Without hands a question still shows the waiting text, then ends at the time limit with
  // nothing to cancel.
  if (!hands) return create(loop, nullptr, nullptr);
  return create(
      loop,
      [hands](const std::string& question, Reply reply) {
        return hands->askHistory(question, std::move(reply));
      },
      [hands](const std::string& id) { hands->cancel(id); });
}

HistoryQuestion::HistoryQuestion(MainLoop& loop, Request request, Cancel cancel)
    : loop_(loop), request_(std::move(request)), cancel_(std::move(cancel)) {}

HistoryQuestion::~HistoryQuestion() { cancelTimer(); }

void HistoryQuestion::ask(const std::string& question) {
  stop();
  const std::int64_t generation = ++generation_;
  loading.set(true);
  answer.set(kWaiting);
  sources.set({});
  std::weak_ptr<HistoryQuestion> weak = weak_from_this();
  // Without a request function nothing is sent and nothing replies, as without a client.
  std::string id;
  if (request_) {
    id = request_(question, [weak, generation](const hands::HandsResult& result) {
      if (auto self = weak.lock()) self->replied(generation, result);
    });
  }
  // A reply inside the call already settled the question: its id is of no further use.
  if (!loading.get()) return;
  id_ = std::move(id);
  timeout_ = loop_.runAfter(seconds(kLimitSeconds), [weak] {
    if (auto self = weak.lock()) {
      // This timer has already fired, so its id is cleared before `stop()` could try to cancel it.
      self->timeout_ = 0;
      self->expired();
    }
  });
}

void HistoryQuestion::replied(std::int64_t generation, const hands::HandsResult& result) {
  if (generation != generation_) return;
  id_.reset();
  cancelTimer();
  loading.set(false);
  if (result.status == "done") {
    // A "done" message that does not decode falls through and is shown as plain text without
    // sources, like the message of any other status.
    if (std::optional<hands::HistoryAnswer> decoded = hands::HistoryAnswer::decode(result.message)) {
      answer.set(std::move(decoded->answer));
      sources.set(std::move(decoded->sources));
      return;
    }
  }
  answer.set(result.message);
  sources.set({});
}

void HistoryQuestion::stop() {
  // Raised before `cancel_` runs, so a reply the cancellation brings about is already out of date.
  ++generation_;
  cancelTimer();
  // Only an unfinished question is wiped; an answer that has already arrived stays on show.
  if (loading.get()) {
    answer.set("");
    sources.set({});
  }
  const std::optional<std::string> taken = std::exchange(id_, std::nullopt);
  loading.set(false);
  if (taken && cancel_) cancel_(*taken);
}

void HistoryQuestion::expired() {
  stop();
  // Set after `stop()`, which empties the answer of a question still loading and would erase this
  // text.
  answer.set(kTimedOut);
}

void HistoryQuestion::cancelTimer() {
  if (timeout_ != 0) loop_.cancel(std::exchange(timeout_, 0));
}

}  // namespace orvanel::app::history_window
