// The activity recorder as the conversation shows it: to the shell (start, stop, resume,
// summaries, health, and the recorder itself for the History menu) and to its own tools
// (today's blocks, the earlier-today note, the history search).
#pragma once

#include <memory>

#include "app/history/activity_history.h"
#include "app/ports/neighbours.h"
#include "app/live/live_seams.h"

namespace orvanel::app {

class RecorderShellHistory final : public ports::HistoryPort {
 public:
  explicit RecorderShellHistory(std::shared_ptr<app::ActivityHistory> recorder) : recorder_(std::move(recorder)) {}
  void start() override { recorder_->start(); }
  void stop() override { recorder_->stop(); }
  void resume() override { recorder_->resume(); }
  // Asks the action-service client, held weakly, to summarize finished blocks.
  void configureSummaries(const std::shared_ptr<hands::Hands>& hands) override;
  ports::HistoryHealth health() const override;
  app::ActivityHistory* recorder() override { return recorder_.get(); }

 private:
  std::shared_ptr<app::ActivityHistory> recorder_;
};

class RecorderLiveHistory final : public LiveHistory {
 public:
  // `loop` gives the note its "today" and must outlive this object.
  RecorderLiveHistory(std::shared_ptr<app::ActivityHistory> recorder, MainLoop& loop);
  ~RecorderLiveHistory() override;
  RecorderLiveHistory(const RecorderLiveHistory&) = delete;
  RecorderLiveHistory& operator=(const RecorderLiveHistory&) = delete;

  void blocks(WallTime day, std::function<void(Json)> completion) override;
  std::string note(const Json& blocks) const override;
  void search(const std::string& query, std::function<void(std::string)> completion) override;

 private:
  std::shared_ptr<app::ActivityHistory> recorder_;
  MainLoop& loop_;
};

}  // namespace orvanel::app
