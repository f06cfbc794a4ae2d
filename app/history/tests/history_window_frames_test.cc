// The focused window's frame stream on the simulated desktop: choosing the window, the
// first frame, thumbnails, recognition with its cache, one recognition at a time, the wait
// and the stream's end.
#include "app/history/history_window_frames.h"

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

// Editor (812) shows "Doc 1" (window 11), "Doc 2" (12, 1 x 1) and "Doc 3" (14, 0 x 0); Mail
// (900) has no window in the list. `focused` is Editor's focused window, `timeline` scripted
// effects, `scale` the display's backing scale.
std::unique_ptr<platform::sim::SimDesktop> framesDesktop(const std::string& focused, const std::string& timeline = "",
                                                         int scale = 1) {
  const std::string scene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 200, "height": 100}, "scale": )" +
                            std::to_string(scale) + R"(}],
 "framebuffer": {"background": "#ffffff"},
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true, "focused_window": ")" +
                            focused + R"(",
   "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1"}, {"id": "w2", "role": "AXWindow", "title": "Doc 2"},
                {"id": "w3", "role": "AXWindow", "title": "Doc 3"},
                {"id": "w0", "role": "AXWindow", "title": ""}, {"id": "w9", "role": "AXWindow", "title": "Elsewhere"}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "children": []}],
 "windows": [
  {"window_id": 10, "pid": 812, "app": "Editor", "title": "Menu", "layer": 25, "bounds": {"X": 0, "Y": 0, "Width": 10, "Height": 10}},
  {"window_id": 11, "pid": 812, "app": "Editor", "title": "Doc 1", "layer": 0, "bounds": {"X": 0, "Y": 0, "Width": 100, "Height": 50}},
  {"window_id": 12, "pid": 812, "app": "Editor", "title": "Doc 2", "layer": 0, "bounds": {"X": 100, "Y": 0, "Width": 1, "Height": 1}},
  {"window_id": 14, "pid": 812, "app": "Editor", "title": "Doc 3", "layer": 0, "bounds": {"X": 110, "Y": 0, "Width": 0, "Height": 0}}],
 "timeline": [)" + timeline + "]}";
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene, "/frames.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  return std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
}

class FramesTest : public ::testing::Test {
 public:
  void make(const std::string& focused, const std::string& timeline = "", double wait = 5.0, int scale = 1) {
    desktop_ = framesDesktop(focused, timeline, scale);
    auto queue = std::make_unique<ManualSerialQueue>();
    queue_ = queue.get();
    HistoryWindowFrames::Deps deps{loop_,
                                   *desktop_,
                                   [this](const std::optional<std::string>& bundle) { return bundle != excluded_; },
                                   [this](const platform::RgbaImage& frame, const std::atomic<bool>& cancel,
                                          platform::RecognizedLineMemory& lines) -> std::optional<std::string> {
                                     sizes_.push_back(std::to_string(frame.width) + "x" + std::to_string(frame.height));
                                     // What this recognition finds of the earlier ones, then one line of its own.
                                     linesSeen_.push_back(lines.size());
                                     lines.remember(std::to_string(linesSeen_.size()), {"TEXT", 1});
                                     if (hold_) {
                                       std::unique_lock waiting(holdMutex_);
                                       while (!release_ && !cancel.load()) released_.wait_for(waiting, std::chrono::milliseconds(1));
                                       cancelled_ = cancel.load();
                                     }
                                     return "TEXT";
                                   },
                                   std::move(queue),
                                   nullptr,
                                   [this](std::string_view line) { traces_.emplace_back(line); },
                                   wait};
    frames_ = HistoryWindowFrames::create(std::move(deps));
    frames_->onReady = [this] { ++ready_; };
  }
  void settle() {
    for (bool ran = true; ran;) {
      loop_.runUntilIdle();
      ran = queue_->runNext();
    }
  }
  void second() {
    loop_.advance(seconds(1));
    desktop_->pump(1'000'000'000ull);
    settle();
  }

  FakeMainLoop loop_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  ManualSerialQueue* queue_ = nullptr;
  std::shared_ptr<HistoryWindowFrames> frames_;
  std::optional<std::string> excluded_;
  std::vector<std::string> sizes_;
  std::vector<std::size_t> linesSeen_;
  std::vector<std::string> traces_;
  int ready_ = 0;
  bool hold_ = false;
  std::mutex holdMutex_;
  std::condition_variable released_;
  bool release_ = false;
  bool cancelled_ = false;
};

TEST_F(FramesTest, ChoosesTheFocusedWindowAndRaisesReadyOncePerTarget) {
  struct Case {
    const char* name;
    std::string focused;
    std::optional<std::string> excluded;
    int ready;
    std::optional<std::string> text;  // of text(812, title)
    const char* title;
    std::vector<std::string> sizes;
  };
  const std::vector<Case> cases = {
      {"matching title", "w1", std::nullopt, 1, "TEXT", "Doc 1", {"100x50"}},
      {"a 1 x 1 window", "w2", std::nullopt, 1, "TEXT", "Doc 2", {"1x1"}},
      {"empty title streams the first layer-0 window", "w0", std::nullopt, 1, "TEXT", "", {"100x50"}},
      {"unmatched title streams nothing", "w9", std::nullopt, 0, std::nullopt, "Elsewhere", {}},
      {"excluded app", "w1", "org.example.editor", 0, std::nullopt, "Doc 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ready_ = 0;
    sizes_.clear();
    excluded_ = c.excluded;
    make(c.focused);
    frames_->focus();
    settle();
    EXPECT_EQ(ready_, 0);  // the first frame comes a second after the target is confirmed
    second();
    second();
    second();
    EXPECT_EQ(ready_, c.ready);
    EXPECT_EQ(frames_->text(812, c.title), c.text);
    EXPECT_EQ(sizes_, c.sizes);
    frames_.reset();
  }
}

TEST_F(FramesTest, FramesAreTheWindowAsCapturedAtEveryScale) {
  // The layer captures one pixel per point; a frame is never enlarged for recognition, and a
  // window without size still gives a one-pixel frame.
  struct Case {
    const char* name;
    std::string focused;
    int scale;
    const char* title;
    std::string size;
  };
  const std::vector<Case> cases = {
      {"1 x 1 at scale 1", "w2", 1, "Doc 2", "1x1"},
      {"0 x 0 at scale 1", "w3", 1, "Doc 3", "1x1"},
      {"1 x 1 at scale 2", "w2", 2, "Doc 2", "1x1"},
      {"0 x 0 at scale 2", "w3", 2, "Doc 3", "1x1"},
      {"100 x 50 at scale 2", "w1", 2, "Doc 1", "100x50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ready_ = 0;
    sizes_.clear();
    make(c.focused, "", 5.0, c.scale);
    frames_->focus();
    settle();
    second();
    EXPECT_EQ(ready_, 1);
    EXPECT_EQ(frames_->text(812, c.title), "TEXT");
    EXPECT_EQ(sizes_, std::vector<std::string>{c.size});
    frames_.reset();
  }
}

TEST_F(FramesTest, AWindowLeavingTheListStopsTheStreamUntilTheNextFocus) {
  make("w1", R"({"at_ms": 2500, "effects": [{"window_closed": 11}]})");
  frames_->focus();
  settle();
  second();
  second();
  EXPECT_EQ(ready_, 1);
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  EXPECT_TRUE(traces_.empty());
  second();  // the window is gone from the list: the stream stops and its frame is dropped
  EXPECT_EQ(traces_, std::vector<std::string>{"History window stream stopped"});
  EXPECT_EQ(frames_->text(812, "Doc 1"), std::nullopt);
  second();
  second();
  EXPECT_EQ(traces_.size(), 1u) << "no capture runs after the stop";
  EXPECT_EQ(ready_, 1);
  // The next focus finds no window with that title and streams nothing.
  frames_->focus();
  settle();
  second();
  EXPECT_EQ(ready_, 1);
  EXPECT_EQ(frames_->recognitions(), 1);
}

TEST_F(FramesTest, UnchangedFrameIsRecognizedOnce) {
  make("w1");
  frames_->focus();
  settle();
  second();
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  second();
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  EXPECT_EQ(frames_->recognitions(), 1);
  EXPECT_EQ(frames_->text(900, "Doc 1"), std::nullopt);  // another app: nothing, no refocus
  settle();
  EXPECT_EQ(ready_, 1);
}

TEST_F(FramesTest, OnlyAChangedCaptureIsANewFrameAndCapturesReuseTheirBuffers) {
  // The window's pixels change at 2.5 s and at 4.5 s; between the changes every capture
  // equals the frame held.
  make("w1", R"({"at_ms": 2500, "effects": [{"draw": {"x": 0, "y": 0, "width": 10, "height": 10, "color": "#000000"}}]},
               {"at_ms": 4500, "effects": [{"draw": {"x": 20, "y": 0, "width": 10, "height": 10, "color": "#000000"}}]})");
  frames_->focus();
  settle();
  std::vector<HistoryFrames::Thumbnail> thumbnails;
  for (int i = 0; i < 6; ++i) {
    second();
    EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
    frames_->thumbnail([&](HistoryFrames::Thumbnail bytes) { thumbnails.push_back(std::move(bytes)); });
    settle();
  }
  EXPECT_EQ(frames_->recognitions(), 3) << "one recognition for each frame that differs";
  EXPECT_EQ(frames_->thumbnailsMade(), 3);
  ASSERT_EQ(thumbnails.size(), 6u);
  EXPECT_EQ(thumbnails[0], thumbnails[1]);
  EXPECT_NE(thumbnails[1], thumbnails[2]) << "the change at 2.5 s shows in the thumbnail at 3 s";
  EXPECT_EQ(thumbnails[2], thumbnails[3]);
  EXPECT_NE(thumbnails[3], thumbnails[4]);
  EXPECT_EQ(thumbnails[5], HistoryFrames::Thumbnail(HistoryWindowFrames::thumbnailOf(*desktop_->captureWindow(11))));
  EXPECT_EQ(frames_->buffersMade(), 2) << "the frame held and the one being captured";
  // A frame of the same pixels after a new focus finds its text without recognizing it.
  frames_->focus();
  settle();
  second();
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  EXPECT_EQ(frames_->recognitions(), 3);
  EXPECT_EQ(frames_->buffersMade(), 2);
}

TEST_F(FramesTest, EveryRecognitionKeepsTheLinesOfTheEarlierOnes) {
  // The window's pixels change at 1.5 s, and another window is focused at 2.5 s.
  make("w1", R"({"at_ms": 1500, "effects": [{"draw": {"x": 0, "y": 0, "width": 10, "height": 10, "color": "#000000"}}]},
               {"at_ms": 2500, "effects": [{"focus_window": "w0"}]})");
  frames_->focus();
  settle();
  second();
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  second();
  EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
  second();
  frames_->focus();
  settle();
  second();
  EXPECT_EQ(frames_->text(812, ""), "TEXT");
  EXPECT_EQ(linesSeen_, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(FramesTest, AnotherWindowOfTheStreamedAppRefocusesOnce) {
  make("w1", R"({"at_ms": 1500, "effects": [{"focus_window": "w2"}]})");
  frames_->focus();
  settle();
  second();
  second();
  EXPECT_EQ(ready_, 1);
  EXPECT_EQ(frames_->text(812, "Doc 2"), std::nullopt);
  settle();  // the refocus runs and aims at "Doc 2"
  second();
  EXPECT_EQ(ready_, 2);
  EXPECT_EQ(frames_->text(812, "Doc 2"), "TEXT");
}

TEST_F(FramesTest, OneRecognitionAtATimeAndTheWaitCancels) {
  make("w1", "", 0.05);
  frames_->focus();
  settle();
  second();
  hold_ = true;
  std::optional<std::string> first = std::string("unset");
  std::thread reader([&] { first = frames_->text(812, "Doc 1"); });
  reader.join();  // the wait ran out: nothing, and the recognition was told to stop
  EXPECT_EQ(first, std::nullopt);
  frames_.reset();  // waits for the cancelled recognition to end
  EXPECT_TRUE(cancelled_);
}

TEST_F(FramesTest, AReadingThatEndsAfterTheWaitServesTheNextCallForThatFrameOnly) {
  // The recognizer here finishes its reading even when told to stop, as a reading does
  // whose last line was read before the cancel came.
  struct Case {
    const char* name;
    bool frameChanges;  // between the late reading and the next call
    int recognitions;
  };
  const std::vector<Case> cases = {
      {"the same frame takes the late text", false, 1},
      {"a changed frame is read again", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_ = true;
    make("w1", c.frameChanges ? R"({"at_ms": 1500, "effects": [{"draw": {"x": 0, "y": 0, "width": 10, "height": 10, "color": "#000000"}}]})" : "",
         0.05);
    frames_->focus();
    settle();
    second();
    std::optional<std::string> late = std::string("unset");
    std::thread reader([&] { late = frames_->text(812, "Doc 1"); });
    reader.join();
    EXPECT_EQ(late, std::nullopt) << "the caller stopped waiting";
    while (frames_->recognizing()) std::this_thread::yield();
    hold_ = false;
    second();
    EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
    EXPECT_EQ(frames_->recognitions(), c.recognitions);
    EXPECT_EQ(frames_->text(812, "Doc 1"), "TEXT");
    EXPECT_EQ(frames_->recognitions(), c.recognitions) << "stored once for its frame";
    frames_.reset();
  }
}

TEST_F(FramesTest, SecondConcurrentTextGetsNothing) {
  make("w1");
  frames_->focus();
  settle();
  second();
  hold_ = true;
  std::optional<std::string> first;
  std::thread reader([&] { first = frames_->text(812, "Doc 1"); });
  // Once the first holds the recognizer, the second returns at once.
  while (frames_->recognitions() == 0) std::this_thread::yield();
  EXPECT_EQ(frames_->text(812, "Doc 1"), std::nullopt);
  {
    const std::lock_guard held(holdMutex_);
    release_ = true;
  }
  released_.notify_all();
  reader.join();
  EXPECT_EQ(first, "TEXT");
}

TEST_F(FramesTest, LateFocusWorkAfterAStopLeavesNothing) {
  make("w1");
  frames_->focus();
  frames_->stop();  // before the focus work ran
  second();
  second();
  EXPECT_EQ(ready_, 0);
  EXPECT_EQ(frames_->text(812, "Doc 1"), std::nullopt);
  std::optional<HistoryFrames::Thumbnail> thumbnail;
  frames_->thumbnail([&](HistoryFrames::Thumbnail bytes) { thumbnail = std::move(bytes); });
  settle();
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(*thumbnail, std::nullopt);
}

TEST(HistoryWindowFramesThumbnail, AreaAveragesToSixtyFourByForty) {
  const auto image = [](std::int64_t width, std::int64_t height, std::int64_t split) {
    platform::RgbaImage frame{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 0)};
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = split; x < width; ++x)
        for (int channel = 0; channel < 4; ++channel) frame.pixels[static_cast<std::size_t>((y * width + x) * 4 + channel)] = 255;
    return frame;
  };
  struct Case {
    const char* name;
    platform::RgbaImage frame;
    std::vector<std::uint8_t> row;  // columns 30 to 33 of every row
  };
  const std::vector<Case> cases = {
      {"1280 x 800 by 0.05", image(1280, 800, 640), {0, 0, 255, 255}},
      {"1000 x 400 by 0.064 and 0.1", image(1000, 400, 504), {0, 0, 190, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = HistoryWindowFrames::thumbnailOf(c.frame);
    ASSERT_EQ(bytes.size(), 2560u);
    for (int y = 0; y < 40; ++y)
      EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + y * 64 + 30, bytes.begin() + y * 64 + 34), c.row) << y;
  }
  // Red is Rec. 601 luma 76.245, rounded.
  platform::RgbaImage red{3, 3, {}};
  for (int i = 0; i < 9; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
  EXPECT_EQ(HistoryWindowFrames::thumbnailOf(red), std::vector<std::uint8_t>(2560, 76));
}

}  // namespace
}  // namespace orvanel::app
