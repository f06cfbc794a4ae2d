// The teaching feed's ids, batching, throttles, kept snapshot items and snapshot geometry.
#include "app/teach/teach_feed_rules.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(TeachFeedRules, IdsCountAcrossBothKindsAndAcrossDemonstrations) {
  TeachFeedBook book;
  book.start();
  EXPECT_EQ(book.snapshotArrived()->id, "teach_img_1");
  book.action("clicked Button \u201cSave\u201d \u00b7 Editor");
  book.action("pressed cmd+s \u00b7 Editor");
  book.action("switched to Mail \u00b7 Mail");
  const std::optional<TeachFeedItem> batched = book.flush();
  ASSERT_TRUE(batched);
  EXPECT_EQ(batched->id, "teach_feed_2");
  EXPECT_EQ(batched->text,
            "[screen activity]\nclicked Button \u201cSave\u201d \u00b7 Editor\npressed cmd+s \u00b7 "
            "Editor\nswitched to Mail \u00b7 Mail");
  EXPECT_FALSE(book.flush()) << "an empty period sends nothing";
  EXPECT_EQ(book.snapshotArrived()->id, "teach_img_3");

  book.action("pressed return");
  const TeachFeedBook::Stopped stopped = book.stop();
  ASSERT_TRUE(stopped.activity);
  EXPECT_EQ(stopped.activity->id, "teach_feed_4");
  EXPECT_EQ(stopped.deletions, (std::vector<std::string>{"teach_img_1", "teach_img_3"}));
  book.action("late");
  EXPECT_FALSE(book.flush()) << "a line while inactive is dropped";
  EXPECT_FALSE(book.snapshotArrived()) << "a snapshot finishing after stop is dropped";

  book.start();
  EXPECT_EQ(book.snapshotArrived()->id, "teach_img_5");
  EXPECT_TRUE(book.stop().deletions == std::vector<std::string>{"teach_img_5"});
}

TEST(TeachFeedRules, SixSnapshotItemsStayInTheConversation) {
  TeachFeedBook book;
  book.start();
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(book.snapshotArrived()->deletions.empty());
  const std::optional<TeachFeedBook::Arrived> seventh = book.snapshotArrived();
  EXPECT_EQ(seventh->id, "teach_img_7");
  EXPECT_EQ(seventh->deletions, (std::vector<std::string>{"teach_img_1"}));
  EXPECT_EQ(book.stop().deletions.size(), 6u);
}

TEST(TeachFeedRules, SnapshotsAreThrottledByTheirOwnClocks) {
  TeachFeedBook book;
  EXPECT_FALSE(book.milestoneWanted(100)) << "inactive";
  book.start();
  book.snapshotBegins(100);
  EXPECT_FALSE(book.milestoneWanted(101.5));
  EXPECT_FALSE(book.milestoneWanted(102.0)) << "strictly more than 2 s";
  EXPECT_TRUE(book.milestoneWanted(102.01));
  EXPECT_FALSE(book.idleWanted(120.0));
  EXPECT_TRUE(book.idleWanted(120.5));

  EXPECT_TRUE(book.speechWanted(103));
  EXPECT_FALSE(book.speechWanted(105)) << "two speech starts 2 s apart give one snapshot";
  EXPECT_TRUE(book.speechWanted(106.5));
}

TEST(TeachFeedRules, TheRingAndCloseUpFollowThePointerInPixels) {
  struct Case {
    const char* name;
    int width, height;
    double screenWidth;
    platform::Point pointer;
    int overviewHeight;
    platform::Point ring;
    std::optional<platform::Rect> closeUp;
  };
  const Case cases[] = {
      {"a 2880 × 1800 picture of a 1440-point screen", 2880, 1800, 1440, {100, 50}, 800,
       {88.888, 44.444}, platform::Rect{0, 0, 1280, 800}},
      {"the close-up is pushed back inside at the right edge", 2880, 1800, 1440, {1440, 900}, 800,
       {1280, 800}, platform::Rect{1600, 1000, 1280, 800}},
      {"the teaching scene's display", 641, 401, 641, {30, 90}, 800, {59.9, 179.7},
       platform::Rect{0, 0, 640, 400}},
      {"a picture smaller than the close-up gives the whole picture", 320, 200, 320, {300, 10}, 800,
       {1200, 40}, platform::Rect{0, 0, 320, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeachSnapshotLayout layout = teachSnapshotLayout(c.width, c.height, c.screenWidth, c.pointer);
    EXPECT_EQ(layout.overviewWidth, 1280);
    EXPECT_EQ(layout.overviewHeight, c.overviewHeight);
    EXPECT_NEAR(layout.ring.x, c.ring.x, 0.05);
    EXPECT_NEAR(layout.ring.y, c.ring.y, 0.05);
    ASSERT_EQ(layout.closeUp.has_value(), c.closeUp.has_value());
    EXPECT_EQ(layout.closeUp->x, c.closeUp->x);
    EXPECT_EQ(layout.closeUp->y, c.closeUp->y);
    EXPECT_EQ(layout.closeUp->width, c.closeUp->width);
    EXPECT_EQ(layout.closeUp->height, c.closeUp->height);
  }
}

TEST(TeachFeedRules, SnapshotTextsSayWhatThePointerIsOver) {
  EXPECT_EQ(teachSnapshotText(kTeachStartOccasion, std::nullopt, Json()),
            "[screen snapshot] teaching started: the screen as it is.");
  EXPECT_EQ(teachSnapshotText(kTeachSpeechOccasion, platform::Point{30.9, 90.2},
                              Json{{"role", "Button"}, {"label", "Save"}}),
            "[screen snapshot] the user started speaking; they may be referring to what's under the "
            "pointer. Pointer at (30, 90) (red ring in the first image; the second is a close-up "
            "around it), over Button \u201cSave\u201d.");
  EXPECT_EQ(teachSnapshotText(kTeachSpeechOccasion, platform::Point{1, 2}, Json{{"label", "Save"}}),
            "[screen snapshot] the user started speaking; they may be referring to what's under the "
            "pointer. Pointer at (1, 2) (red ring in the first image; the second is a close-up "
            "around it).")
      << "without a role there is no \", over\"";
  EXPECT_EQ(teachSnapshotText("pressed return", platform::Point{1, 2}, Json{{"role", "Link"}}),
            "[screen snapshot] pressed return. Pointer at (1, 2) (red ring in the first image; the "
            "second is a close-up around it), over Link \u201c\u201d.");
}

}  // namespace
}  // namespace orvanel::app
