// Reads below a root while another thread keeps swapping a folder of that root for a link
// that leads outside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/testing/temp_directory.h"
#include "engine/local_tools/confined_read.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/tests/standing_clock.h"

namespace orvanel::engine {
namespace {

// Exchanges two names of a folder (renameat2 RENAME_EXCHANGE) as fast as it can until
// destroyed.
class NameSwapper {
 public:
  NameSwapper(std::string first, std::string second)
      : first_(std::move(first)), second_(std::move(second)), thread_([this] { run(); }) {}
  ~NameSwapper() {
    // The flag has to be set before the join: run() leaves its loop only when it sees the flag, so
    // joining first would wait forever.
    stop_ = true;
    thread_.join();
  }
  std::int64_t swaps() const { return swaps_; }

 private:
  void run() {
    while (!stop_) {
      // Failed exchanges are not counted, so a count of zero tells that the two names never
      // changed places and that the run proved nothing.
      if (::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE) == 0)
        ++swaps_;
    }
  }

  const std::string first_;
  const std::string second_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> swaps_{0};
  // Must stay the last member. Members are initialised in declaration order, and run() uses both
  // names, the flag and the counter as soon as the thread starts.
  std::thread thread_;
};

std::int64_t nowMilliseconds() {
  // A monotonic clock keeps the one-second run from being stretched or cut when the wall clock is
  // set.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

TEST(ConfinedRead, AFolderSwappedForALinkNeverYieldsAFileOutsideTheRoot) {
  test_support::TempDirectory tree;
  const std::string root = tree.folder("root");
  tree.write("root/swap/file.md", "inside needle");
  tree.write("outer/file.md", "outside needle");
  tree.link(tree.path("outer"), "root/swap-link");
  struct Case {
    const char* operation;
    // The contents the operation read in one run.
    std::function<std::vector<std::string>()> read;
  };
  const Case cases[] = {
      {"readFile",
       [&] {
         const ToolResult<Json> read = readFile("swap/file.md", root, "docs", 1000, "/");
         // A refused read is an expected outcome while the link holds the folder's name, so it
         // counts as no contents and not as a failure.
         if (!read.ok()) return std::vector<std::string>{};
         return std::vector<std::string>{read.value()["content"].get<std::string>()};
       }},
      {"textSearch",
       [&] {
         std::vector<std::string> texts;
         ToolResult<ConfinedRoot> opened = ConfinedRoot::open(root);
         if (!opened.ok()) return texts;
         SourceScanBudget budget(1000, 1'000'000, 8, 60'000, kClock);
         const ToolResult<Json> hits = textSearch("needle", opened.value(), {"md"}, 10, budget);
         if (hits.ok()) {
           for (const Json& hit : hits.value()) texts.push_back(hit["text"].get<std::string>());
         }
         return texts;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    std::int64_t insideReads = 0;
    std::int64_t outsideReads = 0;
    {
      NameSwapper swapper(tree.path("root/swap"), tree.path("root/swap-link"));
      const std::int64_t end = nowMilliseconds() + 1000;
      while (nowMilliseconds() < end) {
        // Whatever is not exactly the inside text counts as an outside read, so garbled or partial
        // contents fail the test too.
        for (const std::string& content : c.read()) {
          (content == "inside needle" ? insideReads : outsideReads) += 1;
        }
      }
      EXPECT_GT(swapper.swaps(), 0);
    }
    EXPECT_EQ(outsideReads, 0);
    // Without this check an operation that refuses every read would pass.
    EXPECT_GT(insideReads, 0);
  }
}

}  // namespace
}  // namespace orvanel::engine
