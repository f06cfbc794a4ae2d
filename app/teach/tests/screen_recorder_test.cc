// The screen video on the simulated desktop: permission and display refusals, a segment
// that decodes back at the display's pixel size with its log events, and the new segment
// after the stream stops by itself.
#include "app/teach/screen_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/media/video_reader.h"
#include "app/teach/teach_recorder.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

using platform::sim::SimDesktop;
using test_support::TempDirectory;

Json videoScene(Json permissions, Json displays, Json timeline = Json::array()) {
  return Json{{"permissions", std::move(permissions)},
              {"displays", std::move(displays)},
              {"pointer", {{"x", 5}, {"y", 5}}},
              {"framebuffer", {{"background", "#336699"}}},
              {"timeline", std::move(timeline)}};
}

Json oneDisplay() { return Json::array({{{"bounds", {{"x", 0}, {"y", 0}, {"width", 641}, {"height", 401}}}}}); }

struct VideoRun {
  TempDirectory temp{"video-"};
  FakeMainLoop loop;
  std::unique_ptr<SimDesktop> desktop;
  std::unique_ptr<DesktopPump> pump;
  std::mutex mutex;
  std::vector<Json> events;
  std::vector<std::string> traces;
  std::atomic<int> previews{0};
  std::unique_ptr<ScreenRecorder> recorder;

  explicit VideoRun(const Json& scene) {
    Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    desktop = std::make_unique<SimDesktop>(std::move(model).value());
    pump = std::make_unique<DesktopPump>(loop, *desktop);
    recorder = std::make_unique<ScreenRecorder>(
        loop, *desktop, temp.path(),
        [this](Json event) {
          const std::lock_guard lock(mutex);
          events.push_back(std::move(event));
        },
        [this](std::string_view line) {
          const std::lock_guard lock(mutex);
          traces.emplace_back(line);
        });
    recorder->onPreview = [this](platform::RgbaImage image) {
      EXPECT_EQ(image.width, 720);
      ++previews;
    };
  }

  // Turns the loop until `done` holds; the recorder's and the stream's threads work
  // meanwhile. A bound on the turns keeps a broken recorder from hanging the test.
  void turnUntil(const std::function<bool()>& done) {
    for (long turn = 0; turn < 20'000'000 && !done(); ++turn) {
      loop.runUntilIdle();
      std::this_thread::yield();
    }
    ASSERT_TRUE(done());
  }

  std::optional<std::string> start() {
    bool answered = false;
    std::optional<std::string> message;
    recorder->start([&](std::optional<std::string> answer) {
      answered = true;
      message = std::move(answer);
    });
    turnUntil([&] { return answered; });
    return message;
  }

  // Advances the clock in 200 ms steps until `count` previews came.
  void filmUntilPreviews(int count) {
    turnUntil([&] {
      if (previews.load() >= count) return true;
      loop.advance(std::chrono::milliseconds(200));
      return false;
    });
  }

  std::vector<std::string> kinds() {
    const std::lock_guard lock(mutex);
    std::vector<std::string> made;
    for (const Json& event : events) made.push_back(event["kind"]);
    return made;
  }
};

TEST(ScreenRecorder, RefusesWithoutPermissionOrDisplay) {
  struct Case {
    const char* name;
    Json scene;
    std::string message;
  };
  const Case cases[] = {
      {"no permission", videoScene({{"screen_capture", false}}, oneDisplay()),
       "Screen Recording permission isn't granted yet"},
      {"no display", videoScene({{"screen_capture", true}}, Json::array()), "No display to record: unknown"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    VideoRun run(test.scene);
    EXPECT_EQ(run.start(), test.message);
    run.recorder->stop();
    EXPECT_TRUE(run.recorder->segments().empty());
    EXPECT_TRUE(run.kinds().empty());
  }
}

TEST(ScreenRecorder, FilmsTheDisplayIntoAnOwnerOnlySegmentAtItsEvenPixelSize) {
  VideoRun run(videoScene({{"screen_capture", true}}, oneDisplay()));
  ASSERT_EQ(run.start(), std::nullopt);
  run.filmUntilPreviews(1);
  run.recorder->stop();
  const std::string segment = run.temp / "screen-001.mp4";
  ASSERT_EQ(run.recorder->segments(), std::vector<std::string>{segment});
  struct stat info {};
  ASSERT_EQ(::lstat(segment.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  int pictures = 0;
  ASSERT_TRUE(media::nearestPictures(segment, {0.0}, 0.1, 1920, [&](std::size_t, platform::RgbaImage picture) {
                ++pictures;
                EXPECT_EQ(picture.width, 640);
                EXPECT_EQ(picture.height, 400);
              }).ok());
  EXPECT_EQ(pictures, 1);
  const std::vector<std::string> kinds = run.kinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], "video");
  EXPECT_EQ(kinds[1], "video_started");
  {
    const std::lock_guard lock(run.mutex);
    EXPECT_EQ(run.events[0], (Json{{"kind", "video"}, {"segment", "screen-001.mp4"}, {"fps", 5},
                                   {"width", 640}, {"height", 400}}));
    EXPECT_EQ(run.traces.front(), "video segment screen-001.mp4 640×400 @ 5 fps");
  }
}

TEST(ScreenRecorder, AStreamThatStopsByItselfGivesANewSegmentASecondLater) {
  VideoRun run(videoScene({{"screen_capture", true}}, oneDisplay(),
                          Json::array({{{"at_ms", 1000}, {"effects", {{{"stream_stop", "display gone"}}}}}})));
  ASSERT_EQ(run.start(), std::nullopt);
  run.filmUntilPreviews(1);
  // Past the stop at 1 s and the reopening a second later, until the new segment films.
  run.turnUntil([&] {
    if (run.recorder->segments().size() >= 2 && run.previews.load() >= 2) return true;
    run.loop.advance(std::chrono::milliseconds(200));
    return false;
  });
  run.recorder->stop();
  EXPECT_EQ(run.recorder->segments(),
            (std::vector<std::string>{run.temp / "screen-001.mp4", run.temp / "screen-002.mp4"}));
  const std::lock_guard lock(run.mutex);
  bool noted = false;
  for (const Json& event : run.events) {
    if (event["kind"] == "note") {
      EXPECT_EQ(event["text"], "video interrupted (display gone); new segment");
      noted = true;
    }
  }
  EXPECT_TRUE(noted);
  EXPECT_NE(std::find(run.traces.begin(), run.traces.end(), "video stream stopped: display gone"), run.traces.end());
}

}  // namespace
}  // namespace orvanel::app

namespace orvanel::app {
namespace {

// The recorder with its own threads and the real video: the segment is listed at stop and
// the log holds its "video" line before its "video_started" line.
TEST(ScreenRecorder, TheTeachingRecorderFilmsWithItAndListsTheSegment) {
  TempDirectory temp("teachvideo-");
  FakeMainLoop loop;
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(
      videoScene({{"accessibility", true}, {"screen_capture", true}, {"input_monitoring", true}}, oneDisplay())
          .dump(),
      "/s.json");
  ASSERT_TRUE(model.ok()) << model.error();
  SimDesktop desktop(std::move(model).value());
  DesktopPump pump(loop, desktop);
  TeachRecorderSetup setup;
  setup.environment = {{"CORVANTIS_TEACH_DIR", temp / "teach"}};
  setup.data = resolveProgramFolders(Program::kApp, setup.environment, temp / "home").data;
  setup.screenshot = [](const std::string&) { return TeachShot::kFailed; };
  setup.video = screenRecorderFactory(loop, desktop, nullptr);
  TeachRecorder recorder(loop, desktop, std::move(setup));
  std::atomic<int> shown{0};
  recorder.onFrame = [&shown](const platform::RgbaImage&) { ++shown; };
  ASSERT_FALSE(recorder.start().has_value());
  for (long turn = 0; turn < 20'000'000 && shown.load() == 0; ++turn) {
    loop.advance(std::chrono::milliseconds(50));
    std::this_thread::yield();
  }
  ASSERT_GT(shown.load(), 0);
  const std::optional<TeachSummary> summary = recorder.stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->video, std::vector<std::string>{summary->directory + "/screen-001.mp4"});
  const std::string log = test_support::readFile(summary->directory + "/events.jsonl");
  const std::size_t opened = log.find("\"kind\":\"video\"");
  const std::size_t started = log.find("\"kind\":\"video_started\"");
  ASSERT_NE(opened, std::string::npos);
  ASSERT_NE(started, std::string::npos);
  EXPECT_LT(opened, started);
  EXPECT_LT(started, log.find("teaching ended"));
}

}  // namespace
}  // namespace orvanel::app

namespace orvanel::app {
namespace {

// A desktop whose pump runs one more handler, once, when the desktop's time has reached
// `at`, from inside the pump with the desktop's lock held: as a backend that called back into
// the app from inside a call would.
class HandlerInPump final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  void pump(std::uint64_t nanoseconds) override {
    inner().pump(nanoseconds);
    if (!handler || inner().clock().monotonicNow() < at) return;
    const std::function<void()> run = std::move(handler);
    handler = nullptr;
    run();
  }
  MonotonicTime at{0};
  std::function<void()> handler;
};

// The recorder, its writer queue and its video call the desktop from threads of their own;
// the loop thread stops the recording from inside the desktop's pump, with the desktop's lock
// held, while those threads wait for it. The stop must end and leave a complete log. Run in
// a child process with an alarm, so that a stop that never ends fails the case.
TEST(ScreenRecorder, AStopInsideTheDesktopsPumpEndsWhileTheRecordersThreadsWaitForTheDesktop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    // Started before the pump whose handler stops: the writer then waits for the desktop
    // at the click (at 300 ms), and the video films. Otherwise the handler starts and
    // stops at once, while the video waits for the desktop to find its display.
    bool startedBefore;
  };
  for (const Case test : {Case{"video waiting for its display", false}, Case{"writer waiting at a click", true}}) {
    SCOPED_TRACE(test.name);
    const auto stopInsideThePump = [&test] {
          ::alarm(60);
          TempDirectory temp("teachstop-");
          FakeMainLoop loop;
          Json scene = videoScene({{"accessibility", true}, {"screen_capture", true}, {"input_monitoring", true}},
                                  oneDisplay(),
                                  Json::array({{{"at_ms", 300}, {"effects", {{{"user_click", {{"x", 30}, {"y", 90}}}}}}}}));
          scene["apps"] = Json::array({{{"pid", 812}, {"name", "Editor"}, {"frontmost", true}}});
          Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
          if (!model.ok()) std::_Exit(3);
          SimDesktop sim(std::move(model).value());
          HandlerInPump hooked(sim);
          SerializedDesktop desktop(hooked);
          DesktopPump pump(loop, desktop);
          TeachRecorderSetup setup;
          setup.environment = {{"CORVANTIS_TEACH_DIR", temp / "teach"}};
          setup.data = resolveProgramFolders(Program::kApp, setup.environment, temp / "home").data;
          setup.screenshot = [](const std::string&) { return TeachShot::kFailed; };
          setup.waiting = desktop.waiting();
          setup.video = screenRecorderFactory(loop, desktop, nullptr, setup.waiting);
          TeachRecorder recorder(loop, desktop, std::move(setup));
          std::optional<TeachSummary> summary;
          // The click's handler runs once the pump that took it in has let the lock go: the
          // stop comes in the pump after.
          hooked.at = sim.clock().monotonicNow() + std::chrono::milliseconds(test.startedBefore ? 310 : 0);
          hooked.handler = [&] {
            if (!test.startedBefore && recorder.start()) std::_Exit(4);
            summary = recorder.stop();
          };
          if (test.startedBefore && recorder.start()) std::_Exit(4);
          for (int turn = 0; turn < 100'000 && !summary; ++turn) loop.advance(std::chrono::milliseconds(10));
          if (!summary) std::_Exit(5);
          const std::string log = test_support::readFile(summary->directory + "/events.jsonl");
          if (log.find("teaching ended") == std::string::npos) std::_Exit(6);
          if (test.startedBefore && log.find("\"kind\":\"click\"") == std::string::npos) std::_Exit(7);
          std::_Exit(0);
    };
    EXPECT_EXIT(stopInsideThePump(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace orvanel::app
