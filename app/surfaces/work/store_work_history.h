// The work window's days read from the activity history's database: every segment that
// overlaps the range, folded into one record per calendar day.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/history/history_store.h"
#include "app/history/local_calendar.h"
#include "app/history/work_activity.h"
#include "app/surfaces/work/work_panel.h"

namespace orvanel::app::surfaces {

// One day for each calendar day d with from <= d < to, over `segments`.
std::vector<WorkDay> workDaysOver(double from, double to, const std::vector<HistorySegment>& segments,
                                  const LocalCalendar& calendar);

class StoreWorkHistory final : public WorkHistory {
 public:
  // `store` gives the history's store (opened on first use), or none when the app has
  // none; `recording` and `status` describe the recorder. `loop` must outlive this object.
  StoreWorkHistory(MainLoop& loop, std::function<HistoryStore*()> store, std::function<bool()> recording,
                   std::function<std::string()> status, Trace trace);
  ~StoreWorkHistory() override;
  StoreWorkHistory(const StoreWorkHistory&) = delete;
  StoreWorkHistory& operator=(const StoreWorkHistory&) = delete;

  void workDays(double from, double to, std::function<void(std::optional<std::vector<WorkDay>>)> completion) override;
  bool recording() const override { return recording_ ? recording_() : false; }
  std::string recordingStatus() const override { return status_ ? status_() : "Paused"; }

 private:
  std::optional<std::vector<WorkDay>> read(double from, double to);

  MainLoop& loop_;
  std::function<HistoryStore*()> store_;
  std::function<bool()> recording_;
  std::function<std::string()> status_;
  Trace trace_;
  std::shared_ptr<StoreWorkHistory*> self_;
};

}  // namespace orvanel::app::surfaces
