// LimitedDesktop: granted facets reach the inner desktop; the others never do, answer as no
// desktop answers, and are remembered.
#include "platform/desktop/limited_desktop.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanel::platform {
namespace {

// One running application and a pasteboard that takes every write, counting them.
class CountingDesktop final : public DesktopWrapper {
 public:
  explicit CountingDesktop(Desktop& inner) : DesktopWrapper(inner) {}

  std::vector<RunningApplication> runningApplications() override {
    RunningApplication application;
    application.pid = 7;
    return {application};
  }
  bool writePasteboard(const std::vector<PasteboardItem>&) override {
    ++writes;
    return true;
  }

  int writes = 0;
};

TEST(LimitedDesktop, ReachesOnlyTheGrantedFacets) {
  NoDesktop none;
  CountingDesktop inner(none);
  LimitedDesktop limited(inner, {DesktopFacet::kWorkspace});

  ASSERT_EQ(limited.runningApplications().size(), 1U);
  EXPECT_EQ(limited.workspace().runningApplications().front().pid, 7);
  limited.pump(0);
  EXPECT_TRUE(limited.refused().empty());

  EXPECT_FALSE(limited.pasteboard().writePasteboard({}));
  EXPECT_EQ(inner.writes, 0);
  EXPECT_EQ(limited.refused(), DesktopFacets{DesktopFacet::kPasteboard});

  // A derived call counts as a call of the facet it stands on.
  EXPECT_EQ(limited.mainDisplayBounds(), std::nullopt);
  EXPECT_EQ(limited.refused(), (DesktopFacets{DesktopFacet::kPasteboard, DesktopFacet::kScreens}));

  // The stream source is a capture call: refused, it is the source of no desktop.
  const std::shared_ptr<ScreenStreamSource> source = limited.screenStreamSource();
  EXPECT_TRUE(source->displays().empty());
  const Result<std::unique_ptr<ScreenStream>> stream = source->open(ScreenStreamSettings{}, {});
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error(), "no desktop");
  EXPECT_TRUE(limited.refused().contains(DesktopFacet::kCapture));
}

TEST(LimitedDesktop, EveryFacetGrantedForwardsEverything) {
  NoDesktop none;
  CountingDesktop inner(none);
  LimitedDesktop limited(inner, DesktopFacets::all());
  EXPECT_TRUE(limited.writePasteboard({}));
  EXPECT_EQ(inner.writes, 1);
  EXPECT_TRUE(limited.refused().empty());
}

}  // namespace
}  // namespace orvanel::platform
