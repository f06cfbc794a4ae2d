// WorkPanel: the "Work" window. Its page shows the work records of one day or one week from
// the activity history, with the history's recording state and the icons of the apps in the
// tasks. Every page request is answered with one complete "work" message; while the window
// is shown it refreshes every 20 s. Only the answer of the newest load is sent, and closing
// the window drops the loads in flight.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/bridge/window.h"
#include "app/history/local_calendar.h"
#include "app/history/work_activity.h"

namespace orvanel::app::surfaces {

inline constexpr char kWorkLoadError[] = "Activity couldn\u2019t load. Open Timeline to check history, or try again.";
inline constexpr double kWorkRefreshSeconds = 20.0;

// What the work window reads of the activity history.
class WorkHistory {
 public:
  virtual ~WorkHistory() = default;
  // One day for each calendar day d with from <= d < to, or none when the history cannot
  // be read. The completion runs later on the loop; never after the history is gone.
  virtual void workDays(double from, double to, std::function<void(std::optional<std::vector<WorkDay>>)> completion) = 0;
  virtual bool recording() const = 0;
  virtual std::string recordingStatus() const = 0;
};

class WorkPanel {
 public:
  // `loop`, `toolkit` and `history` must outlive the panel. Today is the day of the loop's
  // wall clock.
  WorkPanel(MainLoop& loop, SurfaceToolkit& toolkit, WorkHistory& history);
  ~WorkPanel();
  WorkPanel(const WorkPanel&) = delete;
  WorkPanel& operator=(const WorkPanel&) = delete;

  void show();
  Window& window() const { return *window_; }
  WebSurface& surface() const { return *surface_; }
  double date() const { return date_; }
  bool week() const { return week_; }

  std::function<void()> onTimeline;
  // An app's icon as a PNG data URL, or none; none for every app by default.
  std::function<std::optional<std::string>(const std::string& app)> appIcon;

 private:
  void receive(const std::string& type, const Json& body);
  void windowWillClose();
  void reload();
  void deliver(const std::optional<std::vector<WorkDay>>& days);
  double today() const;

  MainLoop& loop_;
  WorkHistory& history_;
  LocalCalendar calendar_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<WebSurface> surface_;
  std::optional<TaskId> timer_;
  double date_ = 0;
  bool week_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<WorkPanel*> self_;
};

// Removes every U+200E and U+200F.
std::string withoutDirectionMarks(const std::string& text);

}  // namespace orvanel::app::surfaces
