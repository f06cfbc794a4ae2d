// The ask bar's question: one outstanding request, its time limit and its reply.
#include "app/history-window/history_question.h"

#include <utility>

#include "app/core/hands/hands.h"

namespace orvanel::app::journal {

std::shared_ptr<HistoryQuestion> HistoryQuestion::create(MainLoop& loop, Request request,
                                                         Cancel cancel) {
  return std::shared_ptr<HistoryQuestion>(
      new HistoryQuestion(loop, std::move(request), std::move(cancel)));
}

std::shared_ptr<HistoryQuestion> HistoryQuestion::over(MainLoop& loop,
                                                       std::shared_ptr<Hands> hands) {
  (void)hands;
  return create(
      loop, [](const std::string&, Reply) { return std::string(); }, [](const std::string&) {});
}

HistoryQuestion::HistoryQuestion(MainLoop& loop, Request request, Cancel cancel)
    : loop_(loop), request_(std::move(request)), cancel_(std::move(cancel)) {}

HistoryQuestion::~HistoryQuestion() = default;

void HistoryQuestion::ask(const std::string&) {}
void HistoryQuestion::stop() {}
void HistoryQuestion::expired() {}
void HistoryQuestion::replied(std::int64_t, const HandsResult&) {}
void HistoryQuestion::cancelTimer() {}

}  // namespace orvanel::app::journal
