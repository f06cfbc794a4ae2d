#include "engine/protocol/result_envelope.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

TEST(ResultEnvelope, OkReplacesOkAndProtocolAndKeepsThePayload) {
  const Json result = ok(Json{{"ok", false}, {"n", 1}, {"protocol", "x"}});
  EXPECT_EQ(writeJson(result).value(), R"({"n":1,"ok":true,"protocol":"orvanel.local.v1"})");
}

TEST(ResultEnvelope, FailureHoldsExactlyOkProtocolAndError) {
  EXPECT_EQ(writeJson(failure("bad_thing", "it broke")).value(),
            R"({"error":{"code":"bad_thing","message":"it broke"},"ok":false,"protocol":"orvanel.local.v1"})");
}

TEST(ResultEnvelope, OnlyBooleanTrueCountsAsOk) {
  EXPECT_TRUE(isOk(Json{{"ok", true}}));
  EXPECT_FALSE(isOk(Json{{"ok", 1}}));
  EXPECT_FALSE(isOk(Json{{"ok", "true"}}));
  EXPECT_FALSE(isOk(Json::object()));
  EXPECT_FALSE(isOk(Json::array()));
}

TEST(ResultEnvelope, JsonOutcomeOfANonFiniteNumberIsAnErrorWithStatusOne) {
  const CommandOutcome outcome = jsonOutcome(Json{{"x", std::numeric_limits<double>::infinity()}}, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_TRUE(outcome.standardError.starts_with("json_error: ")) << outcome.standardError;
  EXPECT_TRUE(outcome.standardError.ends_with("\n"));
}

TEST(ResultEnvelope, JsonOutcomeIsCompactSortedJsonAndALineFeed) {
  const CommandOutcome outcome = jsonOutcome(Json{{"b", 1}, {"a", "x/y"}}, 3);
  EXPECT_EQ(outcome.standardOutput, "{\"a\":\"x\\/y\",\"b\":1}\n");
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_EQ(outcome.status, 3);
}

}  // namespace
}  // namespace orvanel::engine
