#include "app/core/desktop/desktop_pump.h"

#include <gtest/gtest.h>

#include <future>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

TEST(DesktopPump, TheSceneTimelineFollowsTheLoopsTime) {
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(R"({
    "pasteboard": {"change_count": 3, "items": []},
    "timeline": [{"at_ms": 500, "effects": [{"pasteboard": {"items": [{"public.utf8-plain-text": {"text": "x"}}]}}]}]})",
                                                                      "/s.json");
  ASSERT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  platform::sim::SimDesktop desktop(std::move(model).value());
  FakeMainLoop loop;
  DesktopPump pump(loop, desktop);
  loop.advance(seconds(0.49));
  EXPECT_EQ(desktop.pasteboardChangeCount(), 3);
  loop.advance(seconds(0.02));
  EXPECT_NE(desktop.pasteboardChangeCount(), 3);
}

TEST(ThreadSerialQueue, RunsInOrderAndMayBeDroppedByItsOwnTask) {
  auto queue = std::make_shared<ThreadSerialQueue>("orvanel.test");
  std::vector<int> order;
  std::promise<void> released;
  std::promise<void> done;
  std::shared_future<void> releasedLater = released.get_future().share();
  queue->post([releasedLater] { releasedLater.wait(); });
  for (int i = 0; i < 5; ++i) queue->post([&order, i] { order.push_back(i); });
  // The last reference goes away inside the queue's own task: no join of itself.
  queue->post([keep = queue, &done]() mutable {
    keep.reset();
    done.set_value();
  });
  queue.reset();
  released.set_value();
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace orvanel::app
