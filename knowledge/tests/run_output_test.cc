// The one document a knowledge run prints, and on which stream.
#include "knowledge/cli/run_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace orvanel::knowledge {
namespace {

// A pipe whose read end is drained once the writer is done.
class CapturedStream {
 public:
  CapturedStream() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~CapturedStream() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int writeEnd() const { return fds_[1]; }
  std::string drain() {
    ::close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(RunOutput, ChoosesTheStreamAndTheStatus) {
  struct Case {
    const char* name;
    KnowledgeResult<Json> outcome;
    int status;
    std::string output;
    std::string error;
  };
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
    CapturedStream output, error;
    EXPECT_EQ(writeRunOutput(c.outcome, output.writeEnd(), error.writeEnd()), c.status);
    EXPECT_EQ(output.drain(), c.output);
    EXPECT_EQ(error.drain(), c.error);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
