// The recorder's two faces for the conversation.
#include "app/live/live_recorder.h"

#include <chrono>

#include "app/hands/hands.h"
#include "app/history/history_recall.h"

namespace orvanel::app {
namespace {

// Adapts one shared activity recorder to the shell and to the conversation, converting times and
// blocks on the way. Times become fractional seconds, so 1500 ms after the epoch gives 1.5. Blocks
// leave as JSON and are parsed back when the note is written.
double secondsSince1970(WallTime time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

void RecorderShellHistory::configureSummaries(const std::shared_ptr<hands::Hands>& hands) {
  // Passed weakly so that the recorder does not keep the client alive.
  recorder_->configureSummaries(std::weak_ptr<hands::Hands>(hands));
}

ports::HistoryHealth RecorderShellHistory::health() const {
  const HistoryHealthResult result = recorder_->health();
  return ports::HistoryHealth{result.capturing, result.problem, result.status};
}

RecorderLiveHistory::RecorderLiveHistory(std::shared_ptr<app::ActivityHistory> recorder, MainLoop& loop)
    : recorder_(std::move(recorder)), loop_(loop) {
  // The handlers hold a plain `this`, so the destructor must replace them.
  recorder_->onError = [this](const std::string& text) {
    if (onError) onError(text);
  };
  recorder_->onSummariesChanged = [this] {
    if (onSummariesChanged) onSummariesChanged();
  };
}

RecorderLiveHistory::~RecorderLiveHistory() {
  // The recorder may outlive this face (the shell's shares it).
  recorder_->onError = [](const std::string&) {};
  recorder_->onSummariesChanged = [] {};
}

void RecorderLiveHistory::blocks(WallTime day, std::function<void(Json)> completion) {
  recorder_->blocks(secondsSince1970(day), [completion = std::move(completion)](std::vector<hands::HistoryBlock> found) {
    Json list = Json::array();
    for (const hands::HistoryBlock& block : found) list.push_back(toJson(block));
    completion(std::move(list));
  });
}

std::string RecorderLiveHistory::note(const Json& blocks) const {
  std::vector<hands::HistoryBlock> list;
  if (blocks.is_array()) {
    for (const Json& value : blocks) {
      Result<hands::HistoryBlock> block = blockFromJson(value);
      // Entries that do not parse are left out; input that is not an array gives an empty list.
      if (block.ok()) list.push_back(std::move(block).value());
    }
  }
  // The current time is read here, not when the blocks were fetched.
  return HistoryRecall::note(list, secondsSince1970(loop_.clock().wallNow()));
}

void RecorderLiveHistory::search(const std::string& query, std::function<void(std::string)> completion) {
  recorder_->search(query, std::move(completion));
}

}  // namespace orvanel::app
