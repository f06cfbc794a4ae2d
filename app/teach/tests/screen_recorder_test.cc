// The screen video on the simulated desktop: permission and display refusals, a stream that
// never gives a picture, a segment that decodes back at the display's pixel size with its
// log events, and the new segment after the stream stops by itself.
#include "app/teach/screen_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/media/video_reader.h"
#include "app/teach/teach_recorder.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"
#include "platform/image/png_codec.h"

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

// Turns the loop, with the clock standing, until `done` holds while other threads work; a
// bound on the turns keeps a broken recorder from hanging the test.
void turnUntil(FakeMainLoop& loop, const std::function<bool()>& done) {
  for (long turn = 0; turn < 20'000'000 && !done(); ++turn) {
    loop.runUntilIdle();
    std::this_thread::yield();
  }
  ASSERT_TRUE(done());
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

  // Starts and waits for the answer. A start that opened its segment waits for its first
  // picture: the clock then moves by `wait` at once (one pump draws the stream's first
  // sample), and the threads finish the rest while the clock stands.
  std::optional<std::string> start(Duration wait = std::chrono::milliseconds(10)) {
    bool answered = false;
    std::optional<std::string> message;
    recorder->start([&](std::optional<std::string> answer) {
      answered = true;
      message = std::move(answer);
    });
    turnUntil([&] { return answered || !recorder->segments().empty(); });
    if (!answered) loop.advance(wait);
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

// A stream that gives no picture: the start answers why after 3 s, or when the stream stops
// before its first picture, and nothing is filmed, named or left on disk.
TEST(ScreenRecorder, AStreamWithoutAFirstPictureIsAVideoThatCannotStart) {
  struct Case {
    const char* name;
    Json timeline;
    Duration wait;
    std::string message;
    std::string trace;
  };
  const Case cases[] = {
      {"no picture within 3 s", Json::array(), std::chrono::seconds(3), "no picture of the screen within 3 s",
       "video start failed: no picture of the screen within 3 s"},
      {"stopped before its first picture",
       Json::array({{{"at_ms", 1000}, {"effects", {{{"stream_stop", "display gone"}}}}}}), std::chrono::seconds(1),
       "display gone", "video stream stopped: display gone"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Json scene = videoScene({{"screen_capture", true}}, oneDisplay(), test.timeline);
    scene["capture_fault"] = "no_image";
    VideoRun run(scene);
    EXPECT_EQ(run.start(test.wait), test.message);
    // Nothing reopens a second later.
    run.loop.advance(std::chrono::seconds(3));
    run.loop.runUntilIdle();
    run.recorder->stop();
    EXPECT_EQ(run.recorder->segments(), std::vector<std::string>{run.temp / "screen-001.mp4"});
    EXPECT_FALSE(std::filesystem::exists(run.temp / "screen-001.mp4"));
    EXPECT_TRUE(run.kinds().empty());
    EXPECT_EQ(run.previews.load(), 0);
    const std::lock_guard lock(run.mutex);
    EXPECT_NE(std::find(run.traces.begin(), run.traces.end(), test.trace), run.traces.end());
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

// The recorder with its own threads and the real video, on a stream that films and on one
// that gives no picture. Every segment the log names exists and is a finished MP4 (its
// "video" line before its "video_started" line), and the summary lists exactly those; a
// video without a first picture gives way to the once-a-second sampler and names no segment.
TEST(ScreenRecorder, TheTeachingRecorderNamesOnlyFinishedSegmentsAndSamplesWhenTheVideoGivesNoPicture) {
  struct Case {
    const char* name;
    bool pictures;
  };
  for (const Case test : {Case{"filming", true}, Case{"no picture", false}}) {
    SCOPED_TRACE(test.name);
    TempDirectory temp("teachvideo-");
    FakeMainLoop loop;
    Json scene = videoScene({{"accessibility", true}, {"screen_capture", true}, {"input_monitoring", true}}, oneDisplay());
    if (!test.pictures) scene["capture_fault"] = "no_image";
    Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
    ASSERT_TRUE(model.ok()) << model.error();
    SimDesktop desktop(std::move(model).value());
    DesktopPump pump(loop, desktop);
    std::mutex mutex;
    std::vector<std::string> traces;
    TeachRecorderSetup setup;
    setup.environment = {{"CORVANTIS_TEACH_DIR", temp / "teach"}};
    setup.data = resolveProgramFolders(Program::kApp, setup.environment, temp / "home").data;
    setup.trace = [&](std::string_view line) {
      const std::lock_guard lock(mutex);
      traces.emplace_back(line);
    };
    // Screenshots of a grey that changes with every shot, so that each sample is kept.
    std::atomic<int> shots{0};
    setup.screenshot = [&shots](const std::string& path, const TeachShotWanted&) {
      const auto grey = static_cast<std::uint8_t>(++shots * 40);
      platform::RgbaImage image{96, 60, std::vector<std::uint8_t>(96 * 60 * 4, grey)};
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
      std::ofstream(path, std::ios::binary) << platform::encodePng(image).value();
      return TeachShot::kTaken;
    };
    setup.video = screenRecorderFactory(loop, desktop, setup.trace);
    TeachRecorder recorder(loop, desktop, std::move(setup));
    std::atomic<int> shown{0};
    recorder.onFrame = [&shown](const platform::RgbaImage&) { ++shown; };
    ASSERT_FALSE(recorder.start().has_value());
    const std::string folder = *recorder.directory();
    const auto logHas = [&folder](const std::string& text) {
      return test_support::readFile(folder + "/events.jsonl").find(text) != std::string::npos;
    };
    // The clock stands while the video's thread opens its segment and its stream (it then
    // traces the segment), so that its wait for the first picture is never used up by a slow
    // machine.
    turnUntil(loop, [&] {
      const std::lock_guard lock(mutex);
      return std::find_if(traces.begin(), traces.end(), [](const std::string& line) {
               return line.starts_with("video segment screen-001.mp4");
             }) != traces.end();
    });
    if (test.pictures) {
      loop.advance(std::chrono::milliseconds(10));
      turnUntil(loop, [&] { return logHas("\"video_started\""); });
      loop.advance(std::chrono::milliseconds(400));
    } else {
      loop.advance(std::chrono::seconds(3));
      turnUntil(loop, [&] {
        const std::lock_guard lock(mutex);
        return std::find_if(traces.begin(), traces.end(), [](const std::string& line) {
                 return line.starts_with("teach video unavailable");
               }) != traces.end();
      });
      // The first frame and then a kept sample.
      loop.advance(std::chrono::milliseconds(500));
      turnUntil(loop, [&] { return shown.load() >= 2; });
    }
    const std::optional<TeachSummary> summary = recorder.stop();
    ASSERT_TRUE(summary.has_value());

    std::vector<std::string> named;
    std::vector<std::string> notes;
    std::istringstream log(test_support::readFile(folder + "/events.jsonl"));
    for (std::string line; std::getline(log, line);) {
      const Json event = Json::parse(line);
      if (event["kind"] == "note") notes.push_back(event["text"]);
      if (event["kind"] == "video") named.push_back(folder + "/" + event["segment"].get<std::string>());
      if (event["kind"] == "video_started") {
        ASSERT_FALSE(named.empty());
        EXPECT_EQ(named.back(), folder + "/" + event["segment"].get<std::string>());
      }
    }
    EXPECT_EQ(summary->finishedVideo(), named);
    for (const std::string& segment : named) {
      const Result<double> duration = media::videoDuration(segment);
      ASSERT_TRUE(duration.ok()) << segment << ": " << duration.error();
      EXPECT_GT(duration.value(), 0);
    }
    if (test.pictures) {
      EXPECT_EQ(named, std::vector<std::string>{folder + "/screen-001.mp4"});
      for (const std::string& note : notes) EXPECT_EQ(note.find("video unavailable"), std::string::npos) << note;
    } else {
      EXPECT_TRUE(named.empty());
      EXPECT_FALSE(std::filesystem::exists(folder + "/screen-001.mp4"));
      EXPECT_NE(std::find(notes.begin(), notes.end(),
                          "video unavailable: no picture of the screen within 3 s; screenshots every second"),
                notes.end());
      const std::lock_guard lock(mutex);
      EXPECT_NE(std::find(traces.begin(), traces.end(),
                          "teach video unavailable (no picture of the screen within 3 s); sampling the screen every "
                          "second instead"),
                traces.end());
    }
  }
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
          setup.screenshot = [](const std::string&, const TeachShotWanted&) { return TeachShot::kFailed; };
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
