#include "app/screen/desktop_pump.h"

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

// A desktop whose clock also moves by itself, as a real desktop's does, is pumped only by
// the part of the loop's time it has not seen: pumping waits out that time, so a desktop
// pumped by all of it would hold the loop longer at every turn.
TEST(DesktopPump, ADesktopIsPumpedOnlyByHowFarItsClockLagsBehindTheLoop) {
  Result<platform::sim::SceneModel> model =
      platform::sim::parseScene(R"({"timeline": []})", "/s.json");
  ASSERT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  platform::sim::SimDesktop desktop(std::move(model).value());
  FakeMainLoop loop;
  const MonotonicTime start = desktop.clock().monotonicNow();
  DesktopPump pump(loop, desktop);
  const auto desktopSeconds = [&] {
    return std::chrono::duration<double>(desktop.clock().monotonicNow() - start).count();
  };
  struct Step {
    double desktopMovesBySelf;
    double loopAdvances;
    double desktopThen;
  };
  const Step steps[] = {
      {0, 0.3, 0.3},    // a desktop that only moves when pumped follows the loop
      {0.3, 0.3, 0.6},  // it moved along by itself: nothing is left to pump
      {0.5, 0.2, 1.1},  // ahead of the loop: it is not pumped back or further
      {0, 0.3, 1.1},    // the loop catches up first
      {0, 0.2, 1.3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.desktopThen);
    desktop.clock().sleepFor(Duration(static_cast<Duration::rep>(step.desktopMovesBySelf * 1e9)));
    loop.advance(seconds(step.loopAdvances));
    EXPECT_NEAR(desktopSeconds(), step.desktopThen, 1e-6);
  }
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
