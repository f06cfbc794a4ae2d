// Helpers of the transcript tests: records as JSON lines, a knowledge runtime over a temp
// folder whose provider roots all lie inside it, and the fixture generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/json_writer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/tests/machine_clock.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge::testing {

// The compact JSON of a record followed by a newline.
inline std::string jsonLine(const Json& record) { return writeJson(record).value() + "\n"; }

inline Json claudeRecord(const std::string& type, const std::string& session,
                         const std::string& uuid, const Json& content,
                         const std::string& timestamp = "") {
  Json record{{"type", type},
              {"sessionId", session},
              {"uuid", uuid},
              {"message", {{"role", type}, {"content", content}}}};
  if (!timestamp.empty()) record["timestamp"] = timestamp;
  return record;
}

// An environment whose knowledge home and five provider roots lie in `folder`.
inline Environment isolatedEnvironment(const TempFolder& folder) {
  return {{"HOME", folder / "home"},
          {"ORVANEL_KNOWLEDGE_HOME", folder / "k"},
          {"ORVANEL_CODEX_SESSIONS_ROOT", folder / "codex"},
          {"ORVANEL_CLAUDE_PROJECTS_ROOT", folder / "claude"},
          {"ORVANEL_GROK_SESSIONS_ROOT", folder / "grok"},
          {"ORVANEL_OPENCODE_DATABASE", folder / "oc/opencode.db"},
          {"ORVANEL_ANTIGRAVITY_BRAIN_ROOT", folder / "ag"}};
}

// `clock` must outlive the runtime.
inline std::unique_ptr<KnowledgeRuntime> startRuntime(Environment environment,
                                                      const TempFolder& folder,
                                                      const Clock& clock = machineClock()) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      KnowledgeConfiguration::fromEnvironment(
          environment, resolveProgramFolders(Program::kEngine, environment, folder / "home"));
  EXPECT_TRUE(configuration.ok());
  if (!configuration) return nullptr;
  KnowledgeResult<std::unique_ptr<KnowledgeRuntime>> runtime =
      KnowledgeRuntime::create(configuration.value(), clock);
  EXPECT_TRUE(runtime.ok()) << (runtime.ok() ? "" : runtime.error().message);
  return runtime.ok() ? std::move(runtime).value() : nullptr;
}

// Runs the fixture generator: `transcript_fixtures.py MODE ROOT ARGS`.
inline void generateFixtures(const std::string& mode, const std::string& root,
                             const std::string& arguments = "") {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "ORVANEL_SOURCE_DIR is not set";
  const std::string command = "python3 '" + std::string(source) +
                              "/tests/fixtures/transcript_fixtures.py' " + mode + " '" + root +
                              "' " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline void makeFolders(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
}

}  // namespace orvanel::knowledge::testing
