#include "engine/front/result_envelope.h"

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

TEST(ResultEnvelopeDeathTest, PrintJsonOfANonFiniteNumberEndsWithStatusOne) {
  EXPECT_EXIT(printJSON(Json{{"x", std::numeric_limits<double>::infinity()}}),
              ::testing::ExitedWithCode(1), "json_error: ");
}

}  // namespace
}  // namespace orvanel::engine
