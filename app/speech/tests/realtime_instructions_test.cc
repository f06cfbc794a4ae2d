/*
 * Pins down the instruction text to the byte: the base text, then an optional list of taught
 * skills, then an optional teaching block. realtimeSkillsText turns the JSON list into text, and
 * realtimeInstructions joins the parts.
 */
#include "app/speech/realtime/realtime_instructions.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/sha256.h"

namespace orvanel::app {
namespace {

TEST(RealtimeInstructions, TextsAreByteExact) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t bytes;
    const char* digest;
  };
  const Json skills = parseJsonDocument(R"([{"name":"A","when_to_use":"B"},{"name":"X"}])").value();
  // The sizes show how the parts are joined: 3992 + 1164 + 2 = 5158, the 2 being the line breaks
  // before the teaching block. The digest catches an edit that keeps the length.
  const Case cases[] = {
      {"base", realtimeInstructions("", false), 3992,
       "e7b51f7bba85e36d81a8615eb4b711700559128dff939cb40d9893ccb155f24b"},
      {"teaching block", realtimeTeachingInstructions(), 1164,
       "9640c14edafa245b7522223cc11d63d160e2e641c980a6a0dd8b91778b2ed083"},
      {"base and teaching", realtimeInstructions("", true), 5158,
       "7ab043b1b57fa2375e05c11c089c4f6aea3d3afd7e6fc2c33b70ee8873e93c3d"},
      {"base and skills", realtimeInstructions(realtimeSkillsText(skills), false), 4078,
       "f4dfdabad697adee63c45d1c24c6b499281ae8e1c257df501baf785b7715e0e7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text.size(), c.bytes);
    EXPECT_EQ(sha256(c.text), c.digest);
  }
  EXPECT_EQ(realtimeBaseInstructions(), realtimeInstructions("", false));
}

TEST(RealtimeInstructions, SkillListPrintsWhatTheServiceGave) {
  struct Case {
    const char* skills;
    std::string text;
  };
  const std::string heading = "\n\nTasks the user has taught you (use find_skill to get the one to run):\n";
  // An empty list prints no heading at all. A missing field prints as nothing but keeps its
  // punctuation, and the number 3 prints as 3.
  const Case cases[] = {
      {"[]", ""},
      {R"([{"name":"A","when_to_use":"B"}])", heading + "- A (B)"},
      {R"([{"name":"A","when_to_use":"B"},{"name":"X"},{}])", heading + "- A (B)\n- X ()\n-  ()"},
      {R"([{"name":"N","when_to_use":3}])", heading + "- N (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skills);
    EXPECT_EQ(realtimeSkillsText(parseJsonDocument(c.skills).value()), c.text);
  }
  // The skills text brings its own two leading line breaks, so nothing is put between it and the
  // base.
  const std::string composed = realtimeInstructions(heading + "- A (B)", true);
  EXPECT_EQ(composed, realtimeBaseInstructions() + heading + "- A (B)\n\n" + realtimeTeachingInstructions());
}

}  // namespace
}  // namespace orvanel::app
