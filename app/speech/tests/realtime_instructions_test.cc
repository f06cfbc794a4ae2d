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
  const Case cases[] = {
      {"base", realtimeInstructions("", false), 3990,
       "4385a6abffe58dae4f954103e6e26de872123023afb0f5d98924054699306ab7"},
      {"teaching block", realtimeTeachingInstructions(), 1164,
       "9640c14edafa245b7522223cc11d63d160e2e641c980a6a0dd8b91778b2ed083"},
      {"base and teaching", realtimeInstructions("", true), 5156,
       "d87b509c1168c1dd9fb69738868636a6f75d4d7a6e8cc28c4b4e7d0a39c1e50e"},
      {"base and skills", realtimeInstructions(realtimeSkillsText(skills), false), 4076,
       "0409f5663aa3bf7c37ae268722d411b01f83e686d427225657aca9c26fba2b91"},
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
  const std::string composed = realtimeInstructions(heading + "- A (B)", true);
  EXPECT_EQ(composed, realtimeBaseInstructions() + heading + "- A (B)\n\n" + realtimeTeachingInstructions());
}

}  // namespace
}  // namespace orvanel::app
