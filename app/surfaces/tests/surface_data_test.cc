// The home page's payloads: chat items, the open thread, and the skills read from their
// folders, with the archived copies and malformed files that a real skills folder holds.
#include "app/surfaces/data/surface_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/teach/skill_appearance.h"
#include "app/chats/tests/chat_testing.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::surfaces {
namespace {

// Builds a message with no status, task id or kind, as an ordinary conversation line has.
ChatMessage line(std::string role, std::string text, ChatTime at = 0) {
  return ChatMessage{std::move(role), std::move(text), at, {}, {}, {}};
}

ChatMessage task(std::string text, std::string taskId, ChatStatus status) {
  return ChatMessage{"task", std::move(text), 0, status, std::move(taskId), ChatKind::kTask};
}

// The id, title and time 10.5 are fixed, so expected payloads can be written out in full; only the
// messages and the result vary.
ChatThread threadWith(std::vector<ChatMessage> messages, std::optional<std::string> result = std::nullopt) {
  return ChatThread{"00000000-0000-4000-8000-000000000001", ChatKind::kTask, "Report", std::move(messages),
                    std::move(result), 10.5};
}

TEST(SurfaceDataChatItem, CarriesTheThreadsFieldsInPageForm) {
  const ChatThread thread = threadWith({line("user", "hi"), line("assistant", "first\nsecond")});
  const Json item = SurfaceData::chatItem(thread, {});
  // "last" is the final message's text with its line break turned into a space. "updated" adds the
  // offset before scaling to milliseconds: 10.5 gives 978307210500. The status is "done" although
  // no message in the thread has one, and "thumb" is an empty string, not null, when there is no
  // picture.
  EXPECT_EQ(item, (Json{{"id", thread.id},
                        {"kind", "task"},
                        {"title", "Report"},
                        {"last", "first second"},
                        {"updated", (10.5 + 978307200.0) * 1000.0},
                        {"status", "done"},
                        {"thumb", ""},
                        {"result", false}}));
}

TEST(SurfaceDataChatItem, ThumbnailIsLookedUpByTheResultText) {
  struct Case {
    const char* name;
    std::optional<std::string> result;
    Thumbnails thumbnails;
    std::string thumb;
    bool hasResult;
  };
  // The result text is the lookup key, and "result" tells only whether the thread has one. A
  // missing table entry therefore gives an empty thumb with result true, while a thread without a
  // result gets no thumb even if the table has entries.
  const std::vector<Case> cases = {
      {"result and its thumbnail", "/tmp/a.png", {{"/tmp/a.png", "data:image/png;base64,AA"}}, "data:image/png;base64,AA", true},
      {"result, empty table", "/tmp/a.png", {}, "", true},
      {"result without an entry", "/tmp/a.png", {{"/tmp/b.png", "x"}}, "", true},
      {"no result", std::nullopt, {{"/tmp/a.png", "x"}}, "", false},
  };
  for (const Case& c : cases) {
    const Json item = SurfaceData::chatItem(threadWith({line("user", "hi")}, c.result), c.thumbnails);
    EXPECT_EQ(item["thumb"], c.thumb) << c.name;
    EXPECT_EQ(item["result"], c.hasResult) << c.name;
  }
}

TEST(SurfaceDataThread, KeepsConversationLinesAndDropsLegacyTaskBriefs) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    std::vector<std::string> kept;  // the texts that reach the page
  };
  // A user line counts as a brief when, after leading white space and in either case, it starts
  // with "goal:". It is dropped only in a thread with a task id such as "legacy-1"; with "t-1" the
  // same line stays. Assistant lines that start that way are kept, and system and tool lines are
  // left out in any case.
  const std::vector<Case> cases = {
      {"legacy thread drops a user brief, keeps an assistant goal line",
       {line("user", " Goal: file the report"), line("assistant", "goal: done"),
        task("Filing", "legacy-1", ChatStatus::kDone)},
       {"goal: done", "Filing"}},
      {"upper-case brief after a line break",
       {line("user", "\n\tGOAL: x"), task("t", "legacy-2", ChatStatus::kDone)},
       {"t"}},
      {"no legacy task id keeps both",
       {line("user", " Goal: file the report"), line("assistant", "goal: done"), task("Filing", "t-1", ChatStatus::kDone)},
       {" Goal: file the report", "goal: done", "Filing"}},
      {"other roles never reach the page", {line("system", "rules"), line("tool", "x"), line("user", "hi")}, {"hi"}},
  };
  for (const Case& c : cases) {
    const Json payload = SurfaceData::thread(threadWith(c.messages));
    std::vector<std::string> texts;
    for (const Json& message : payload["messages"]) texts.push_back(message["text"]);
    EXPECT_EQ(texts, c.kept) << c.name;
  }
}

TEST(SurfaceDataThread, MessageItemsCarryStatusOnlyWhenTheyHaveOne) {
  const Json payload = SurfaceData::thread(
      threadWith({line("user", "go", 1.25), task("Working", "t-1", ChatStatus::kFailed)}, "/tmp/out.txt"));
  EXPECT_EQ(payload["result"], true);
  // Comparing the whole object shows that a line without a status has no "status" key at all, not
  // a null one. The time 1.25 becomes 978307201250.
  EXPECT_EQ(payload["messages"][0], (Json{{"role", "user"}, {"text", "go"}, {"at", (1.25 + 978307200.0) * 1000.0}}));
  EXPECT_EQ(payload["messages"][1]["status"], "failed");
  // The exact key count makes the test fail when a field is added to the thread payload, so such a
  // change has to be made here as well.
  EXPECT_EQ(payload.size(), 4u);
}

TEST(SurfaceDataSkillPayload, NormalisesEachKey) {
  struct Case {
    const char* name;
    Json skill;
    Json expected;
  };
  // The payload has the same five keys whatever the input holds: a missing or mistyped name
  // becomes "Skill", a bad id becomes empty, and a bad list becomes an empty array. Of the three
  // input objects, "to" is kept, "cc" is dropped because it has if_not_given, and the last is
  // dropped because it has no name. A list mixing strings and objects is emptied as a whole.
  const std::vector<Case> cases = {
      {"complete skill",
       {{"id", "s1"}, {"name", "Invoice"}, {"inputs", {"month"}}, {"steps", {"open", "send"}}, {"inferred", {"x"}}},
       {{"id", "s1"}, {"name", "Invoice"}, {"inputs", {"month"}}, {"steps", {"open", "send"}}, {"inferred", {"x"}}}},
      {"wrong types fall back",
       {{"id", 7}, {"name", nullptr}, {"inputs", "month"}, {"steps", {1, 2}}, {"inferred", Json::object()}},
       {{"id", ""}, {"name", "Skill"}, {"inputs", Json::array()}, {"steps", Json::array()}, {"inferred", Json::array()}}},
      {"input objects keep only those without a fallback",
       {{"inputs", {{{"name", "to"}}, {{"name", "cc"}, {"if_not_given", "none"}}, {{"label", "nameless"}}}}},
       {{"id", ""}, {"name", "Skill"}, {"inputs", {"to"}}, {"steps", Json::array()}, {"inferred", Json::array()}}},
      {"a mixed input list is no list of names",
       {{"inputs", {"to", {{"name", "cc"}}}}},
       {{"id", ""}, {"name", "Skill"}, {"inputs", Json::array()}, {"steps", Json::array()}, {"inferred", Json::array()}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SurfaceData::skillPayload(c.skill), c.expected) << c.name;
}

TEST(SurfaceDataSkillPayload, TheEnricherSeesTheSkillAndAddsToThePayload) {
  // The enricher gets the source skill beside the payload being built, so it can copy a key such
  // as "app" that the normalised payload leaves out.
  const Json payload = SurfaceData::skillPayload({{"name", "A"}, {"app", "Files"}}, [](const Json& skill, Json& out) {
    out["app"] = skill["app"];
  });
  EXPECT_EQ(payload["app"], "Files");
}

class SurfaceDataSkills : public ::testing::Test {
 protected:
  void skill(const std::string& folder, const std::string& text) {
    std::filesystem::create_directories(root() + "/" + folder);
    scratch_.write("skills/" + folder + "/skill.json", text);
  }
  // Collects one key from the listed skills in order, so a single comparison checks both the
  // contents and the sorting.
  std::vector<std::string> listed(const Json& skills, const char* key) {
    std::vector<std::string> values;
    for (const Json& skill : skills) values.push_back(skill[key]);
    return values;
  }
  // Must name the same "skills" folder that skill() writes into, since the listing is given this
  // path.
  std::string root() const { return scratch_ / "skills"; }
  test_support::TempDirectory scratch_;
};

TEST_F(SurfaceDataSkills, ListsReadableSkillsSortedByCodePointsAndSkipsTheRest) {
  skill("report", R"({"name": "report"})");
  skill("backup", R"({"name": "Backup", "id": "b-1"})");
  skill("nameless", R"({})");
  skill("zeta", R"({"name": "Zeta"})");
  skill("report.1734000000", R"({"name": "Archived"})");
  skill("report.123", R"({"name": "Short suffix"})");
  skill("broken", R"({"name": )");
  skill("array", R"(["not", "an", "object"])");
  skill("large", std::string(kSkillFileLimit + 1, ' '));
  std::filesystem::create_directories(root() + "/empty");
  scratch_.write("skills/stray.json", "{}");
  const Json skills = SurfaceData::skills(root());
  // Upper-case letters have lower code points than lower-case ones, so "Zeta" comes before
  // "report". The folder "nameless" is listed under the fallback name "Skill", and "report.123"
  // stays because three digits do not mark an archive.
  EXPECT_EQ(listed(skills, "name"), (std::vector<std::string>{"Backup", "Short suffix", "Skill", "Zeta", "report"}));
  // A skill file without an id takes its folder's name, as "report.123" does; only "Backup" brings
  // its own.
  EXPECT_EQ(listed(skills, "id"), (std::vector<std::string>{"b-1", "report.123", "nameless", "zeta", "report"}));
}

TEST_F(SurfaceDataSkills, AMissingFolderListsNothing) {
  // A folder that does not exist gives an empty array, not an error or null, so a caller can put
  // the result straight into the home payload.
  EXPECT_EQ(SurfaceData::skills(root() + "/absent"), Json::array());
}

TEST(SkillArchiveNames, ArchivedCopiesEndInADotAndExactlyTenDigits) {
  // Nothing is needed before the dot, so ".0123456789" counts. Eleven digits, a letter among the
  // ten, or a missing dot do not, and neither do ten Arabic-Indic digits: only ASCII 0 to 9 are
  // accepted.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"invoice.1734000000", true}, {".0123456789", true},        {"invoice.123", false},
      {"invoice.17340000001", false}, {"invoice1734000000", false}, {"invoice.173400000a", false},
      {"", false},                   {"1734000000", false},        {"a.١٧٣٤٠٠٠٠٠٠", false},
  };
  for (const auto& [name, archived] : cases) EXPECT_EQ(SkillAppearance::isArchive(name), archived) << name;
}

class SurfaceDataHome : public chats_testing::ChatStoreTest {};

TEST_F(SurfaceDataHome, ListsTheStoresThreadsInItsOrderWithTheCallersSkillsAndTask) {
  // The older thread is planted first, so finding the second one at the head of the list shows
  // that the order comes from the times 100 and 200 and not from insertion.
  plant(chats_testing::uuidOf(1), 100, "older");
  plant(chats_testing::uuidOf(2), 200, "newer");
  ChatStore& store = open();
  const Json skills = Json::array({{{"name", "A"}}});
  Json home = SurfaceData::home(store, skills, {}, std::nullopt);
  ASSERT_EQ(home["chats"].size(), 2u);
  EXPECT_EQ(home["chats"][0]["id"], chats_testing::uuidOf(2));
  EXPECT_EQ(home["skills"], skills);
  EXPECT_TRUE(home["running"].is_null());
  // A task given by the caller is passed through as "running"; without one the page reads null
  // there.
  home = SurfaceData::home(store, Json::array(), {}, Json{{"title", "Filing"}});
  EXPECT_EQ(home["running"]["title"], "Filing");
}

}  // namespace
}  // namespace orvanel::app::surfaces
