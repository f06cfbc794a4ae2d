/*
 * Checks how WsOutbox passes frames from callers of add to a writer that collects them with take.
 * The first test follows batching and wakes, the second the byte limit, the third closing. Order
 * matters in each, since what add answers depends on the calls made before it.
 */
#include "app/speech/realtime/ws_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::app {
namespace {

std::vector<std::string> framesOf(const WsFrames& batch) {
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < batch.ends.size(); ++i) frames.emplace_back(batch.frame(i));
  return frames;
}

TEST(WsOutbox, HandsOverFramesInCallOrderAndAsksForAWakeOnlyWhenTheWriterIsIdle) {
  WsOutbox outbox(1024);
  WsFrames batch;
  EXPECT_EQ(outbox.add("a"), WsOutbox::Added::kWake);
  EXPECT_EQ(outbox.add(""), WsOutbox::Added::kQueued) << "an empty frame is still a frame";
  EXPECT_EQ(outbox.add("ccc"), WsOutbox::Added::kQueued);
  ASSERT_TRUE(outbox.take(batch));
  EXPECT_EQ(framesOf(batch), (std::vector<std::string>{"a", "", "ccc"}));

  // While the writer works through a batch, new frames wait for its next take.
  EXPECT_EQ(outbox.add("d"), WsOutbox::Added::kQueued);
  ASSERT_TRUE(outbox.take(batch));
  EXPECT_EQ(framesOf(batch), (std::vector<std::string>{"d"}));
  // Finding nothing is what marks the writer idle; the take above, which handed over a frame, did
  // not.
  EXPECT_FALSE(outbox.take(batch));
  EXPECT_TRUE(batch.empty());
  // Idle again: the next frame asks for a wake.
  EXPECT_EQ(outbox.add("e"), WsOutbox::Added::kWake);
}

TEST(WsOutbox, CountsBytesUntilWrittenAndOverflowsPastItsLimit) {
  const std::size_t limit = 64u * 1024 * 1024;
  WsOutbox outbox(limit);
  WsFrames batch;
  const std::string chunk(1024 * 1024, 'x');
  // 64 chunks of 1 MiB fill the 64 MiB limit exactly, so reaching the limit is accepted and one
  // more byte overflows.
  for (int i = 0; i < 64; ++i) ASSERT_NE(outbox.add(chunk), WsOutbox::Added::kOverflow) << i;
  ASSERT_TRUE(outbox.take(batch));
  // Taken but unwritten bytes still count against the limit.
  EXPECT_EQ(outbox.add("y"), WsOutbox::Added::kOverflow);
  EXPECT_EQ(outbox.add("y"), WsOutbox::Added::kRefused)
      << "an overflowed outbox takes nothing more";
  EXPECT_FALSE(outbox.take(batch));

  WsOutbox writing(limit);
  for (int i = 0; i < 64; ++i) ASSERT_NE(writing.add(chunk), WsOutbox::Added::kOverflow);
  ASSERT_TRUE(writing.take(batch));
  // Reports the 64 MiB as written, frame by frame; without this the 1 MiB add below would
  // overflow.
  for (std::size_t i = 0; i < batch.ends.size(); ++i) writing.written(batch.frame(i).size());
  EXPECT_FALSE(writing.take(batch));
  EXPECT_EQ(writing.add(chunk), WsOutbox::Added::kWake) << "written bytes no longer count";
}

TEST(WsOutbox, ClosingDropsWhatWaitsAndRefusesLaterFrames) {
  WsOutbox outbox(1024);
  WsFrames batch;
  outbox.add("a");
  outbox.close();
  EXPECT_FALSE(outbox.take(batch));
  EXPECT_EQ(outbox.add("b"), WsOutbox::Added::kRefused);
}

}  // namespace
}  // namespace orvanel::app
