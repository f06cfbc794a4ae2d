#include "engine/local_tools/usage_namespace.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/sha256.h"
#include "base/testing/temp_directory.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/tests/standing_clock.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

class UsageNamespace : public ::testing::Test {
 protected:
  LocalToolsContext context() const {
    LocalToolsContext c(kClock);
    c.workingDirectory = folder_.path();
    c.environment = {{"HOME", folder_.path("home")},
                     {"ORVANEL_CODEX_SESSIONS_ROOT", folder_.path("codex/sessions")},
                     {"ORVANEL_USAGE_CACHE", folder_.path("u/c.json")},
                     {"ORVANEL_KNOWLEDGE_HOME", folder_.path("k")}};
    c.folders = resolveProgramFolders(Program::kEngine, c.environment);
    return c;
  }
  // A database of the two columns the indexed usage reads.
  std::string makeDatabase(const std::string& relative) const {
    const std::string path = folder_.path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE sessions(provider TEXT NOT NULL);"
                           "INSERT INTO sessions VALUES('codex'),('claude'),('codex'),('codex');"
                           "CREATE TABLE messages(model TEXT NOT NULL DEFAULT '');"
                           "INSERT INTO messages VALUES(''),('gpt-5.6-sol'),(''),('');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return path;
  }
  std::vector<std::string> namesIn(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirectory folder_;
};

TEST_F(UsageNamespace, RefusesWordsThatAreNoCommand) {
  for (const Words& arguments : {Words{}, Words{"weekly", "totals"}, Words{"--offline", "totals"},
                                 Words{"--table", "totals"}, Words{"Totals"}}) {
    SCOPED_TRACE(arguments.empty() ? "" : arguments[0]);
    const ToolResult<Json> answer = usage(arguments, context());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "source_owned_command_unimplemented");
    EXPECT_EQ(answer.error().message,
              "Orvanel usage supports totals, rate-limits, daily, hourly, monthly, sessions, models, "
              "health, and version");
  }
}

TEST_F(UsageNamespace, CountsIndexedSessionsAndModelsReadOnly) {
  const ToolResult<Json> missing = usage({"sessions", "--json"}, context());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value()["indexed"], false);
  EXPECT_EQ(missing.value()["rows"], Json::array());
  EXPECT_EQ(missing.value()["database"], folder_.path("k/knowledge.sqlite3"));
  EXPECT_EQ(missing.value()["cost"]["supported"], false);
  EXPECT_EQ(missing.value()["protocol"], "orvanel.local-tools.v1");
  EXPECT_FALSE(std::filesystem::exists(folder_.path("k")));

  const std::string database = makeDatabase("k/knowledge.sqlite3");
  const std::string before = sha256(test_support::readFile(database));
  const Json sessions = usage({"sessions"}, context()).value();
  EXPECT_EQ(sessions["indexed"], true);
  EXPECT_EQ(sessions["rows"], Json::parse(R"([{"provider":"codex","count":3},{"provider":"claude","count":1}])"));
  const Json models = usage({"models"}, context()).value();
  EXPECT_EQ(models["rows"], Json::parse(R"([{"model":"unknown","count":3},{"model":"gpt-5.6-sol","count":1}])"));
  EXPECT_EQ(sha256(test_support::readFile(database)), before);
  EXPECT_EQ(namesIn("k"), std::vector<std::string>{"knowledge.sqlite3"});
}

TEST_F(UsageNamespace, ResolvesARelativeKnowledgeHomeAndRefusesWhatIsNoDatabase) {
  makeDatabase("rel/knowledge.sqlite3");
  LocalToolsContext relative = context();
  relative.environment["ORVANEL_KNOWLEDGE_HOME"] = "rel/./";
  EXPECT_EQ(indexedUsage("sessions", relative).value()["database"], folder_.path("rel/knowledge.sqlite3"));
  EXPECT_EQ(indexedUsage("sessions", relative).value()["indexed"], true);

  folder_.write("text/knowledge.sqlite3", "plain text, no database here\n");
  LocalToolsContext text = context();
  text.environment["ORVANEL_KNOWLEDGE_HOME"] = folder_.path("text");
  const ToolResult<Json> notDatabase = indexedUsage("sessions", text);
  ASSERT_FALSE(notDatabase);
  EXPECT_EQ(notDatabase.error().code, "usage_query_failed");

  std::filesystem::create_directories(folder_.path("fifo"));
  ASSERT_EQ(::mkfifo(folder_.path("fifo/knowledge.sqlite3").c_str(), 0600), 0);
  LocalToolsContext fifo = context();
  fifo.environment["ORVANEL_KNOWLEDGE_HOME"] = folder_.path("fifo");
  const ToolResult<Json> unavailable = indexedUsage("sessions", fifo);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().code, "usage_database_unavailable");
  EXPECT_EQ(unavailable.error().message, "could not open the Orvanel knowledge database read-only");
}

TEST_F(UsageNamespace, ReadsAStoreTheKnowledgeCommandsMadeAsIndexedAndEmpty) {
  Environment environment = context().environment;
  const knowledge::RunOutput doctor =
      knowledge::OrvanelKnowledgeCLI::run({"doctor"}, environment, context().folders, kClock);
  ASSERT_EQ(doctor.status, 0) << doctor.standardError;
  const Json sessions = usage({"sessions"}, context()).value();
  EXPECT_EQ(sessions["indexed"], true);
  EXPECT_EQ(sessions["rows"], Json::array());
  // What SQLite may leave beside a write-ahead-log store is the user's own and private.
  for (const std::string& name : namesIn("k")) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder_.path("k/" + name).c_str(), &info), 0);
    if (S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 077, 0u) << name;
    }
  }
}

TEST_F(UsageNamespace, PricesOfflineCarryTheEnvelope) {
  const Json prices = usage({"prices", "--offline"}, context()).value();
  EXPECT_EQ(prices["protocol"], "orvanel.local-tools.v1");
  EXPECT_EQ(prices["source_owned"], true);
  EXPECT_EQ(prices["remote"], false);
  EXPECT_EQ(prices["pricing"]["status"], "offline: prices unavailable");
  EXPECT_EQ(prices["rows"], Json::array());
  LocalToolsContext environmentOffline = context();
  environmentOffline.environment["ORVANEL_USAGE_OFFLINE"] = "1";
  EXPECT_TRUE(pricingSourceFor({"prices"}, environmentOffline).offline);
  for (const char* value : {"true", "yes", "0", ""}) {
    environmentOffline.environment["ORVANEL_USAGE_OFFLINE"] = value;
    EXPECT_FALSE(pricingSourceFor({"prices"}, environmentOffline).offline) << value;
  }
}

TEST_F(UsageNamespace, TakesTheTestPricingAddressOnlyInTestMode) {
  struct Case {
    const char* mode;
    const char* address;
    std::string expected;
  };
  const std::string build(kPricingPageAddress);
  const Case cases[] = {
      {"1", "https://127.0.0.1:4443/api/docs/pricing.md", "https://127.0.0.1:4443/api/docs/pricing.md"},
      {nullptr, "https://127.0.0.1:4443/api/docs/pricing.md", build},
      {"true", "https://127.0.0.1:4443/api/docs/pricing.md", build},
      {"1", "https://example.com/api/docs/pricing.md", build},
      {"1", "http://127.0.0.1:4443/api/docs/pricing.md", build},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    LocalToolsContext test = context();
    if (c.mode != nullptr) test.environment["ORVANEL_TEST_MODE"] = c.mode;
    test.environment["ORVANEL_TEST_PRICING_URL"] = c.address;
    EXPECT_EQ(pricingSourceFor({"totals"}, test).address, c.expected);
  }
}

TEST(UsageTableChoice, PrintsTheTableOnlyForTableOperationsWithoutJson) {
  struct Case {
    Words arguments;
    bool terminal;
    bool table;
  };
  const Case cases[] = {
      {{"totals"}, true, true},           {{"totals"}, false, false},
      {{"totals", "--json"}, true, false}, {{"totals", "--table"}, false, true},
      {{"totals", "--json", "--table"}, false, false},
      {{"health", "--table"}, false, false}, {{"rate-limits"}, true, false},
      {{"prices", "--table"}, false, true}, {{"sessions"}, true, true},
      {{"--table", "totals"}, false, false}, {{}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(OrvanelLocalTools::printsUsageTable("usage", c.arguments, c.terminal), c.table);
  }
  EXPECT_FALSE(OrvanelLocalTools::printsUsageTable("code", {"totals", "--table"}, true));
}

}  // namespace
}  // namespace orvanel::engine
