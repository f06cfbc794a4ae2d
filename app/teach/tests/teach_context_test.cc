// The live teaching feed on the fake loop and the simulated desktop: ids across both kinds
// of item, batched activity, the pointer snapshot's pictures, and what never goes out (a
// snapshot after the end, a failed screenshot).
#include "app/teach/teach_context.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>

#include "app/screen/desktop_pump.h"
#include "app/core/loop/fake_main_loop.h"
#include "base/testing/temp_directory.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"
#include "platform/image/png_codec.h"

namespace orvanel::app {
namespace {

using platform::sim::SimDesktop;
using test_support::TempDirectory;

struct SentItem {
  std::string id;
  std::string text;
  std::vector<TeachFeedImage> images;
};

std::pair<int, int> jpegSize(const std::string& jpeg) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  (void)tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                            &height, &subsampling, &colours);
  tjDestroy(decoder);
  return {width, height};
}

struct FeedRun {
  TempDirectory temp{"feed-"};
  FakeMainLoop loop;
  std::unique_ptr<SimDesktop> desktop;
  std::unique_ptr<DesktopPump> pump;
  std::vector<SentItem> sent;
  std::vector<std::string> deleted;
  TeachShot answer = TeachShot::kTaken;
  std::vector<std::string> shotPaths;
  std::unique_ptr<TeachContext> feed;

  FeedRun() {
    Result<platform::sim::SceneModel> model = platform::sim::parseScene(R"({
      "permissions": {"accessibility": true},
      "displays": [{"bounds": {"x": 0, "y": 0, "width": 641, "height": 401}}],
      "pointer": {"x": 30, "y": 90},
      "apps": [{"pid": 812, "name": "Editor", "frontmost": true, "focused_window": "w1",
        "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1",
                      "frame": {"x": 0, "y": 0, "width": 400, "height": 300},
          "children": [{"id": "save", "role": "AXButton", "title": "Save",
                        "frame": {"x": 20, "y": 80, "width": 80, "height": 24}}]}]}]})",
                                                                        "/s.json");
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    desktop = std::make_unique<SimDesktop>(std::move(model).value());
    pump = std::make_unique<DesktopPump>(loop, *desktop);
    TeachContextSetup setup;
    setup.addContext = [this](const std::string& id, const std::string& text, const std::vector<TeachFeedImage>& images) {
      sent.push_back(SentItem{id, text, images});
    };
    setup.deleteItem = [this](const std::string& id) { deleted.push_back(id); };
    setup.screenshot = [this](const std::string& path, const TeachShotWanted&) {
      shotPaths.push_back(path);
      platform::RgbaImage picture{641, 401, std::vector<std::uint8_t>(641 * 401 * 4, 128)};
      std::ofstream(path, std::ios::binary) << platform::encodePng(picture).value();
      return answer;
    };
    setup.environment = {{"XDG_RUNTIME_DIR", temp.path()}};
    setup.makeQueue = [this](const std::string&) { return std::make_unique<LoopTeachQueue>(loop); };
    feed = std::make_unique<TeachContext>(loop, *desktop, std::move(setup));
  }

  void run(double seconds) {
    loop.runUntilIdle();
    loop.advance(orvanel::seconds(seconds));
    loop.runUntilIdle();
  }
};

TEST(TeachContext, FeedsSnapshotsAndActivityWithIdsAcrossBothKinds) {
  FeedRun run;
  run.feed->start();
  run.run(0.5);
  run.feed->action("clicked Button “Save” · Editor");
  run.feed->action("pressed cmd+s · Editor");
  run.feed->action("switched to Mail · Mail");
  run.run(2.0);
  run.feed->userSpeaking();
  run.run(0.1);
  run.feed->userSpeaking();  // within 3 s of the last: nothing
  run.run(0.1);
  run.feed->stop();

  ASSERT_EQ(run.sent.size(), 3u);
  EXPECT_EQ(run.sent[0].id, "teach_img_1");
  EXPECT_EQ(run.sent[0].text, "[screen snapshot] teaching started: the screen as it is.");
  ASSERT_EQ(run.sent[0].images.size(), 1u);
  EXPECT_EQ(run.sent[0].images[0].detail, "low");
  EXPECT_EQ(jpegSize(run.sent[0].images[0].jpeg), (std::pair<int, int>{1280, 800}));

  EXPECT_EQ(run.sent[1].id, "teach_feed_2");
  EXPECT_EQ(run.sent[1].text,
            "[screen activity]\nclicked Button “Save” · Editor\npressed cmd+s · Editor\nswitched to Mail · Mail");
  EXPECT_TRUE(run.sent[1].images.empty());

  EXPECT_EQ(run.sent[2].id, "teach_img_3");
  EXPECT_EQ(run.sent[2].text,
            "[screen snapshot] the user started speaking; they may be referring to what's under the pointer. "
            "Pointer at (30, 90) (red ring in the first image; the second is a close-up around it), over "
            "Button “Save”.");
  ASSERT_EQ(run.sent[2].images.size(), 2u);
  EXPECT_EQ(run.sent[2].images[1].detail, "high");
  EXPECT_EQ(jpegSize(run.sent[2].images[1].jpeg), (std::pair<int, int>{640, 400}));

  EXPECT_EQ(run.deleted, (std::vector<std::string>{"teach_img_1", "teach_img_3"}));
  // Every screenshot file was a new one, and none is left behind.
  ASSERT_EQ(run.shotPaths.size(), 2u);
  EXPECT_NE(run.shotPaths[0], run.shotPaths[1]);
  for (const std::string& path : run.shotPaths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST(TeachContext, SendsNoPictureAfterTheEndOrFromAFailedScreenshot) {
  {
    SCOPED_TRACE("finishing after stop");
    FeedRun run;
    run.feed->start();
    run.feed->stop();
    run.run(1);
    EXPECT_TRUE(run.sent.empty());
    EXPECT_TRUE(run.deleted.empty());
  }
  {
    SCOPED_TRACE("a child that exits 1 after writing its file");
    FeedRun run;
    run.answer = TeachShot::kFailed;
    run.feed->start();
    run.run(1);
    run.feed->stop();
    EXPECT_TRUE(run.sent.empty());
    ASSERT_EQ(run.shotPaths.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(run.shotPaths[0]));
  }
}

TEST(TeachContext, KeepsSixSnapshotItemsAndRemovesItsFolder) {
  FeedRun run;
  std::string folder;
  run.feed->start();
  run.run(0.1);
  folder = std::filesystem::path(run.shotPaths.at(0)).parent_path();
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), run.temp.path());
  for (int i = 0; i < 6; ++i) {
    run.run(3.1);
    run.feed->userSpeaking();
    run.run(0.1);
  }
  // Seven snapshots: the seventh deleted the first.
  ASSERT_EQ(run.deleted, std::vector<std::string>{"teach_img_1"});
  run.feed->stop();
  EXPECT_EQ(run.deleted.size(), 7u);
  run.feed.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace orvanel::app
