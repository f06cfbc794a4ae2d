// The one document a knowledge run prints, and on which stream.
#include "knowledge/cli/run_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanel::knowledge {
namespace {

// Status and stream go together: a result gives status 0 and text on standard output only, a
// failure gives status 2 and text on standard error only. The texts are compared byte for byte, so
// sorted keys (b, a comes out as a, b), the escaped slash and the last newline all count.
TEST(RunOutput, ChoosesTheStreamAndTheStatus) {
  struct Case {
    const char* name;
    KnowledgeResult<Json> outcome;
    int status;
    std::string output;
    std::string error;
  };
  // The NaN case starts as a successful result, yet NaN has no JSON form, so rendering itself must
  // turn it into a knowledge_failed document.
  const Case cases[] = {
      {"result", Json{{"b", {{"y", 1}, {"x", "/p"}}}, {"a", Json::array({true})}}, 0,
       "{\n  \"a\" : [\n    true\n  ],\n  \"b\" : {\n    \"x\" : \"\\/p\",\n    \"y\" : 1\n  "
       "}\n}\n",
       ""},
      {"error", KnowledgeError{"usage", "bad"}, 2, "",
       "{\n  \"error\" : {\n    \"code\" : \"usage\",\n    \"message\" : \"bad\"\n  },\n"
       "  \"ok\" : false,\n  \"protocol\" : \"orvanel.knowledge.v1\",\n  \"remote\" : false\n}\n"},
      {"unwritable result", Json{{"n", std::numeric_limits<double>::quiet_NaN()}}, 2, "",
       "{\n  \"error\" : {\n    \"code\" : \"knowledge_failed\",\n    \"message\" : \"The result "
       "could "
       "not be written as JSON: invalid number value (non-finite) in JSON write\"\n  },\n"
       "  \"ok\" : false,\n  \"protocol\" : \"orvanel.knowledge.v1\",\n  \"remote\" : false\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutput output = renderRunOutput(c.outcome);
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.standardOutput, c.output);
    EXPECT_EQ(output.standardError, c.error);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
