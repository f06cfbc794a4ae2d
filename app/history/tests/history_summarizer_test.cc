// The summarizer's passes on the fake loop, with fake power, clock and service.
#include "app/history/history_summarizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "app/core/loop/fake_main_loop.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

hands::HistoryBlock block(double start, std::int64_t entries = 3, std::string source = "rules") {
  hands::HistoryBlock b;
  b.start = start;
  b.end = start + 600;
  b.entryCount = entries;
  b.source = std::move(source);
  return b;
}

// Everything the summarizer talks to, recording what it was asked. Every completion is
// posted to the loop. Requests stay unanswered until answer() unless `autoAnswer`.
class SummarizerHarness {
 public:
  SummarizerHarness() {
    // Monday 2026-03-02 10:00 UTC on the loop's wall clock.
    loop.stepWallClock(std::chrono::seconds(1772445600) - loop.wallNow().time_since_epoch());
    HistorySummarizer::Functions f;
    f.load = [this](double before, bool todayOnly, std::function<void(HistorySummarizer::Blocks)> done) {
      loads.push_back({before, todayOnly});
      loop.post([done = std::move(done), blocks = candidates] { done(blocks); });
    };
    f.request = [this](const hands::HistoryBlock& b, std::function<void(std::optional<HistorySummarizer::Summary>)> done) {
      requested.push_back(b.start);
      waiting.push_back(std::move(done));
      if (autoAnswer) answer();
    };
    f.save = [this](const hands::HistoryBlock& b, const HistorySummarizer::Summary&, std::function<void()> done) {
      saved.push_back(b.start);
      loop.post(std::move(done));
    };
    f.power = [this] { return power; };
    f.lastRequest = std::nullopt;
    f.didRequest = [this](double at) { told.push_back(at); };
    functions = std::move(f);
  }
  std::shared_ptr<HistorySummarizer> make(std::optional<double> lastRequest = std::nullopt) {
    functions.lastRequest = lastRequest;
    return HistorySummarizer::create(loop, functions);
  }
  void answer(bool withSummary = true) {
    if (waiting.empty()) return;
    auto done = std::move(waiting.front());
    waiting.pop_front();
    std::optional<HistorySummarizer::Summary> reply;
    if (withSummary) reply = HistorySummarizer::Summary{"T", "S"};
    loop.post([done = std::move(done), reply] { done(reply); });
  }
  void advance(double secondsOfTime) { loop.advance(seconds(secondsOfTime)); }
  double now() const { return wallSeconds(loop.clock()); }

  FakeMainLoop loop;
  HistorySummarizer::Functions functions;
  HistorySummarizer::Power power;
  HistorySummarizer::Blocks candidates;
  bool autoAnswer = true;
  std::vector<std::pair<double, bool>> loads;
  std::vector<double> requested, saved, told;
  std::deque<std::function<void(std::optional<HistorySummarizer::Summary>)>> waiting;
};

TEST(HistorySummarizer, AsksForFinishedBlocksNewestFirstOncePerStart) {
  SummarizerHarness h;
  const double now = h.now();
  h.candidates = {block(now - 3600), block(now - 1800), block(now - 1800), block(now - 650),  // ends 50 s ago
                  block(now - 2400, 0), block(now - 3000, 3, "model")};
  auto summarizer = h.make();
  summarizer->start();
  h.loop.runUntilIdle();
  EXPECT_EQ(h.loads, (std::vector<std::pair<double, bool>>{{now - 60, false}}));
  EXPECT_EQ(h.requested, (std::vector<double>{now - 1800, now - 3600}));
  EXPECT_EQ(h.saved, h.requested);
  EXPECT_EQ(h.told, (std::vector<double>{now, now}));
  EXPECT_FALSE(summarizer->busy());
  EXPECT_TRUE(summarizer->polling());
}

TEST(HistorySummarizer, AFailedRequestMovesOnAndIsRetriedByALaterPass) {
  SummarizerHarness h;
  h.autoAnswer = false;
  h.candidates = {block(h.now() - 3600), block(h.now() - 1800)};
  auto summarizer = h.make();
  summarizer->start();
  h.loop.runUntilIdle();
  h.answer(false);
  h.loop.runUntilIdle();
  h.answer(true);
  h.loop.runUntilIdle();
  EXPECT_EQ(h.saved, (std::vector<double>{h.now() - 3600}));
  h.autoAnswer = true;
  h.advance(59);
  EXPECT_EQ(h.requested.size(), 2u);  // the timer has not fired yet
  h.advance(1);
  EXPECT_EQ(h.requested.size(), 4u);
}

TEST(HistorySummarizer, LowPowerStopsPollingBackfillAndAPassUnderWay) {
  SummarizerHarness h;
  h.power.lowPower = true;
  h.candidates = {block(h.now() - 3600), block(h.now() - 1800)};
  auto summarizer = h.make();
  summarizer->start();
  summarizer->backfillToday();
  h.loop.runUntilIdle();
  EXPECT_TRUE(h.requested.empty());

  SummarizerHarness g;
  g.autoAnswer = false;
  g.candidates = h.candidates;
  auto second = g.make();
  second->start();
  g.loop.runUntilIdle();
  ASSERT_EQ(g.requested.size(), 1u);
  g.power.lowPower = true;
  g.answer();
  g.loop.runUntilIdle();
  EXPECT_EQ(g.saved.size(), 1u);
  EXPECT_EQ(g.requested.size(), 1u);
  EXPECT_FALSE(second->busy());
}

TEST(HistorySummarizer, OnBatteryAsksAtMostOncePerTenMinutes) {
  struct Case {
    double age;
    std::size_t requests;
  };
  for (const Case& c : {Case{599, 0}, Case{600, 1}}) {
    SCOPED_TRACE(c.age);
    SummarizerHarness h;
    h.power.battery = true;
    h.candidates = {block(h.now() - 3600), block(h.now() - 1800)};
    auto summarizer = h.make(h.now() - c.age);
    summarizer->start();
    h.loop.runUntilIdle();
    EXPECT_EQ(h.requested.size(), c.requests);
    EXPECT_FALSE(summarizer->busy());
  }
}

TEST(HistorySummarizer, BackfillReturnsToOffWhenItsPassEnds) {
  SummarizerHarness h;
  h.autoAnswer = false;
  auto summarizer = h.make();
  // No candidates: off again once load has answered.
  summarizer->backfillToday();
  EXPECT_TRUE(summarizer->enabled());
  h.loop.runUntilIdle();
  EXPECT_FALSE(summarizer->enabled());
  EXPECT_EQ(h.loads, (std::vector<std::pair<double, bool>>{{h.now() - 60, true}}));

  // Within 60 s of that pass nothing begins, and off stays off before it returns.
  h.advance(30);
  summarizer->backfillToday();
  EXPECT_FALSE(summarizer->enabled());
  EXPECT_EQ(h.loads.size(), 1u);

  // With candidates: off after the last request of the pass.
  h.advance(30);
  h.candidates = {block(h.now() - 3600)};
  summarizer->backfillToday();
  h.loop.runUntilIdle();
  EXPECT_TRUE(summarizer->enabled());
  h.answer(false);
  h.loop.runUntilIdle();
  EXPECT_FALSE(summarizer->enabled());
  EXPECT_FALSE(summarizer->polling());
}

TEST(HistorySummarizer, StopDropsTheReplyAndANewStartWaitsForIt) {
  SummarizerHarness h;
  h.autoAnswer = false;
  h.candidates = {block(h.now() - 3600), block(h.now() - 1800)};
  auto summarizer = h.make();
  summarizer->start();
  h.loop.runUntilIdle();
  ASSERT_EQ(h.requested.size(), 1u);
  summarizer->stop();
  EXPECT_FALSE(summarizer->polling());
  h.advance(120);
  summarizer->start();
  h.loop.runUntilIdle();
  EXPECT_EQ(h.loads.size(), 1u);  // still busy with the abandoned pass
  h.answer();
  h.loop.runUntilIdle();
  EXPECT_TRUE(h.saved.empty());
  EXPECT_FALSE(summarizer->busy());
  h.advance(60);  // the next tick begins a fresh pass
  EXPECT_EQ(h.loads.size(), 2u);
  EXPECT_EQ(h.requested.size(), 2u);
}

TEST(HistorySummarizer, CompletionsOfAGoneSummarizerDoNothing) {
  SummarizerHarness h;
  h.autoAnswer = false;
  h.candidates = {block(h.now() - 3600)};
  auto summarizer = h.make();
  summarizer->start();
  h.loop.runUntilIdle();
  summarizer.reset();
  EXPECT_EQ(h.loop.timerCount(), 0u);
  h.answer();
  h.loop.runUntilIdle();
  EXPECT_TRUE(h.saved.empty());
}

TEST(HistoryPower, ReadsBatteriesAndChargersFromTheSupplyFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool battery;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"battery, charger offline", {{"BAT0/type", "Battery\n"}, {"AC/type", "Mains\n"}, {"AC/online", "0\n"}}, true},
      {"battery, charger online", {{"BAT0/type", "Battery\n"}, {"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, false},
      {"battery, USB online", {{"BAT0/type", "Battery"}, {"usb/type", "USB"}, {"usb/online", "1"}}, false},
      {"a mouse's battery", {{"hid/type", "Battery"}, {"hid/scope", "Device\n"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDirectory root;
    for (const auto& [path, content] : c.files) root.write(path, content);
    EXPECT_EQ(HistorySummarizer::currentPower(root.path()).battery, c.battery);
  }
  EXPECT_FALSE(HistorySummarizer::currentPower("/nonexistent/power_supply").battery);
}

}  // namespace
}  // namespace orvanel::app
