#include "app/screen/pointed_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/core/loop/fake_main_loop.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app::screen {
namespace {

using platform::RgbaImage;

RgbaImage solid(int width, int height) {
  return RgbaImage{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 200)};
}

bool isJpeg(const std::string& bytes) {
  return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0;
}

// A frame source that plays a script per display, or holds its frames back to emit later.
class ScriptedSource final : public FrameSource {
 public:
  struct Script {
    bool refuse = false;
    std::vector<FrameEvent> events;
  };
  struct Stream final : FrameStream {
    explicit Stream(int& stops) : stops_(stops) {}
    ~Stream() override { ++stops_; }
    int& stops_;
  };
  std::unique_ptr<FrameStream> open(const FrameRequest& request,
                                    std::function<void(FrameEvent)> emit) override {
    requests.push_back(request);
    emits.push_back(emit);
    const Script& script = scripts[request.display];
    if (script.refuse) return nullptr;
    for (const FrameEvent& event : script.events) emit(event);
    return std::make_unique<Stream>(stops);
  }
  std::map<std::uint32_t, Script> scripts;
  std::vector<FrameRequest> requests;
  std::vector<std::function<void(FrameEvent)>> emits;
  int stops = 0;
};

FrameEvent frame(FrameStatus status, std::optional<RgbaImage> image = std::nullopt) {
  return FrameEvent{false, status, std::move(image)};
}

// A grab's queue that the test keeps running after the grab has gone.
class SharedQueue final : public SerialQueue {
 public:
  explicit SharedQueue(std::shared_ptr<ManualSerialQueue> queue) : queue_(std::move(queue)) {}
  void post(std::function<void()> task) override { queue_->post(std::move(task)); }
  void close() override { queue_->close(); }

 private:
  std::shared_ptr<ManualSerialQueue> queue_;
};

// A grab's queue that notes whether the grab destroyed it from inside one of its own tasks,
// which on a real thread would leave that thread running on its own.
class WatchedQueue final : public SerialQueue {
 public:
  struct Watch {
    bool running = false;
    bool destroyed = false;
    bool destroyedFromItsOwnTask = false;
  };
  WatchedQueue(std::shared_ptr<ManualSerialQueue> queue, std::shared_ptr<Watch> watch)
      : queue_(std::move(queue)), watch_(std::move(watch)) {}
  ~WatchedQueue() override {
    watch_->destroyed = true;
    watch_->destroyedFromItsOwnTask = watch_->running;
  }
  void post(std::function<void()> task) override {
    queue_->post([watch = watch_, task = std::move(task)] {
      watch->running = true;
      task();
      watch->running = false;
    });
  }
  void close() override { queue_->close(); }

 private:
  std::shared_ptr<ManualSerialQueue> queue_;
  std::shared_ptr<Watch> watch_;
};

class GrabTest : public ::testing::Test {
 protected:
  std::shared_ptr<PointedFrame> grab(FrameRequest request = {1, {0, 0, 20, 10}, 20, 10}) {
    auto queue = std::make_unique<ManualSerialQueue>();
    queue_ = queue.get();
    return PointedFrame::make(
        loop_, source_, request,
        [this](std::optional<std::string> jpeg) { answers_.push_back(jpeg); }, std::move(queue));
  }
  void settle() {
    do {
      queue_->runAll();
      loop_.runUntilIdle();
    } while (queue_->waiting() > 0);
  }
  // A source that calls back into the test from inside open(), on the grab's thread.
  struct HookedSource final : FrameSource {
    std::unique_ptr<FrameStream> open(const FrameRequest&,
                                      std::function<void(FrameEvent)> emit) override {
      if (frameFirst) emit(frame(FrameStatus::kComplete, solid(20, 10)));
      if (duringOpen) duringOpen();
      return std::make_unique<FrameStream>();
    }
    bool frameFirst = false;
    std::function<void()> duringOpen;
  };
  FakeMainLoop loop_;
  ScriptedSource source_;
  HookedSource hookedSource_;
  ManualSerialQueue* queue_ = nullptr;
  std::vector<std::optional<std::string>> answers_;
};

TEST_F(GrabTest, AnswersOnceWithTheFirstCompleteFrame) {
  source_.scripts[1].events = {
      frame(FrameStatus::kIdle), frame(FrameStatus::kStarted, solid(20, 10)),
      frame(FrameStatus::kComplete), frame(FrameStatus::kComplete, solid(20, 10)),
      // A second complete frame, unusable: taking it would answer nothing.
      frame(FrameStatus::kComplete, RgbaImage{20, 10, {}})};
  auto g = grab();
  g->start();
  settle();
  loop_.advance(seconds(3));
  ASSERT_EQ(answers_.size(), 1u);
  ASSERT_TRUE(answers_[0]);
  EXPECT_TRUE(isJpeg(*answers_[0]));
  EXPECT_EQ(source_.stops, 1);
}

TEST_F(GrabTest, AnOwnerLettingGoWhileTheGrabWorksNeverEndsItOnItsOwnThread) {
  // The owner abandons the grab and drops it while the grab's thread is inside the source,
  // either before any frame or right after a complete one.
  for (const bool frameFirst : {false, true}) {
    SCOPED_TRACE(frameFirst ? "after a complete frame" : "before any frame");
    answers_.clear();
    auto tasks = std::make_shared<ManualSerialQueue>();
    auto watch = std::make_shared<WatchedQueue::Watch>();
    std::shared_ptr<PointedFrame> owner = PointedFrame::make(
        loop_, hookedSource_, {1, {0, 0, 20, 10}, 20, 10},
        [this](std::optional<std::string> jpeg) { answers_.push_back(jpeg); },
        std::make_unique<WatchedQueue>(tasks, watch));
    hookedSource_.frameFirst = frameFirst;
    hookedSource_.duringOpen = [&] {
      owner->abandon();
      owner.reset();
      loop_.runUntilIdle();
      EXPECT_FALSE(watch->destroyed);
    };
    owner->start();
    EXPECT_EQ(loop_.timerCount(), 1u);
    do {
      tasks->runAll();
      loop_.runUntilIdle();
    } while (tasks->waiting() > 0);
    EXPECT_TRUE(watch->destroyed);
    EXPECT_FALSE(watch->destroyedFromItsOwnTask);
    // The time-out went with the owner, on the loop.
    EXPECT_EQ(loop_.timerCount(), 0u);
    ASSERT_EQ(answers_.size(), 1u);
  }
}

TEST_F(GrabTest, EveryOtherEndAnswersOnceWithoutBytes) {
  struct Case {
    const char* name;
    ScriptedSource::Script script;
    bool cancelAtOnce;
  };
  const Case cases[] = {
      {"no complete frame within 2 s",
       {false, {frame(FrameStatus::kBlank), frame(FrameStatus::kSuspended)}},
       false},
      {"a stream error", {false, {FrameEvent{true, FrameStatus::kNone, std::nullopt}}}, false},
      {"a refused stream", {true, {}}, false},
      {"a cancel right after the start", {false, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.clear();
    source_.scripts[1] = c.script;
    source_.emits.clear();
    auto g = grab();
    g->start();
    if (c.cancelAtOnce) g->cancel();
    settle();
    loop_.advance(seconds(2));
    settle();
    // A frame that arrives afterwards is ignored.
    for (auto& emit : source_.emits) emit(frame(FrameStatus::kComplete, solid(20, 10)));
    settle();
    loop_.advance(seconds(3));
    settle();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_FALSE(answers_[0]);
  }
}

Json pointingScene() {
  return Json::parse(R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 3200, "height": 1800}},
              {"bounds": {"x": 3200, "y": 0, "width": 1000, "height": 800}}],
 "apps": [{"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true, "focused_window": "w1",
   "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1", "frame": {"x": 0, "y": 0, "width": 3200, "height": 1800},
     "children": [{"id": "send", "role": "AXButton", "title": "Send/Share",
                   "frame": {"x": 1500, "y": 800, "width": 200, "height": 100}}]}]}]})");
}

class PointedContextTest : public ::testing::Test {
 protected:
  void load(Json scene) {
    pointed_.reset();
    Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
    ASSERT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    desktop_ = std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
    auto queue = std::make_unique<ManualSerialQueue>();
    queue_ = queue.get();
    grabQueues_.clear();
    pointed_ =
        std::make_unique<PointedContext>(loop_, *desktop_, source_, std::move(queue), [this] {
          auto grabQueue = std::make_shared<ManualSerialQueue>();
          grabQueues_.push_back(grabQueue);
          return std::make_unique<SharedQueue>(grabQueue);
        });
  }
  void SetUp() override {
    load(pointingScene());
    source_.scripts[1].events = {frame(FrameStatus::kComplete, solid(3000, 1500))};
    source_.scripts[2].events = {frame(FrameStatus::kComplete, solid(100, 100))};
  }
  void capture(platform::Rect rect) {
    pointed_->capture(
        rect, [this](PointedSnapshot snapshot) { results_.push_back(std::move(snapshot)); });
  }
  // Runs the worker, the loop and the grabs (all but those held back) until all is quiet.
  void settle(bool runGrabs = true) {
    for (int round = 0; round < 10; ++round) {
      queue_->runAll();
      loop_.runUntilIdle();
      if (runGrabs) {
        for (const auto& grabQueue : grabQueues_) grabQueue->runAll();
      }
      loop_.runUntilIdle();
    }
  }

  FakeMainLoop loop_;
  ScriptedSource source_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  ManualSerialQueue* queue_ = nullptr;
  std::vector<std::shared_ptr<ManualSerialQueue>> grabQueues_;
  std::unique_ptr<PointedContext> pointed_;
  std::vector<PointedSnapshot> results_;
};

const char* kCircledSend =
    "[what you circled]\n"
    "bounds (global top-left points): x=100, y=100, width=3000, height=1500\n"
    "app: Editor\nwindow: Doc 1\nelement: {\"label\":\"Send\\/Share\",\"role\":\"Button\"}";

TEST_F(PointedContextTest, DescribesTheElementAndPicturesTheRegion) {
  capture({100, 100, 3000, 1500});
  settle();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].text,
            std::string(kCircledSend) + "\nimage 1 region: x=100, y=100, width=3000, height=1500");
  ASSERT_EQ(results_[0].images.size(), 1u);
  EXPECT_TRUE(isJpeg(results_[0].images[0]));
  ASSERT_EQ(source_.requests.size(), 1u);
  EXPECT_EQ(source_.requests[0].width, 1024);
  EXPECT_EQ(source_.requests[0].height, 512);
}

TEST_F(PointedContextTest, NumbersPicturesOverTheDisplaysThatAnswered) {
  struct Case {
    const char* name;
    bool firstAnswers;
    std::vector<std::string> regions;
  };
  const Case cases[] = {
      {"both displays",
       true,
       {"image 1 region: x=3100, y=100, width=100, height=100",
        "image 2 region: x=3200, y=100, width=100, height=100"}},
      {"only the second", false, {"image 1 region: x=3200, y=100, width=100, height=100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    results_.clear();
    source_.requests.clear();
    source_.scripts[1].events = {c.firstAnswers
                                     ? frame(FrameStatus::kComplete, solid(100, 100))
                                     : FrameEvent{true, FrameStatus::kNone, std::nullopt}};
    capture({3100, 100, 200, 100});
    settle();
    ASSERT_EQ(results_.size(), 1u);
    std::string want =
        "[what you circled]\nbounds (global top-left points): x=3100, y=100, width=200, "
        "height=100\n"
        "app: Editor\nwindow: Doc 1\nelement: {}";
    for (const std::string& line : c.regions) want += "\n" + line;
    EXPECT_EQ(results_[0].text, want);
    EXPECT_EQ(results_[0].images.size(), c.regions.size());
    ASSERT_EQ(source_.requests.size(), 2u);
    EXPECT_EQ(source_.requests[0].display, 1u);
    EXPECT_EQ(source_.requests[1].display, 2u);
    EXPECT_EQ(source_.requests[1].width, 100);
  }
}

TEST_F(PointedContextTest, TheDeadlineHandsOverWhatIsReady) {
  source_.scripts[2].events = {};  // the second display never answers
  capture({3100, 100, 200, 100});
  queue_->runAll();
  loop_.runUntilIdle();
  loop_.runUntilIdle();
  // Only the first grab's queue runs; the second's time-out never reaches its queue.
  ASSERT_EQ(grabQueues_.size(), 2u);
  grabQueues_[0]->runAll();
  loop_.runUntilIdle();
  EXPECT_TRUE(results_.empty());
  loop_.advance(seconds(4));
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].images.size(), 1u);
  EXPECT_NE(results_[0].text.find("\nimage 1 region: x=3100, y=100, width=100, height=100"),
            std::string::npos);
  EXPECT_EQ(results_[0].text.find("image 2"), std::string::npos);
  loop_.advance(seconds(5));
  settle();
  EXPECT_EQ(results_.size(), 1u);
}

// A source whose capture blocks until the test lets it go, as a slow screen grab does.
class BlockingSource final : public FrameSource {
 public:
  std::unique_ptr<FrameStream> open(const FrameRequest&,
                                    std::function<void(FrameEvent)> emit) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    emit(FrameEvent{true, FrameStatus::kNone, std::nullopt});
    returned_ = true;
    changed_.notify_all();
    return std::make_unique<FrameStream>();
  }
  bool entered() {
    const std::lock_guard lock(mutex_);
    return entered_;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool returned() {
    const std::lock_guard lock(mutex_);
    return returned_;
  }
  void awaitReturned() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return returned_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  bool returned_ = false;
};

// A grab's own thread that lets the source go on when its owner closes it: the owner must
// close it, and wait for the work running there, before the source can go.
class ClosingQueue final : public SerialQueue {
 public:
  explicit ClosingQueue(BlockingSource& source) : source_(source) {}
  void post(std::function<void()> task) override { inner_.post(std::move(task)); }
  void close() override {
    source_.release();
    inner_.close();
  }

 private:
  BlockingSource& source_;
  ThreadSerialQueue inner_{"test.grab"};
};

// The owner of a capture may go while an abandoned grab still works on its own thread (a
// probe ends, the app quits); the frame source and the loop go right after it. Destroying
// the context waits for that work, so nothing of the grab runs once the context has gone.
TEST(PointedContextThreads, DestructionWaitsForTheWorkOfAnAbandonedGrab) {
  Result<platform::sim::SceneModel> model =
      platform::sim::parseScene(pointingScene().dump(), "/s.json");
  ASSERT_TRUE(model.ok());
  platform::sim::SimDesktop desktop(std::move(model).value());
  FakeMainLoop loop;
  BlockingSource source;
  auto pointed = std::make_unique<PointedContext>(
      loop, desktop, source, nullptr, [&source] { return std::make_unique<ClosingQueue>(source); });
  int completions = 0;
  pointed->capture({100, 100, 300, 150}, [&completions](PointedSnapshot) { ++completions; });
  // Stage 1 runs on the context's thread and hands stage 2 to the loop, which starts the grab.
  while (!source.entered()) {
    loop.runUntilIdle();
    std::this_thread::yield();
  }
  loop.advance(seconds(4));  // the deadline abandons the blocked grab
  ASSERT_EQ(completions, 1);

  pointed.reset();
  const bool returnedBeforeTheContextWent = source.returned();
  source.release();
  source.awaitReturned();
  EXPECT_TRUE(returnedBeforeTheContextWent);
  loop.runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST_F(PointedContextTest, ANewCaptureAbandonsTheFirst) {
  capture({100, 100, 3000, 1500});
  capture({3100, 100, 200, 100});
  settle();
  loop_.advance(seconds(5));
  settle();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_NE(results_[0].text.find("x=3100"), std::string::npos);
  pointed_->capture({100, 100, 10, 10},
                    [](PointedSnapshot) { ADD_FAILURE() << "cancelled capture completed"; });
  pointed_->cancel();
  settle();
  loop_.advance(seconds(5));
}

TEST_F(PointedContextTest, TextOnlyWithoutPermissionOrDisplay) {
  struct Case {
    const char* name;
    bool capturePermission;
    platform::Rect rect;
  };
  const Case cases[] = {{"no permission", false, {100, 100, 3000, 1500}},
                        {"off every display", true, {5000, 5000, 10, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = pointingScene();
    scene["permissions"] = {{"screen_capture", c.capturePermission}};
    load(scene);
    results_.clear();
    source_.requests.clear();
    capture(c.rect);
    settle(false);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_TRUE(results_[0].images.empty());
    EXPECT_EQ(results_[0].text.find("image "), std::string::npos);
    EXPECT_TRUE(source_.requests.empty());
  }
}

TEST(PointedContextText, EmptyDescriptionsAndAbsentAppsStillMakeANote) {
  EXPECT_EQ(PointedContext::describe({0.5, 0, 10, 10}, "Unknown", "", Json::object()),
            "[what you circled]\nbounds (global top-left points): x=1, y=0, width=10, height=10\n"
            "app: Unknown\nwindow: \nelement: {}");
}

}  // namespace
}  // namespace orvanel::app::screen
