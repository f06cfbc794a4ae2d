// The teaching recorder's folder names, time stamps, counts and activity lines.
#include "app/teach/teach_activity.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

// The colons of the UTC time become hyphens, and only the first six characters of the UUID are
// appended.
TEST(TeachActivity, FolderNamesComeFromTheStartTimeInUtcAndTheUuid) {
  // 2026-03-04T09:15:27Z
  EXPECT_EQ(teachFolderName(1772615727, "3F9A0C12-4B5D-4E6F-8A9B-0C1D2E3F4A5B"),
            "2026-03-04T09-15-27Z-3F9A0C");
}

TEST(TeachActivity, TimeStampsRoundToTheNearestHundredthWithHalvesAwayFromZero) {
  // The value fits in 64 bits, but doubles of this size lie 256 apart. Converting to double before
  // rounding could therefore lose the single nanosecond that separates the first two cases.
  constexpr std::int64_t kBase = 1'772'615'727'000'000'000;
  // 0.125 s is exactly half way and goes up to 0.13, while one nanosecond less gives 0.12. With
  // 0.995 s the rounding carries into the next second. The negative half goes to -0.13, away from
  // zero. EXPECT_EQ compares doubles exactly, so the result must be the very double the literal
  // denotes.
  EXPECT_EQ(teachTimestamp(kBase + 125'000'000), 1772615727.13);
  EXPECT_EQ(teachTimestamp(kBase + 124'999'999), 1772615727.12);
  EXPECT_EQ(teachTimestamp(kBase + 995'000'000), 1772615728.0);
  EXPECT_EQ(teachTimestamp(-125'000'000), -0.13);
}

// Each event adds at most one to either count, however long its text is: typing "hello" is one
// action. Escape raises only the actions, and the whole chord is compared, so shift+escape counts
// as work.
TEST(TeachActivity, ClicksTypingAndChordsCountButEscapeIsNoRealWork) {
  struct Case {
    const char* name;
    std::vector<Json> events;
    int actions;
    int substantive;
  };
  const std::vector<Case> cases = {
      {"a click, a word and cmd+s",
       {Json{{"kind", "click"}}, Json{{"kind", "type"}, {"text", "hello"}},
        Json{{"kind", "key"}, {"keys", "cmd+s"}}},
       3, 3},
      {"escape alone", {Json{{"kind", "key"}, {"keys", "escape"}}}, 1, 0},
      {"shift+escape is work", {Json{{"kind", "key"}, {"keys", "shift+escape"}}}, 1, 1},
      {"switches, narration, notes and frames count in neither",
       {Json{{"kind", "app"}, {"app", "Mail"}}, Json{{"kind", "narration"}, {"text", "so"}},
        Json{{"kind", "note"}, {"text", "teaching started"}}, Json{{"kind", "frame"}},
        Json{{"kind", "video"}}},
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, because count adds to the totals it already holds.
    TeachCounts counts;
    for (const Json& event : c.events) counts.count(event);
    EXPECT_EQ(counts.actions, c.actions);
    EXPECT_EQ(counts.substantive, c.substantive);
  }
}

// A line is built from the action, then the application and the address where present, joined by
// middle dots. Missing or empty parts are left out or replaced by general words such as "a field"
// or "the screen". Application switches and chords ending in return or enter are milestones, while
// cmd+s is not.
TEST(TeachActivity, EachRecordedKindHasItsLineAndSomeAMilestone) {
  struct Case {
    Json event;
    const char* line;
    std::optional<std::string> milestone;
  };
  const Case cases[] = {
      {Json{{"kind", "click"}, {"target", {{"role", "Button"}, {"label", "Save"}}}, {"app", "Editor"}},
       "clicked Button \u201cSave\u201d \u00b7 Editor", std::nullopt},
      {Json{{"kind", "click"}, {"target", {{"label", "Save"}}}}, "clicked \u201cSave\u201d", std::nullopt},
      {Json{{"kind", "click"}, {"app", ""}}, "clicked the screen", std::nullopt},
      {Json{{"kind", "type"}, {"text", "hello"}, {"target", {{"role", "TextField"}, {"label", "Name"}}},
            {"app", "Editor"}},
       "typed \u201chello\u201d into \u201cName\u201d \u00b7 Editor", std::nullopt},
      {Json{{"kind", "type"}, {"text", "x"}, {"target", Json::object()}},
       "typed \u201cx\u201d into a field", std::nullopt},
      {Json{{"kind", "type"}, {"secure", true}, {"target", {{"label", "Password"}}}},
       "typed a password into \u201cPassword\u201d", std::nullopt},
      {Json{{"kind", "key"}, {"keys", "cmd+s"}, {"app", "Editor"}}, "pressed cmd+s \u00b7 Editor",
       std::nullopt},
      {Json{{"kind", "key"}, {"keys", "cmd+return"}}, "pressed cmd+return", "pressed cmd+return"},
      {Json{{"kind", "key"}, {"keys", "enter"}, {"app", "Mail"}}, "pressed enter \u00b7 Mail",
       "pressed enter"},
      {Json{{"kind", "app"}, {"app", "Mail"}}, "switched to Mail \u00b7 Mail", "switched to Mail"},
      {Json{{"kind", "app"}}, "switched to another app", "switched to another app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.dump());
    // Starts empty for each case, and the events carry no address, so a milestone here comes from
    // the kind of event alone.
    std::string lastURL;
    const std::optional<TeachActivity> activity = teachActivity(c.event, lastURL);
    // An assertion that ends the test, since the optional is dereferenced right after it.
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->line, c.line);
    EXPECT_EQ(activity->milestone, c.milestone);
  }
  std::string lastURL;
  // These kinds give no activity. They carry an address here so that the check after the loop can
  // show that it was not stored.
  for (const char* kind : {"note", "narration", "frame", "video", "video_started"}) {
    EXPECT_FALSE(teachActivity(Json{{"kind", kind}, {"url", "https://x.example/"}}, lastURL)) << kind;
  }
  EXPECT_EQ(lastURL, "") << "only announced events move the address on";
}

// The calls depend on each other: each one compares its address with lastURL and then stores it
// there. The sequence a, a, b, c therefore covers the first address, a repeated one, a change, and
// a change hidden behind another milestone.
TEST(TeachActivity, ANewAddressAfterAnEarlierOneIsAMilestone) {
  const auto click = [](const char* url) {
    return Json{{"kind", "click"}, {"app", "Safari"}, {"url", url}};
  };
  std::string lastURL;
  // The recorder's first address gives no milestone; the place names it.
  std::optional<TeachActivity> first = teachActivity(click("https://a.example/"), lastURL);
  EXPECT_EQ(first->line, "clicked the screen \u00b7 Safari \u00b7 https://a.example/");
  EXPECT_EQ(first->milestone, std::nullopt);
  EXPECT_EQ(teachActivity(click("https://a.example/"), lastURL)->milestone, std::nullopt);
  EXPECT_EQ(teachActivity(click("https://b.example/"), lastURL)->milestone,
            "now on https://b.example/");
  // A milestone of its own wins, and the address still moves on.
  const Json enter{{"kind", "key"}, {"keys", "return"}, {"url", "https://c.example/"}};
  EXPECT_EQ(teachActivity(enter, lastURL)->milestone, "pressed return");
  // Had the return key kept the address from being stored, the next event on the same page would
  // wrongly announce it as new.
  EXPECT_EQ(lastURL, "https://c.example/");
}

}  // namespace
}  // namespace orvanel::app
