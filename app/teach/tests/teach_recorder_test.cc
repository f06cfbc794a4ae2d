// The demonstration recorder on the fake loop and the simulated desktop: the recording
// folder, the log's lines and their order, the counts, frames and the sampler, and the
// failed starts.
#include "app/teach/teach_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/screen/desktop_pump.h"
#include "app/core/loop/fake_main_loop.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/desktop_wrapper.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"
#include "platform/image/png_codec.h"

namespace orvanel::app {
namespace {

using platform::sim::SimDesktop;
using test_support::TempDirectory;

// An editor with a name field and a Save button, and Mail; `timeline` is the user's part.
Json recorderScene(Json timeline, Json permissions = Json::object()) {
  Json allowed{{"accessibility", true}, {"screen_capture", true}, {"input_monitoring", true}};
  for (const auto& [key, value] : permissions.items()) allowed[key] = value;
  Json scene = Json::parse(R"({
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 641, "height": 401}}],
    "pointer": {"x": 5, "y": 5},
    "apps": [
      {"pid": 812, "name": "Editor", "frontmost": true, "focused_window": "w1",
       "focused_element": "field",
       "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1",
                     "frame": {"x": 0, "y": 0, "width": 400, "height": 300},
         "children": [
           {"id": "field", "role": "AXTextField", "description": "Name", "value": "",
            "settable": ["AXValue"], "frame": {"x": 20, "y": 40, "width": 200, "height": 24}},
           {"id": "save", "role": "AXButton", "title": "Save", "actions": ["AXPress"],
            "frame": {"x": 20, "y": 80, "width": 80, "height": 24}}]}]},
      {"pid": 900, "name": "Mail", "focused_window": "w2",
       "children": [{"id": "w2", "role": "AXWindow", "title": "Inbox",
                     "frame": {"x": 420, "y": 0, "width": 200, "height": 200}}]}]})");
  scene["permissions"] = allowed;
  scene["timeline"] = std::move(timeline);
  return scene;
}

Json at(int ms, Json effects) { return Json{{"at_ms", ms}, {"effects", std::move(effects)}}; }

// A PNG of one colour, for screenshots the test takes itself.
std::string pngOf(std::uint8_t grey) {
  platform::RgbaImage image{96, 60, std::vector<std::uint8_t>(96 * 60 * 4, grey)};
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return encodePng(image).value();
}

// A video that films (no message) or cannot film, with the reason given; it makes no
// segment either way.
class StubVideo final : public TeachVideo {
 public:
  explicit StubVideo(std::optional<std::string> message) : message_(std::move(message)) {}
  void start(std::function<void(std::optional<std::string>)> completion) override {
    completion(message_);
  }
  void stop() override {}
  std::vector<std::string> segments() const override { return {}; }

 private:
  std::optional<std::string> message_;
};

// A video whose stop takes `seconds` of the fake loop's clock to finish its one segment, as
// an encoder does on a busy machine; counts its stops.
class SlowVideo final : public TeachVideo {
 public:
  SlowVideo(FakeMainLoop& loop, double seconds, std::string segment, int& stops)
      : loop_(loop), seconds_(seconds), segment_(std::move(segment)), stops_(stops) {}
  void start(std::function<void(std::optional<std::string>)> completion) override { completion(std::nullopt); }
  void stop() override {
    loop_.elapse(orvanel::seconds(seconds_));
    ++stops_;
  }
  std::vector<std::string> segments() const override { return {segment_}; }

 private:
  FakeMainLoop& loop_;
  double seconds_;
  std::string segment_;
  int& stops_;
};

// A desktop whose listening side is behind: it hands the user's input on only when a
// monitor catches up, as a listening thread that has not been scheduled yet does.
// `catchingUp` runs in each catch-up, as the time it takes.
class LateListeningDesktop final : public platform::DesktopWrapper {
 public:
  LateListeningDesktop(platform::Desktop& inner, std::function<void()> catchingUp)
      : DesktopWrapper(inner), catchingUp_(std::move(catchingUp)) {}
  std::unique_ptr<platform::InputMonitor> startInputMonitor(platform::InputMonitorHandlers handlers) override {
    auto held = std::make_shared<std::vector<platform::UserInput>>();
    auto deliver = std::make_shared<std::function<void(const platform::UserInput&)>>(std::move(handlers.onInput));
    handlers.onInput = [held](const platform::UserInput& input) { held->push_back(input); };
    std::unique_ptr<platform::InputMonitor> inner = DesktopWrapper::startInputMonitor(std::move(handlers));
    if (!inner) return nullptr;
    return std::make_unique<Monitor>(std::move(inner), held, deliver, catchingUp_);
  }

 private:
  class Monitor final : public platform::InputMonitor {
   public:
    Monitor(std::unique_ptr<platform::InputMonitor> inner,
            std::shared_ptr<std::vector<platform::UserInput>> held,
            std::shared_ptr<std::function<void(const platform::UserInput&)>> deliver,
            std::function<void()> catchingUp)
        : inner_(std::move(inner)),
          held_(std::move(held)),
          deliver_(std::move(deliver)),
          catchingUp_(std::move(catchingUp)) {}
    void reenable() override { inner_->reenable(); }
    void stop() override { inner_->stop(); }
    void catchUp() override {
      inner_->catchUp();
      if (catchingUp_) catchingUp_();
      for (const platform::UserInput& input : std::exchange(*held_, {})) (*deliver_)(input);
    }

   private:
    std::unique_ptr<platform::InputMonitor> inner_;
    std::shared_ptr<std::vector<platform::UserInput>> held_;
    std::shared_ptr<std::function<void(const platform::UserInput&)>> deliver_;
    std::function<void()> catchingUp_;
  };

  std::function<void()> catchingUp_;
};

// A capture queue that keeps its tasks until the test lets them run, as a capture thread
// still busy with a slow screenshot does; sync() runs everything it holds first.
class HeldTeachQueue final : public TeachQueue {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void sync(std::function<void()> task) override {
    release();
    task();
  }
  void release() {
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

 private:
  std::deque<std::function<void()>> tasks_;
};

struct RecorderRun {
  TempDirectory temp{"teachrec-"};
  FakeMainLoop loop;
  std::unique_ptr<SimDesktop> desktop;
  // What the recorder sees of the desktop, when it is not the simulated desktop itself.
  std::unique_ptr<platform::Desktop> seen;
  std::unique_ptr<DesktopPump> pump;
  std::vector<std::string> traces;
  std::vector<std::string> actions;
  std::vector<std::string> milestones;
  int shown = 0;
  // What each screenshot does; writes a grey PNG that changes with every call by default.
  std::function<TeachShot(const std::string&)> shot;
  int shots = 0;
  // How long screenshot number n (from 1) takes; a picture no longer wanted by then is cut,
  // as the engine screenshot cuts it.
  std::function<double(int)> shotSeconds = [](int) { return 0.0; };
  // The capture queue when the test holds its tasks (see HeldTeachQueue).
  HeldTeachQueue* heldCapture = nullptr;
  // How long a late listener's catch-up takes.
  double catchUpSeconds = 0;
  // The video each recording gets, for the recording folder; a StubVideo when not set.
  std::function<std::unique_ptr<TeachVideo>(const std::string& directory)> makeVideo;
  // The UUID the next recording's folder is named with.
  std::string uuid = "3F9A0C11-2222-4333-8444-555566667777";
  std::unique_ptr<TeachRecorder> recorder;

  explicit RecorderRun(const Json& scene, std::optional<std::string> videoRefusal = std::nullopt,
                       bool lateListener = false, bool holdCapture = false) {
    Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    desktop = std::make_unique<SimDesktop>(std::move(model).value());
    if (lateListener) {
      seen = std::make_unique<LateListeningDesktop>(*desktop, [this] { loop.elapse(orvanel::seconds(catchUpSeconds)); });
    }
    pump = std::make_unique<DesktopPump>(loop, *desktop);
    shot = [this](const std::string& path) {
      temp.write(std::filesystem::relative(path, temp.path()).string(),
                 pngOf(static_cast<std::uint8_t>(shots * 40)));
      return TeachShot::kTaken;
    };
    TeachRecorderSetup setup;
    setup.environment = {{"CORVANTIS_TEACH_DIR", temp / "teach"}};
    setup.data = resolveProgramFolders(Program::kApp, setup.environment, temp / "home").data;
    setup.trace = [this](std::string_view line) { traces.emplace_back(line); };
    setup.screenshot = [this](const std::string& path, const TeachShotWanted& wanted) {
      ++shots;
      loop.elapse(orvanel::seconds(shotSeconds(shots)));
      if (wanted && !wanted()) return TeachShot::kCut;
      return shot(path);
    };
    setup.video = [this, videoRefusal](const std::string& directory, std::function<void(Json)>,
                                       std::function<void(platform::RgbaImage)>) -> std::unique_ptr<TeachVideo> {
      if (makeVideo) return makeVideo(directory);
      return std::make_unique<StubVideo>(videoRefusal);
    };
    setup.makeQueue = [this, holdCapture](const std::string& name) -> std::unique_ptr<TeachQueue> {
      if (!holdCapture || name != "teach.capture") return std::make_unique<LoopTeachQueue>(loop);
      auto held = std::make_unique<HeldTeachQueue>();
      heldCapture = held.get();
      return held;
    };
    setup.uuid = [this] { return std::optional<std::string>(uuid); };
    recorder = std::make_unique<TeachRecorder>(loop, seen ? *seen : *desktop, std::move(setup));
    recorder->onAction = [this](const std::string& line) { actions.push_back(line); };
    recorder->onMilestone = [this](const std::string& line) { milestones.push_back(line); };
    recorder->onFrame = [this](const platform::RgbaImage&) { ++shown; };
  }

  void run(double seconds) {
    loop.runUntilIdle();
    loop.advance(orvanel::seconds(seconds));
    loop.runUntilIdle();
  }

  std::vector<Json> lines() const {
    std::vector<Json> parsed;
    std::istringstream in(test_support::readFile(*recorder->directory() + "/events.jsonl"));
    for (std::string line; std::getline(in, line);) parsed.push_back(Json::parse(line));
    return parsed;
  }
  // Each frame line as its file name and, when it has none, why.
  std::vector<std::pair<std::string, std::string>> frameLines() const {
    std::vector<std::pair<std::string, std::string>> made;
    for (const Json& line : lines()) {
      if (line["kind"] == "frame") made.emplace_back(line["frame"], line.value("missing", ""));
    }
    return made;
  }
  static std::vector<std::string> kinds(const std::vector<Json>& lines) {
    std::vector<std::string> made;
    for (const Json& line : lines) {
      std::string kind = line["kind"].get<std::string>();
      if (line.contains("text") && kind == "note") kind += ":" + line["text"].get<std::string>();
      made.push_back(kind);
    }
    return made;
  }
};

unsigned recordingModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TeachRecorder, RecordsTheDemonstrationIntoAPrivateFolder) {
  RecorderRun run(recorderScene(Json::array(
      {at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}}),
       at(600, {{{"user_type", "helo"}}, {{"user_key", {{"key_code", 51}, {"flags", 0}, {"text", ""}}}},
                {{"user_type", "lo"}}}),
       at(2600, {{{"user_chord", "cmd+s"}}}), at(2900, {{{"frontmost", 900}}})})));
  ASSERT_FALSE(run.recorder->start().has_value());
  EXPECT_TRUE(run.recorder->isRecording());
  run.run(3.5);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());

  const std::string folder = run.temp / "teach/2026-03-01T09-05-07Z-3F9A0C";
  EXPECT_EQ(summary->directory, folder);
  EXPECT_EQ(summary->actions, 3);
  EXPECT_EQ(summary->substantive, 3);
  EXPECT_TRUE(summary->video.empty());
  EXPECT_EQ(run.actions, (std::vector<std::string>{"clicked Button “Save” · Editor",
                                                    "typed “hello” into “Name” · Editor",
                                                    "pressed cmd+s · Editor",
                                                    "switched to Mail · Mail"}));
  EXPECT_EQ(run.milestones, std::vector<std::string>{"switched to Mail"});
  for (const std::string& path : {run.temp / "teach", folder, folder + "/frames"}) {
    EXPECT_EQ(recordingModeOf(path), 0700u) << path;
  }
  for (const std::string& path : {folder + "/events.jsonl", folder + "/session.json"}) {
    EXPECT_EQ(recordingModeOf(path), 0600u) << path;
  }

  const std::vector<Json> lines = run.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (Json{{"kind", "note"}, {"text", "teaching started"}, {"app", "Editor"},
                                 {"window", "Doc 1"}, {"t", lines.front()["t"]}}));
  std::vector<Json> actionLines;
  for (const Json& line : lines) {
    const std::string kind = line["kind"];
    if (kind == "click" || kind == "type" || kind == "key" || kind == "app") actionLines.push_back(line);
  }
  ASSERT_EQ(actionLines.size(), 4u);
  EXPECT_EQ(actionLines[0]["x"], 30);
  EXPECT_EQ(actionLines[0]["y"], 90);
  EXPECT_EQ(actionLines[0]["target"], (Json{{"role", "Button"}, {"label", "Save"}}));
  EXPECT_FALSE(actionLines[0].contains("button"));
  EXPECT_EQ(actionLines[1]["text"], "hello");
  EXPECT_EQ(actionLines[2]["keys"], "cmd+s");
  EXPECT_EQ(actionLines[3]["app"], "Mail");
  const std::vector<std::string> kinds = RecorderRun::kinds(lines);
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], "frame");
  EXPECT_EQ(kinds.back(), "note:teaching ended");
  // Every frame line names a file the screenshot wrote, numbered from 1.
  int frames = 0;
  for (const Json& line : lines) {
    if (line["kind"] != "frame") continue;
    ++frames;
    char name[32];
    std::snprintf(name, sizeof name, "frames/%03d.png", frames);
    EXPECT_EQ(line["frame"], name);
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  }
  EXPECT_EQ(summary->frames, frames);
  EXPECT_GT(run.shown, 0);
  EXPECT_EQ(Json::parse(test_support::readFile(folder + "/session.json")),
            (Json{{"actions", 3}, {"frames", frames}, {"seconds", summary->seconds}}));
  EXPECT_EQ(run.traces.front(), "teach started: 2026-03-01T09-05-07Z-3F9A0C");
  EXPECT_EQ(run.traces.back(),
            "teach stopped: 3 actions, " + std::to_string(frames) + " frames, 3 s");
}

TEST(TeachRecorder, StopFlushesTypingAndTakesALastFrameBeforeTheEndNote) {
  struct Case {
    const char* name;
    Json timeline;
    double seconds;
    int actions;
    int substantive;
    std::vector<std::string> lastKinds;
  };
  const Case cases[] = {
      {"pending typing", Json::array({at(100, {{{"user_type", "hi"}}})}), 0.5, 1, 1,
       {"type", "frame", "note:teaching ended"}},
      {"escape alone", Json::array({at(100, {{{"user_chord", "escape"}}})}), 0.5, 1, 0,
       {"key", "frame", "note:teaching ended"}},
      {"nothing", Json::array(), 0.5, 0, 0, {"frame", "frame", "note:teaching ended"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RecorderRun run(recorderScene(test.timeline));
    ASSERT_FALSE(run.recorder->start().has_value());
    run.run(test.seconds);
    const std::optional<TeachSummary> summary = run.recorder->stop();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->actions, test.actions);
    EXPECT_EQ(summary->substantive, test.substantive);
    const std::vector<std::string> kinds = RecorderRun::kinds(run.lines());
    ASSERT_GE(kinds.size(), test.lastKinds.size());
    EXPECT_EQ(std::vector<std::string>(kinds.end() - test.lastKinds.size(), kinds.end()), test.lastKinds);
    // Nothing reaches the log after the end note, even timers that were pending.
    run.run(5);
    EXPECT_EQ(RecorderRun::kinds(run.lines()).size(), kinds.size());
  }
}

// The user's last actions may still be on their way from the desktop's listening side when
// the recording is ended: the stop takes them in before its own lines.
TEST(TeachRecorder, StopTakesInTheInputTheListenerHandsOnWhileCatchingUp) {
  RecorderRun run(recorderScene(Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}}),
                                             at(400, {{{"user_type", "hi"}}})})),
                  std::nullopt, true);
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(1);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->actions, 2);
  const std::vector<std::string> kinds = RecorderRun::kinds(run.lines());
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 4, kinds.end()),
            (std::vector<std::string>{"click", "type", "frame", "note:teaching ended"}));
}

TEST(TeachRecorder, StartsOnceStopsOnceAndWritesOnlyNonEmptyNarration) {
  RecorderRun run(recorderScene(Json::array()));
  EXPECT_FALSE(run.recorder->stop().has_value());
  ASSERT_FALSE(run.recorder->start().has_value());
  const std::optional<std::string> first = run.recorder->directory();
  EXPECT_FALSE(run.recorder->start().has_value());
  EXPECT_EQ(run.recorder->directory(), first);
  run.recorder->narration("");
  run.recorder->narration("now I save it");
  run.run(0.1);
  ASSERT_TRUE(run.recorder->stop().has_value());
  EXPECT_FALSE(run.recorder->stop().has_value());
  run.recorder->narration("after the end");
  run.run(0.1);
  int narrations = 0;
  for (const Json& line : run.lines()) {
    if (line["kind"] != "narration") continue;
    ++narrations;
    EXPECT_EQ(line["text"], "now I save it");
  }
  EXPECT_EQ(narrations, 1);
}

TEST(TeachRecorder, FailedStartsSayWhyAndKeepOnlyWhatTheyMade) {
  {
    SCOPED_TRACE("not trusted");
    RecorderRun run(recorderScene(Json::array(), {{"accessibility", false}}));
    const auto failure = run.recorder->start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "Teaching needs Accessibility permission for Orvanel Corvantis.");
    EXPECT_FALSE(failure->refusal);
    EXPECT_FALSE(std::filesystem::exists(run.temp / "teach"));
  }
  {
    SCOPED_TRACE("input cannot be observed");
    RecorderRun run(recorderScene(Json::array(), {{"input_monitoring", false}}));
    const auto failure = run.recorder->start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message,
              "Couldn't listen to the keyboard and mouse (Accessibility / Input Monitoring).");
    EXPECT_FALSE(run.recorder->isRecording());
    ASSERT_TRUE(run.recorder->directory().has_value());
    EXPECT_EQ(test_support::readFile(*run.recorder->directory() + "/events.jsonl"), "");
    EXPECT_TRUE(std::filesystem::is_directory(*run.recorder->directory() + "/frames"));
    EXPECT_FALSE(run.recorder->stop().has_value());
  }
  {
    SCOPED_TRACE("test mode in the real data folder");
    RecorderRun run(recorderScene(Json::array()));
    TeachRecorderSetup setup;
    setup.environment = {{"CORVANTIS_TEST", "1"}};
    setup.data = resolveProgramFolders(Program::kApp, setup.environment, run.temp / "home").data;
    setup.makeQueue = [&run](const std::string&) { return std::make_unique<LoopTeachQueue>(run.loop); };
    TeachRecorder guarded(run.loop, *run.desktop, std::move(setup));
    const auto failure = guarded.start();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->refusal);
    EXPECT_EQ(failure->message, "tests must use a temporary TeachRecorder");
    EXPECT_FALSE(std::filesystem::exists(run.temp / "home"));
  }
}

TEST(TeachRecorder, AFailedScreenshotKeepsItsEventAndItsCount) {
  RecorderRun run(recorderScene(Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}})})));
  run.shot = [](const std::string&) { return TeachShot::kFailed; };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(2.5);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  // The start frame, the click's frame and the last one.
  EXPECT_EQ(summary->frames, 3);
  EXPECT_EQ(run.shots, 3);
  EXPECT_EQ(run.shown, 0);
  EXPECT_TRUE(std::filesystem::is_empty(summary->directory + "/frames"));
  for (const auto& [name, missing] : run.frameLines()) EXPECT_EQ(missing, "the screenshot failed") << name;
}

TEST(TeachRecorder, AScreenshotThatTimedOutSaysSoAndTheNextFrameIsTaken) {
  RecorderRun run(recorderScene(Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}})})));
  const auto taken = run.shot;
  run.shot = [&run, taken](const std::string& path) {
    return run.shots == 1 ? TeachShot::kTimedOut : taken(path);
  };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(2.5);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->frames, 3);
  EXPECT_EQ(run.shots, 3);
  using Frames = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(run.frameLines(), (Frames{{"frames/001.png", "the screenshot timed out"},
                                      {"frames/002.png", ""},
                                      {"frames/003.png", ""}}));
  EXPECT_TRUE(std::filesystem::exists(summary->directory + "/frames/002.png"));
  EXPECT_TRUE(std::filesystem::exists(summary->directory + "/frames/003.png"));
}

// While a screenshot is under way (held on the capture queue), the frames that come due
// merge into one that waits; a picture that could only come more than 1 s after its frame's
// moment is not taken, and its line says why.
TEST(TeachRecorder, FramesDueDuringAScreenshotMergeAndLateOnesAreDroppedWithTheirReason) {
  using Frames = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Json timeline;
    Frames frames;
    int shots;
  };
  const Case cases[] = {
      // Frames come due at 1.2 s and 2.4 s while the first is held until 2.5 s: the first is
      // too late, the two merge into one taken at once.
      {"two due, merged",
       Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}}),
                    at(1500, {{{"user_click", {{"x", 30}, {"y", 50}}}}})}),
       Frames{{"frames/001.png", "the screenshot was not done within 1 s of the frame"},
              {"frames/002.png", ""},
              {"frames/003.png", ""}},
       2},
      // The frame due at 1.2 s could only start at 2.5 s.
      {"one due, too late",
       Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}})}),
       Frames{{"frames/001.png", "the screenshot was not done within 1 s of the frame"},
              {"frames/002.png", "the screenshot before it was still being taken 1 s after the frame"},
              {"frames/003.png", ""}},
       1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RecorderRun run(recorderScene(test.timeline), std::nullopt, false, true);
    ASSERT_FALSE(run.recorder->start().has_value());
    run.run(2.5);
    ASSERT_NE(run.heldCapture, nullptr);
    run.heldCapture->release();
    run.loop.runUntilIdle();
    run.heldCapture->release();
    run.loop.runUntilIdle();
    const std::optional<TeachSummary> summary = run.recorder->stop();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(run.frameLines(), test.frames);
    EXPECT_EQ(run.shots, test.shots);
    EXPECT_EQ(summary->frames, 3);
    for (const auto& [name, missing] : test.frames) {
      EXPECT_EQ(std::filesystem::exists(summary->directory + "/" + name), missing.empty()) << name;
    }
    // A frame's line carries the moment it was due, not the moment its outcome was known.
    for (const Json& line : run.lines()) {
      if (line["kind"] == "frame" && line["frame"] == "frames/002.png" && test.shots == 2) {
        EXPECT_EQ(line["t"], 1772355909.4);
      }
    }
  }
}

// The stop gives the last frame, and a screenshot still under way before it, half a second:
// what is not done by then is ended and its line says why, and the end note follows.
TEST(TeachRecorder, StopWaitsForTheLastFrameOnlyUpToItsBound) {
  using Frames = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    bool holdFirst;
    double shotSeconds;
    Frames frames;
    // How long the stop's catch-up with the listener takes: part of the same bound.
    double catchUpSeconds = 0;
  };
  const char* ended = "the recording ended before the screenshot was done";
  const Case cases[] = {
      {"last frame within the bound", false, 0.4, Frames{{"frames/001.png", ""}, {"frames/002.png", ""}}},
      {"last frame over the bound", false, 0.6, Frames{{"frames/001.png", ""}, {"frames/002.png", ended}}},
      {"one under way, then the last", true, 0.3, Frames{{"frames/001.png", ""}, {"frames/002.png", ended}}},
      {"a slow catch-up, then the last", false, 0.3, Frames{{"frames/001.png", ""}, {"frames/002.png", ended}}, 0.3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RecorderRun run(recorderScene(Json::array()), std::nullopt, test.catchUpSeconds > 0, test.holdFirst);
    run.catchUpSeconds = test.catchUpSeconds;
    const double shotSeconds = test.shotSeconds;
    const bool holdFirst = test.holdFirst;
    run.shotSeconds = [shotSeconds, holdFirst](int shot) { return shot > 1 || holdFirst ? shotSeconds : 0.0; };
    ASSERT_FALSE(run.recorder->start().has_value());
    run.run(0.5);
    const MonotonicTime stoppedAt = run.loop.clock().monotonicNow();
    const std::optional<TeachSummary> summary = run.recorder->stop();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(run.frameLines(), test.frames);
    const std::vector<std::string> kinds = RecorderRun::kinds(run.lines());
    EXPECT_EQ(kinds.back(), "note:teaching ended");
    EXPECT_EQ(kinds[kinds.size() - 2], "frame");
    // No screenshot was started once the bound had passed.
    EXPECT_LE(run.loop.clock().monotonicNow() - stoppedAt,
              orvanel::seconds(std::max(0.5, test.catchUpSeconds) + test.shotSeconds));
    EXPECT_EQ(run.shots, 2);
  }
}

// Finishing the video may take seconds on a busy machine: the stop leaves it to run after
// it has answered, and the next demonstration starts meanwhile with a video of its own.
TEST(TeachRecorder, StopAnswersBeforeTheVideoIsFinishedAndTheNextDemonstrationStartsMeanwhile) {
  RecorderRun run(recorderScene(Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}}),
                                             at(1500, {{{"user_click", {{"x", 30}, {"y", 50}}}}})})));
  std::map<std::string, int> stops;
  run.makeVideo = [&run, &stops](const std::string& directory) {
    run.temp.write(std::filesystem::relative(directory + "/screen-001.mp4", run.temp.path()).string(), "mp4");
    return std::make_unique<SlowVideo>(run.loop, 5, directory + "/screen-001.mp4", stops[directory]);
  };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(1);
  const std::string first = *run.recorder->directory();
  const MonotonicTime stoppedAt = run.loop.clock().monotonicNow();
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_LE(run.loop.clock().monotonicNow() - stoppedAt, orvanel::seconds(0.5));
  EXPECT_EQ(summary->video, std::vector<std::string>{first + "/screen-001.mp4"});
  ASSERT_TRUE(summary->videoFinish);
  EXPECT_FALSE(summary->videoFinish->done());
  const std::vector<std::string> kinds = RecorderRun::kinds(run.lines());
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
            (std::vector<std::string>{"click", "frame", "note:teaching ended"}));

  run.uuid = "4A000000-2222-4333-8444-555566667777";
  ASSERT_FALSE(run.recorder->start().has_value());
  const std::string second = *run.recorder->directory();
  EXPECT_NE(second, first);
  run.run(1);
  EXPECT_TRUE(summary->videoFinish->done());
  EXPECT_EQ(stops[first], 1);
  EXPECT_EQ(stops[second], 0);
  const std::optional<TeachSummary> next = run.recorder->stop();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->actions, 1);
  EXPECT_EQ(next->video, std::vector<std::string>{second + "/screen-001.mp4"});
  // The first recording's log took nothing from the second: it still ends with its end note.
  std::vector<Json> firstLines;
  std::istringstream in(test_support::readFile(first + "/events.jsonl"));
  for (std::string line; std::getline(in, line);) firstLines.push_back(Json::parse(line));
  EXPECT_EQ(RecorderRun::kinds(firstLines), kinds);
  run.run(6);
  EXPECT_TRUE(next->videoFinish->done());
  EXPECT_EQ(stops[second], 1);
}

TEST(TeachRecorder, WithoutVideoItSamplesAndKeepsOnlyPicturesThatMoved) {
  RecorderRun run(recorderScene(Json::array()), "Screen Recording permission isn't granted yet");
  // The start frame is dark; the samples alternate between a dark picture, one 12 lighter
  // (the same picture) and one 13 lighter (a moved one).
  const std::uint8_t greys[] = {100, 100, 112, 100, 113, 113};
  std::size_t next = 0;
  run.shot = [&](const std::string& path) {
    const std::uint8_t grey = greys[std::min(next++, std::size(greys) - 1)];
    run.temp.write(std::filesystem::relative(path, run.temp.path()).string(), pngOf(grey));
    return TeachShot::kTaken;
  };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(5.6);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  std::vector<Json> samples;
  bool noted = false;
  for (const Json& line : run.lines()) {
    if (line["kind"] == "frame" && line.contains("source")) samples.push_back(line);
    if (line["kind"] == "note" &&
        line["text"] == "video unavailable: Screen Recording permission isn't granted yet; "
                        "screenshots every second") {
      noted = true;
    }
  }
  EXPECT_TRUE(noted);
  // Ticks at 0.5, 1.5, ... 5.5 s: 100 (same as the start frame), 112 (within 12), 100, 113
  // (moved), 113, 113: one kept sample.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0]["source"], "sample");
  EXPECT_EQ(samples[0]["frame"], "frames/002.png");
  EXPECT_TRUE(std::filesystem::exists(summary->directory + "/frames/002.png"));
  EXPECT_FALSE(std::filesystem::exists(summary->directory + "/frames/.sample.png"));
  EXPECT_EQ(run.traces[1],
            "teach video unavailable (Screen Recording permission isn't granted yet); sampling "
            "the screen every second instead");
}

}  // namespace
}  // namespace orvanel::app

namespace orvanel::app {
namespace {

TEST(TeachRecorder, ClicksInTheIgnoredRectangleAreLeftOutAndADisabledMonitorIsReenabled) {
  RecorderRun run(recorderScene(Json::array({at(300, {{{"user_click", {{"x", 30}, {"y", 90}}}}}),
                                             at(400, {{{"tap_disabled", true}}}),
                                             at(500, {{{"user_click", {{"x", 30}, {"y", 50}}}}})})));
  run.recorder->ignoreRect = [] { return platform::Rect{0, 80, 100, 20}; };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(1);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->actions, 1);
  EXPECT_EQ(run.actions, std::vector<std::string>{"clicked TextField “Name” · Editor"});
  EXPECT_NE(std::find(run.traces.begin(), run.traces.end(), "teach tap re-enabled"), run.traces.end());
}

TEST(TeachRecorder, KeepsAtMostSixHundredFrames) {
  RecorderRun run(recorderScene(Json::array()), "Screen Recording permission isn't granted yet");
  run.shot = [&run](const std::string& path) {
    // Every picture differs from the one before, so every sample is kept.
    run.temp.write(std::filesystem::relative(path, run.temp.path()).string(),
                   pngOf(run.shots % 2 == 0 ? 0 : 255));
    return TeachShot::kTaken;
  };
  ASSERT_FALSE(run.recorder->start().has_value());
  run.run(605);
  const std::optional<TeachSummary> summary = run.recorder->stop();
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->frames, 600);
  EXPECT_TRUE(std::filesystem::exists(summary->directory + "/frames/600.png"));
  EXPECT_FALSE(std::filesystem::exists(summary->directory + "/frames/601.png"));
  const std::vector<std::string> kinds = RecorderRun::kinds(run.lines());
  // The last frame at stop is over the limit: the end note follows the 600th frame's line.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "frame"), 600);
  EXPECT_EQ(kinds.back(), "note:teaching ended");
}

}  // namespace
}  // namespace orvanel::app
