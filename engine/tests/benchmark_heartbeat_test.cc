#include "engine/front/benchmark_heartbeat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

class BenchmarkHeartbeat : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  test_support::TempDirectory folder_{"orvanel-heartbeat-", "/tmp"};
  std::string root_ = folder_.path();
};

TEST_F(BenchmarkHeartbeat, ReadsWallTimeOnlyFromSmallRegularJsonObjects) {
  const std::string exact = "{\"wall_ns\":7}" + std::string(512 - 13, ' ');
  ASSERT_EQ(exact.size(), 512u);
  ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    Json wallNs;  // null: none
  };
  const Case cases[] = {
      {"number", write("number", R"({"wall_ns":1700000000000000000})"), 1700000000000000000},
      {"text kept as text", write("text", R"({"wall_ns":"12"})"), "12"},
      {"any type passes", write("object", R"({"wall_ns":{"a":1}})"), Json{{"a", 1}}},
      {"512 bytes", write("exact", exact), 7},
      {"513 bytes", write("long", exact + " "), nullptr},
      {"array", write("array", "[1]"), nullptr},
      {"object without wall_ns", write("other", R"({"wall":1})"), nullptr},
      {"not JSON", write("broken", "{"), nullptr},
      {"missing", root_ + "/missing", nullptr},
      {"folder", root_, nullptr},
      {"FIFO without a writer", root_ + "/fifo", nullptr},
      {"endless device", "/dev/zero", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Json> wallNs = readHeartbeatWallTime(c.path);
    if (c.wallNs.is_null()) {
      EXPECT_FALSE(wallNs.has_value());
    } else {
      ASSERT_TRUE(wallNs.has_value());
      EXPECT_EQ(*wallNs, c.wallNs);
    }
  }
}

TEST_F(BenchmarkHeartbeat, RequiredWheneverTheVariableIsPresent) {
  const std::string file = write("beat", R"({"wall_ns":5})");
  struct Case {
    Environment environment;
    Json expected;
  };
  const Case cases[] = {
      {{}, Json{{"op", "type"}}},
      {{{"ORVANEL_BENCHMARK_HEARTBEAT_PATH", ""}},
       Json{{"op", "type"}, {"benchmark_heartbeat_required", true}}},
      {{{"ORVANEL_BENCHMARK_HEARTBEAT_PATH", file}},
       Json{{"op", "type"}, {"benchmark_heartbeat_required", true}, {"benchmark_heartbeat_wall_ns", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    Json request{{"op", "type"}};
    addBenchmarkHeartbeat(request, c.environment);
    EXPECT_EQ(request, c.expected);
  }
}

}  // namespace
}  // namespace orvanel::engine
