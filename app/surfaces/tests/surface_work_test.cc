#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/history/work_activity.h"
#include "app/surfaces/work/work_panel.h"
#include "base/testing/scoped_time_zone.h"

namespace orvanel::app::surfaces {
namespace {

// The calendar arithmetic runs in Berlin, which has daylight-saving days.
class BerlinTime : public ::testing::Test {
 protected:
  test_support::ScopedTimeZone zone_{"Europe/Berlin"};
};

// 2026-01-01 00:00 in Berlin.
constexpr double kNewYear = 1767222000;
// 2026-03-29 00:00 in Berlin, a 23-hour day; 2026-10-25 is a 25-hour one.
constexpr double kSpringDay = 1774738800;
constexpr double kAutumnDay = 1792879200;

HistorySegment segment(double start, double end, const std::string& docKey, const std::string& title = "",
                       const std::string& app = "Editor") {
  HistorySegment s;
  s.start = start;
  s.end = end;
  s.docKey = docKey;
  s.title = title;
  s.app = app;
  return s;
}

using WorkActivityDay = BerlinTime;

TEST_F(WorkActivityDay, CalendarDaysAndWeeksFollowTheLocalZone) {
  LocalCalendar calendar;
  EXPECT_EQ(calendar.startOfDay(kNewYear + 3600), kNewYear);
  EXPECT_EQ(calendar.addDays(kSpringDay, 1) - kSpringDay, 23 * 3600);
  EXPECT_EQ(calendar.addDays(kAutumnDay, 1) - kAutumnDay, 25 * 3600);
  // 2026-01-01 is a Thursday; its week begins on Monday 2025-12-29.
  EXPECT_EQ(calendar.startOfWeek(kNewYear + 7200), kNewYear - 3 * 86400);
  // A Monday is its own week's start; a Sunday belongs to the week before it.
  EXPECT_EQ(calendar.startOfWeek(kNewYear - 3 * 86400 + 5), kNewYear - 3 * 86400);
  EXPECT_EQ(calendar.startOfWeek(kNewYear + 3 * 86400 + 60), kNewYear - 3 * 86400);
}

TEST_F(WorkActivityDay, GroupsTheDaysPiecesIntoTasks) {
  struct Case {
    const char* name;
    double day;
    std::vector<HistorySegment> segments;
    double seconds;
    double otherSeconds;
    std::vector<std::string> keys;
  };
  const double d = kNewYear;
  const std::vector<Case> cases = {
      {"no segments", d, {}, 0, 0, {}},
      {"a future day", d + 400 * 86400.0, {segment(d, d + 600, "a")}, 0, 0, {}},
      {"a segment from the evening before is cut at midnight",
       d,
       {segment(d - 600, d + 1800, "a")},
       1800,
       0,
       {"1767222000.0|a"}},
      {"a segment ending at the day's start adds nothing", d, {segment(d - 600, d, "a")}, 0, 0, {}},
      {"a segment past midnight is cut at the next day's start",
       d,
       {segment(d + 86400 - 300, d + 86400 + 900, "a")},
       300,
       0,
       {"1767222000.0|a"}},
      {"19.9 s forms no span, 20 s does",
       d,
       {segment(d + 10, d + 29.9, "short"), segment(d + 100, d + 220, "edge")},
       139.9,
       19.9,
       {"1767222000.0|edge"}},
      {"60 s and 50 s stay other time", d, {segment(d, d + 60, "pair"), segment(d + 100, d + 150, "pair")}, 110, 110, {}},
      {"a 10 s third piece does not help",
       d,
       {segment(d, d + 60, "pair"), segment(d + 100, d + 150, "pair"), segment(d + 200, d + 210, "pair")},
       120,
       120,
       {}},
      {"a 20 s third span makes a 130 s task",
       d,
       {segment(d, d + 60, "trio"), segment(d + 100, d + 150, "trio"), segment(d + 200, d + 220, "trio")},
       130,
       0,
       {"1767222000.0|trio"}},
      {"newest first, equal starts by key",
       d,
       {segment(d, d + 200, "b"), segment(d, d + 200, "a"), segment(d + 300, d + 500, "c")},
       600,
       0,
       {"1767222000.0|c", "1767222000.0|a", "1767222000.0|b"}},
      {"a 23-hour day", kSpringDay, {segment(kSpringDay - 3600, kSpringDay + 200000, "doc")}, 82800, 0,
       {"1774738800.0|doc"}},
  };
  LocalCalendar calendar;
  for (const Case& c : cases) {
    const WorkDay day = workDay(c.day + 3600, c.segments, calendar);
    EXPECT_EQ(day.start, calendar.startOfDay(c.day)) << c.name;
    // Instants near 1.7e9 carry about seven decimals.
    EXPECT_NEAR(day.seconds, c.seconds, 1e-6) << c.name;
    EXPECT_NEAR(day.otherSeconds, c.otherSeconds, 1e-6) << c.name;
    std::vector<std::string> keys;
    for (const WorkTask& task : day.tasks) keys.push_back(task.key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST_F(WorkActivityDay, TheLongestSpanNamesTheTask) {
  LocalCalendar calendar;
  const double d = kNewYear;
  const std::string longTitle(200, 'x');
  const std::string accents = std::string(179, 'y') + "e\xCC\x81" + "zz";  // a combining accent at 180
  const WorkDay day = workDay(d, {segment(d + 1000, d + 1300, "same", "First", "Mail"),
                                  segment(d + 2000, d + 2300, "same", "Second", "Editor"),
                                  segment(d + 3000, d + 3100, "blank", "", "Notes"),
                                  segment(d + 3200, d + 3300, "blank", "Short", "Term"),
                                  segment(d + 4000, d + 4200, "long", longTitle),
                                  segment(d + 5000, d + 5200, "marks", accents)},
                              calendar);
  std::map<std::string, WorkTask> tasks;
  for (const WorkTask& task : day.tasks) tasks[task.key.substr(task.key.find('|') + 1)] = task;
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks["same"].title, "First");
  EXPECT_EQ(tasks["same"].app, "Mail");
  EXPECT_EQ(tasks["same"].segments[1].app, "Editor");
  EXPECT_EQ(tasks["same"].seconds, 600);
  EXPECT_EQ(tasks["same"].start, d + 1000);
  EXPECT_EQ(tasks["blank"].title, "Notes");
  EXPECT_EQ(tasks["long"].title, std::string(180, 'x'));
  EXPECT_EQ(tasks["marks"].title, std::string(179, 'y') + "e\xCC\x81");
}

TEST(WorkActivityKey, WholeStartsKeepOneDecimal) {
  EXPECT_EQ(dayKeyPrefix(1767222000), "1767222000.0");
  EXPECT_EQ(dayKeyPrefix(1767222000.5), "1767222000.5");
  EXPECT_EQ(dayKeyPrefix(0), "0.0");
}

TEST(WorkActivityJson, EncodesExactlyTheFieldsAndDecodesStrictly) {
  WorkDay day{10, 300, 20, {WorkTask{"10.0|d", "T", "A", 11, 280, {WorkSpan{11, 291, "A", "T"}}}}};
  const auto json = toJson(day);
  ASSERT_TRUE(json);
  EXPECT_EQ(json.value().dump(),
            R"({"otherSeconds":20.0,"seconds":300.0,"start":10.0,"tasks":[{"app":"A","key":"10.0|d","seconds":280.0,)"
            R"("segments":[{"app":"A","end":291.0,"start":11.0,"title":"T"}],"start":11.0,"title":"T"}]})");
  const auto back = workDayFromJson(json.value());
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value(), day);

  const std::vector<std::pair<const char*, std::function<void(Json&)>>> breaks = {
      {"missing key", [](Json& j) { j.erase("otherSeconds"); }},
      {"extra key", [](Json& j) { j["more"] = 1; }},
      {"text for a number", [](Json& j) { j["start"] = "10"; }},
      {"task missing a key", [](Json& j) { j["tasks"][0].erase("app"); }},
      {"span with an extra key", [](Json& j) { j["tasks"][0]["segments"][0]["x"] = 1; }},
      {"span title not text", [](Json& j) { j["tasks"][0]["segments"][0]["title"] = nullptr; }},
      {"tasks not a list", [](Json& j) { j["tasks"] = Json::object(); }},
  };
  for (const auto& [name, change] : breaks) {
    Json broken = json.value();
    change(broken);
    EXPECT_FALSE(workDayFromJson(broken)) << name;
  }
  day.seconds = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(toJson(day));
}

// A history whose answers the test hands out.
class ScriptedHistory final : public WorkHistory {
 public:
  struct Request {
    double from;
    double to;
    std::function<void(std::optional<std::vector<WorkDay>>)> completion;
  };
  void workDays(double from, double to, std::function<void(std::optional<std::vector<WorkDay>>)> completion) override {
    requests.push_back({from, to, std::move(completion)});
  }
  bool recording() const override { return true; }
  std::string recordingStatus() const override { return "Recording"; }
  // Answers request i with a day per calendar day, or with nothing.
  void answer(std::size_t i, bool readable = true) {
    LocalCalendar calendar;
    std::vector<WorkDay> days;
    for (double d = requests[i].from; d < requests[i].to; d = calendar.addDays(d, 1)) {
      days.push_back(workDay(d, {segment(d + 60, d + 360, "doc", "Report", "Editor\xE2\x80\x8E")}, calendar));
    }
    requests[i].completion(readable ? std::optional(days) : std::nullopt);
  }
  std::vector<Request> requests;
};

class WorkPanelTest : public BerlinTime {
 protected:
  void SetUp() override {
    BerlinTime::SetUp();
    loop.stepWallClock(std::chrono::seconds(kNow) - loop.wallNow().time_since_epoch());
    panel = std::make_unique<WorkPanel>(loop, toolkit, history);
    view = toolkit.lastView;
    window = toolkit.lastWindow;
    panel->onTimeline = [this] { ++timelines; };
  }
  void post(const std::string& json) { view->post(json); }
  std::vector<Json> sent() const {
    std::vector<Json> out;
    for (const std::string& script : view->scripts) out.push_back(readSurfaceScript(script)->message);
    return out;
  }

  // Wednesday 2026-03-25 12:00 in Berlin.
  static constexpr std::int64_t kNow = 1774436400;
  FakeMainLoop loop;
  RecordingToolkit toolkit;
  ScriptedHistory history;
  std::unique_ptr<WorkPanel> panel;
  std::shared_ptr<RecordingWebView> view;
  RecordingWindow* window = nullptr;
  int timelines = 0;
};

constexpr double kWednesday = 1774393200;  // 2026-03-25 00:00
constexpr double kMonday = 1774220400;     // 2026-03-23 00:00

TEST_F(WorkPanelTest, IsTheResizableWorkWindowCentredOnceAndShowsNothingYet) {
  EXPECT_EQ(window->style.title, "Work");
  EXPECT_TRUE(window->style.resizable);
  EXPECT_EQ(window->style.minWidth, 760);
  EXPECT_EQ(window->style.minHeight, 560);
  EXPECT_EQ(window->width, 1120);
  EXPECT_EQ(window->height, 740);
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(view->loads, std::vector<std::string>{"corvantis-web://app/work.html"});
  EXPECT_TRUE(history.requests.empty());
}

TEST_F(WorkPanelTest, AnswersEachRequestWithOneCompleteMessage) {
  panel->appIcon = [](const std::string& app) -> std::optional<std::string> {
    if (app == "Editor") return "data:image/png;base64,AAAA";
    return std::nullopt;
  };
  post(R"({"type":"ready"})");
  ASSERT_EQ(history.requests.size(), 1u);
  EXPECT_EQ(history.requests[0].from, kWednesday);
  EXPECT_EQ(history.requests[0].to, kWednesday + 86400);
  history.answer(0);
  const auto first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["type"], "work");
  EXPECT_EQ(first[0]["week"], false);
  EXPECT_EQ(first[0]["recording"], true);
  EXPECT_EQ(first[0]["status"], "Recording");
  EXPECT_EQ(first[0]["error"], "");
  EXPECT_EQ(first[0]["days"].size(), 1u);
  // The icon is looked up without the direction mark and filed under the name with it.
  EXPECT_EQ(first[0]["appIcons"], (Json{{"Editor\xE2\x80\x8E", "data:image/png;base64,AAAA"}}));

  struct Step {
    const char* message;
    std::optional<std::pair<double, double>> range;  // none: nothing is loaded
  };
  const std::vector<Step> steps = {
      // This week holds the change to summer time: it is an hour short.
      {R"({"type":"range","week":true})", std::pair{kMonday, kMonday + 7 * 86400.0 - 3600}},
      {R"({"type":"move","offset":2})", std::nullopt},
      {R"({"type":"move","offset":0})", std::nullopt},
      {R"({"type":"move","offset":"1"})", std::nullopt},
      {R"({"type":"move"})", std::nullopt},
      {R"({"type":"move","offset":1})", std::pair{kMonday, kMonday + 7 * 86400.0 - 3600}},
      {R"({"type":"move","offset":-1})", std::pair{kMonday - 7 * 86400.0, kMonday}},
      {R"({"type":"range"})", std::pair{kWednesday - 7 * 86400.0, kWednesday - 6 * 86400.0}},
      {R"({"type":"move","offset":1.0})", std::pair{kWednesday - 6 * 86400.0, kWednesday - 5 * 86400.0}},
      {R"({"type":"today"})", std::pair{kWednesday, kWednesday + 86400.0}},
      {R"({"type":"timeline"})", std::nullopt},
      {R"({"type":"unknown"})", std::nullopt},
  };
  for (const Step& step : steps) {
    const std::size_t before = history.requests.size();
    post(step.message);
    if (!step.range) {
      EXPECT_EQ(history.requests.size(), before) << step.message;
      continue;
    }
    ASSERT_EQ(history.requests.size(), before + 1) << step.message;
    EXPECT_EQ(history.requests.back().from, step.range->first) << step.message;
    EXPECT_EQ(history.requests.back().to, step.range->second) << step.message;
  }
  EXPECT_EQ(timelines, 1);
}

TEST_F(WorkPanelTest, OnlyTheNewestLoadIsSentAndClosingDropsLoadsInFlight) {
  post(R"({"type":"ready"})");
  post(R"({"type":"today"})");
  history.answer(1);
  history.answer(0);  // an older answer arriving late
  ASSERT_EQ(sent().size(), 1u);

  panel->show();
  post(R"({"type":"today"})");
  window->close();
  history.answer(3);
  history.answer(2);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(WorkPanelTest, AnUnreadableHistoryGivesTheErrorSentence) {
  post(R"({"type":"ready"})");
  history.answer(0, false);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0], (Json{{"type", "work"},
                            {"days", Json::array()},
                            {"week", false},
                            {"appIcons", Json::object()},
                            {"recording", true},
                            {"status", "Recording"},
                            {"error", "Activity couldn\xE2\x80\x99t load. Open Timeline to check history, or try again."}}));
}

TEST_F(WorkPanelTest, RefreshesEveryTwentySecondsOnlyWhileShown) {
  panel->show();
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(history.requests.size(), 1u);
  loop.advance(seconds(41));
  EXPECT_EQ(history.requests.size(), 3u);
  window->hide();  // minimized or hidden: the timer loads nothing
  loop.advance(seconds(20));
  EXPECT_EQ(history.requests.size(), 3u);
  panel->show();
  EXPECT_EQ(history.requests.size(), 4u);
  window->close();
  loop.advance(seconds(60));
  EXPECT_EQ(history.requests.size(), 4u);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(WorkPanelTest, KeepsTheDayAndModeAcrossReopening) {
  post(R"({"type":"move","offset":-1})");
  post(R"({"type":"range","week":true})");
  window->close();
  panel->show();
  EXPECT_TRUE(panel->week());
  EXPECT_EQ(panel->date(), kWednesday - 86400);
  EXPECT_EQ(history.requests.back().from, kMonday);
}

}  // namespace
}  // namespace orvanel::app::surfaces
