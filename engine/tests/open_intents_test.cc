#include "engine/audit/open_intents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::engine {
namespace {

// Every record written, as "phase operation" or "seal operation error".
struct Records {
  OpenIntents::RecordWriter write(std::string line, bool stored = true) {
    return [this, line, stored] {
      lines.push_back(line);
      return stored;
    };
  }
  OpenIntents::ResultWriter seal() {
    return [this](const Json& request, bool audited, const Json& response) {
      lines.push_back("seal " + request["op"].get<std::string>() + (audited ? "" : " unaudited") +
                      " " + response["code"].get<std::string>());
      return true;
    };
  }
  std::vector<std::string> lines;
};

TEST(OpenIntents, TheSealWritesTheResultOfEveryOpenRequestInnermostFirst) {
  OpenIntents intents;
  Records records;
  ASSERT_TRUE(intents.open(Json{{"op", "input_plan"}}, true, records.write("intent input_plan")));
  ASSERT_TRUE(
      intents.open(Json{{"op", "focus_input"}}, false, records.write("intent focus_input")));
  ASSERT_TRUE(intents.open(Json{{"op", "type"}}, true, records.write("intent type")));
  EXPECT_TRUE(intents.close(records.write("result type")));
  EXPECT_EQ(intents.size(), 2u);

  EXPECT_TRUE(intents.seal(Json{{"code", "service_stopped"}}, records.seal()));
  EXPECT_EQ(intents.size(), 0u);
  // What the engine's thread tries afterwards writes nothing: its results were written by the
  // seal, and no new intent may go without a result.
  EXPECT_TRUE(intents.close(records.write("result focus_input")));
  EXPECT_FALSE(intents.open(Json{{"op", "key"}}, true, records.write("intent key")));
  EXPECT_TRUE(intents.seal(Json{{"code", "service_stopped"}}, records.seal()));

  EXPECT_EQ(records.lines, (std::vector<std::string>{
                               "intent input_plan", "intent focus_input", "intent type",
                               "result type", "seal focus_input unaudited service_stopped",
                               "seal input_plan service_stopped"}));
}

TEST(OpenIntents, AnIntentThatIsNotStoredLeavesNothingOpen) {
  OpenIntents intents;
  Records records;
  EXPECT_FALSE(intents.open(Json{{"op", "type"}}, true, records.write("intent type", false)));
  EXPECT_EQ(intents.size(), 0u);
  EXPECT_TRUE(intents.seal(Json{{"code", "service_stopped"}}, records.seal()));
  EXPECT_EQ(records.lines, std::vector<std::string>{"intent type"});
}

}  // namespace
}  // namespace orvanel::engine
