/*
 * Turns page messages and a repeating timer into history loads and sends the results to the page.
 * `date_` and `week_` hold the period on show: the handlers change them first and then call
 * `reload`, which derives the range and asks the history, and `deliver` builds the message from
 * the answer. `generation_` ties each answer to its load, so a newer load or a closed window makes
 * an older answer stale.
 */
#include "app/surfaces/work/work_panel.h"

#include <set>
#include <utility>

namespace orvanel::app::surfaces {

std::string withoutDirectionMarks(const std::string& text) {
  // U+200E is E2 80 8E and U+200F is E2 80 8F in UTF-8.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bytes are compared as unsigned because plain char may be signed, and 0xE2 would then
    // never match.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0x8E || static_cast<unsigned char>(text[i + 2]) == 0x8F)) {
      // Skips two bytes here; the loop's own increment skips the third.
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

WorkPanel::WorkPanel(MainLoop& loop, SurfaceToolkit& toolkit, WorkHistory& history)
    : loop_(loop), history_(history), self_(std::make_shared<WorkPanel*>(this)) {
  surface_ = std::make_unique<WebSurface>(toolkit.makeWebView(), "work");
  WindowStyle style;
  style.width = 1120;
  style.height = 740;
  style.title = "Work";
  style.resizable = true;
  style.minWidth = 760;
  style.minHeight = 560;
  window_ = toolkit.makeWindow(style);
  window_->setContentSize(style.width, style.height);
  window_->setTitle(style.title);
  window_->setContent(surface_->view());
  window_->centre();
  date_ = today();
  std::weak_ptr<WorkPanel*> weak = self_;
  surface_->onMessage = [weak](const std::string& type, const Json& body) {
    if (const auto self = weak.lock(); self && *self) (*self)->receive(type, body);
  };
  window_->onClose = [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->windowWillClose();
  };
}

WorkPanel::~WorkPanel() {
  if (timer_) loop_.cancel(*timer_);
  *self_ = nullptr;
  self_.reset();
}

double WorkPanel::today() const { return calendar_.startOfDay(wallSeconds(loop_.clock())); }

void WorkPanel::show() {
  window_->present();
  reload();
  // Showing an already shown window would otherwise leave two timers running.
  if (timer_) loop_.cancel(*timer_);
  std::weak_ptr<WorkPanel*> weak = self_;
  timer_ = loop_.runEvery(seconds(kWorkRefreshSeconds), [weak] {
    const auto self = weak.lock();
    if (self && *self && (*self)->window_->isVisible()) (*self)->reload();
  });
}

void WorkPanel::windowWillClose() {
  if (timer_) loop_.cancel(*timer_);
  timer_.reset();
  // No load carries the new number, so answers still on their way are dropped.
  ++generation_;
}

void WorkPanel::receive(const std::string& type, const Json& body) {
  if (type == "ready") {
    reload();
  } else if (type == "range") {
    const Json* week = jsonMember(body, "week");
    // A missing or non-boolean `week` selects the day view.
    week_ = week != nullptr && week->is_boolean() && week->get<bool>();
    reload();
  } else if (type == "move") {
    const Json* offset = jsonMember(body, "offset");
    if (offset == nullptr || !offset->is_number()) return;
    const double value = offset->get<double>();
    // Only single steps are accepted, which also keeps the cast to int below exact.
    if (value != 1.0 && value != -1.0) return;
    const int step = week_ ? 7 : 1;
    const double candidate = calendar_.addDays(date_, static_cast<int>(value) * step);
    const double todayStart = today();
    // Takes the earlier of the two, so the panel never moves past today: in week view, stepping
    // forward from three days ago gives four days ahead and is cut back to today.
    date_ = todayStart < candidate ? todayStart : candidate;
    reload();
  } else if (type == "today") {
    date_ = today();
    reload();
  } else if (type == "timeline") {
    if (onTimeline) onTimeline();
  }
}

void WorkPanel::reload() {
  const std::uint64_t load = ++generation_;
  const double start = week_ ? calendar_.startOfWeek(date_) : calendar_.startOfDay(date_);
  const double end = calendar_.addDays(start, week_ ? 7 : 1);
  std::weak_ptr<WorkPanel*> weak = self_;
  history_.workDays(start, end, [weak, load](std::optional<std::vector<WorkDay>> days) {
    const auto self = weak.lock();
    if (!self || !*self || (*self)->generation_ != load) return;
    (*self)->deliver(days);
  });
}

void WorkPanel::deliver(const std::optional<std::vector<WorkDay>>& days) {
  Json dayList = Json::array();
  std::set<std::string> apps;
  if (days) {
    for (const WorkDay& day : *days) {
      auto json = toJson(day);
      // A day that cannot be converted is left out, and its tasks ask for no icons.
      if (!json) continue;
      dayList.push_back(std::move(json).value());
      for (const WorkTask& task : day.tasks) apps.insert(task.app);
    }
  }
  Json icons = Json::object();
  for (const std::string& app : apps) {
    if (!appIcon) break;
    // The lookup uses the cleaned name, but the key keeps the original one, so it still matches
    // the app name in the tasks.
    if (auto icon = appIcon(withoutDirectionMarks(app))) icons[app] = *icon;
  }
  surface_->send(Json{{"type", "work"},
                      {"days", std::move(dayList)},
                      {"week", week_},
                      {"appIcons", std::move(icons)},
                      {"recording", history_.recording()},
                      {"status", history_.recordingStatus()},
                      {"error", days ? "" : kWorkLoadError}});
}

}  // namespace orvanel::app::surfaces
