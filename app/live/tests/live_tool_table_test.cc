/*
 * Pins down the tools offered to the model, in two views that have to agree with each other. The
 * first test compares the JSON catalogue, entry by entry and word for word, with a table written
 * out here, so any change of a name, text, parameter or position has to be made in both places.
 * The second walks the tool entries themselves and checks that names are unique, that lookup leads
 * back to the same entry and which tools may run during teaching.
 */
#include "app/live/tools/live_tool_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::app {
namespace {

TEST(LiveToolTable, CatalogueMatchesItsTable) {
  struct Tool {
    const char* name;
    const char* description;
    // Pairs of name and description. No type or optional mark is needed, as every parameter is
    // expected to be a required string.
    std::vector<std::pair<const char*, const char*>> parameters;
  };
  const std::vector<Tool> table = {
      {"quick_action",
       "Instant one-step action on this computer (open app, note, wallpaper colour or new picture, "
       "open/search a website, "
       "play a YouTube video). Returns what happened, or not_quick if it needs start_task.",
       {{"request",
         "The action in plain words, e.g. 'open Calculator' or 'play the Dune trailer on "
         "YouTube'."}}},
      {"activity_history",
       "Search what the user did earlier today or on previous days. Returns up to five matching "
       "block summaries, then "
       "full-entry FTS excerpts; ask for more with a narrower query.",
       {{"query",
         "Names, app, or words from the earlier activity; empty for latest observations."}}},
      {"start_task",
       "Start a multi-step task on this computer in the background. Returns immediately; you'll get a "
       "system message when it "
       "finishes or has a question.",
       {{"brief",
         "Complete brief: goal, every relevant detail from the conversation, and what done looks "
         "like."}}},
      {"task_status", "What the background task is doing right now.", {}},
      {"cancel_task", "Stop the background task.", {}},
      {"answer_task",
       "Give the background task the user's answer to its question.",
       {{"answer", "The user's answer, in their words."}}},
      {"find_skill",
       "Find the taught skills that best match a request: the best match and whether it's "
       "confident, plus up to 3 "
       "options (also shown on screen) to ask the user about when it isn't.",
       {{"request", "What the user asked for, in their words."}}},
      {"raise_hand",
       "Teaching only: quietly signal the user (a sound and an amber light, no speech) that you "
       "have a question that "
       "genuinely changes the skill. Ask it only when they respond to you.",
       {{"question", "The one short question you want to ask."}}},
      {"end_teaching",
       "Teaching only: end the demonstration when the user asks you to (\"ok that's it\", \"stop "
       "recording\"). "
       "keep=\"yes\" learns a skill from it; \"no\" discards it (they said to scrap it). Say it "
       "ended only after this "
       "returns status ended.",
       {{"keep", "\"yes\" to learn from the demonstration, \"no\" to discard it."}}},
      {"revise_skill",
       "Apply the user's answers or corrections to the skill just learned (shown as a checklist).",
       {{"changes", "What the user said, in their words, with enough context to apply it."}}},
      {"run_skill",
       "Run a skill the user taught you, as a background task.",
       {{"skill",
         "The skill id returned by find_skill (the confident best, or the option the user "
         "picked)."},
        {"inputs_json",
         "JSON object of input values for this run, e.g. {\"price\": \"40\"}. Use {} if none."}}},
  };
  const Json& tools = liveToolCatalogue();
  // Stops the test on a different count, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(tools.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Tool& expected = table[i];
    SCOPED_TRACE(expected.name);
    const Json& tool = tools[i];
    // Exactly type, name, description and parameters; the count makes an unexpected extra key
    // fail, which the single comparisons would miss.
    EXPECT_EQ(tool.size(), 4u);
    EXPECT_EQ(tool["type"], "function");
    EXPECT_EQ(tool["name"], expected.name);
    EXPECT_EQ(tool["description"], expected.description);
    const Json& parameters = tool["parameters"];
    EXPECT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters["type"], "object");
    // Both must exist even for a tool without parameters: task_status needs an empty array and an
    // empty object, not missing keys. The test stops here otherwise, as the checks below read into
    // them.
    ASSERT_TRUE(parameters["required"].is_array());
    ASSERT_TRUE(parameters["properties"].is_object());
    // Equal sizes together with finding each expected name mean that the sets are the same,
    // whatever the order in "required". For run_skill both sizes are 2, so a third parameter fails
    // here.
    EXPECT_EQ(parameters["required"].size(), expected.parameters.size());
    EXPECT_EQ(parameters["properties"].size(), expected.parameters.size());
    for (const auto& [name, description] : expected.parameters) {
      EXPECT_NE(std::find(parameters["required"].begin(), parameters["required"].end(), Json(name)),
                parameters["required"].end())
          << name;
      // Compares the whole object, so an additional key in a parameter's schema fails as well.
      EXPECT_EQ(parameters["properties"][name],
                (Json{{"type", "string"}, {"description", description}}))
          << name;
    }
  }
}

TEST(LiveToolTable, NamesAreUniqueAndOnlyTheTeachingToolsRunWhileTeaching) {
  std::vector<std::string_view> names;
  std::vector<std::string_view> whileTeaching;
  for (const LiveTool& tool : liveTools()) {
    SCOPED_TRACE(tool.name);
    // Counted before the name is added, so an entry does not find itself; a second tool of the
    // same name would count 1.
    EXPECT_EQ(std::count(names.begin(), names.end(), tool.name), 0);
    names.push_back(tool.name);
    EXPECT_NE(tool.run, nullptr);
    // Compares addresses, not contents: lookup has to return the entry of the table itself, so a
    // copy would fail.
    EXPECT_EQ(findLiveTool(tool.name), &tool);
    if (tool.whileTeaching) whileTeaching.push_back(tool.name);
  }
  // Listed in table order, so swapping the two entries fails this check too.
  EXPECT_EQ(whileTeaching, (std::vector<std::string_view>{"raise_hand", "end_teaching"}));
  // Names match exactly, including case, and an unknown or empty name gives null, which a caller
  // has to check before using the result.
  EXPECT_EQ(findLiveTool("Quick_Action"), nullptr);
  EXPECT_EQ(findLiveTool(""), nullptr);
}

}  // namespace
}  // namespace orvanel::app
