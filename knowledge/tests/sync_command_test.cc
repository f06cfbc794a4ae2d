// The sync command's words and its keygen, through the knowledge command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/commands/sync_grammar.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

TEST(SyncTransferWords, AcceptsTheTransferGrammarAndNamesTheFirstFault) {
  struct Case {
    std::string name;
    Words words;
    bool allowSince;
    std::string code;
    std::string message;
    SyncTransfer expected;
  };
  const std::string noPath = "sync transfer requires an absolute bundle path";
  const std::string badSince = "--since must be a non-negative revision";
  const std::string badLimit = "--limit must be between 1 and 1000";
  const Case cases[] = {
      {"defaults", {"/b", "--key-file", "/k"}, true, "", "", {"/b", "/k", 0, 100, false}},
      {"every export option",
       {"/b", "--since", "5", "--limit", "1000", "--chunked", "--key-file", "/k"},
       true, "", "", {"/b", "/k", 5, 1000, true}},
      {"later values replace earlier ones",
       {"/b", "--since", "0", "--key-file", "/a", "--since", "7", "--key-file", "/k", "--limit",
        "3", "--limit", "+1"},
       true, "", "", {"/b", "/k", 7, 1, false}},
      {"paths are taken as typed", {"rel", "--key-file", "k"}, false, "", "",
       {"rel", "k", 0, 100, false}},
      {"no words", {}, true, "usage", noPath, {}},
      {"an option first", {"--key-file", "/k"}, true, "usage", noPath, {}},
      {"a dash first", {"-", "--key-file", "/k"}, false, "usage", noPath, {}},
      {"key file without a value", {"/b", "--key-file"}, true, "usage",
       "--key-file requires an absolute path", {}},
      {"no key file", {"/b", "--chunked"}, true, "usage", "sync transfer requires --key-file", {}},
      {"an empty key file", {"/b", "--key-file", ""}, false, "usage",
       "sync transfer requires --key-file", {}},
      {"since -1", {"/b", "--since", "-1", "--key-file", "/k"}, true, "invalid_revision",
       badSince, {}},
      {"since a word", {"/b", "--since", "seven"}, true, "invalid_revision", badSince, {}},
      {"since 1.0", {"/b", "--since", "1.0"}, true, "invalid_revision", badSince, {}},
      {"since 1e0", {"/b", "--since", "1e0"}, true, "invalid_revision", badSince, {}},
      {"since 2^63", {"/b", "--since", "9223372036854775808"}, true, "invalid_revision", badSince,
       {}},
      {"since empty", {"/b", "--since", ""}, true, "invalid_revision", badSince, {}},
      {"since without a value", {"/b", "--key-file", "/k", "--since"}, true, "invalid_revision",
       badSince, {}},
      {"limit 0", {"/b", "--limit", "0"}, true, "invalid_limit", badLimit, {}},
      {"limit 1001", {"/b", "--limit", "1001"}, true, "invalid_limit", badLimit, {}},
      {"limit without a value", {"/b", "--limit"}, true, "invalid_limit", badLimit, {}},
      {"chunked twice", {"/b", "--chunked", "--chunked", "--key-file", "/k"}, true,
       "duplicate_option", "--chunked was supplied more than once", {}},
      {"since on import", {"/b", "--key-file", "/k", "--since", "1"}, false, "unknown_option",
       "Unknown sync option '--since'", {}},
      {"chunked on import", {"/b", "--chunked"}, false, "unknown_option",
       "Unknown sync option '--chunked'", {}},
      {"a second path", {"/b", "/c", "--key-file", "/k"}, true, "unknown_option",
       "Unknown sync option '/c'", {}},
      {"a joined option", {"/b", "--key-file=/k"}, true, "unknown_option",
       "Unknown sync option '--key-file=/k'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<SyncTransfer> parsed = parseSyncTransfer(c.words, c.allowSince);
    if (c.code.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().message;
      EXPECT_EQ(parsed.value().bundlePath, c.expected.bundlePath);
      EXPECT_EQ(parsed.value().keyPath, c.expected.keyPath);
      EXPECT_EQ(parsed.value().since, c.expected.since);
      EXPECT_EQ(parsed.value().limit, c.expected.limit);
      EXPECT_EQ(parsed.value().chunked, c.expected.chunked);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().code, c.code);
      EXPECT_EQ(parsed.error().message, c.message);
    }
  }
}

TEST(SyncKeygenCommand, WritesOneOwnerOnlyKeyAndRefusesEverythingElse) {
  testing::TempFolder folder;
  const Environment environment = testing::isolatedEnvironment(folder);
  const std::string key = folder / "keys/sync.key";
  KnowledgeResult<Json> made = OrvanelKnowledgeCLI::outcome({"sync", "keygen", key}, environment);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made.value().size(), 9u);
  EXPECT_EQ(made.value()["operation"], "sync.keygen");
  EXPECT_EQ(made.value()["key"],
            (Json{{"algorithm", "AES-256-GCM"}, {"owner_only", true}, {"path", key}}));
  EXPECT_EQ(made.value()["transport"], "file_only");
  EXPECT_EQ(made.value()["network_enabled"], false);
  EXPECT_EQ(testing::modeOf(key), 0600u);
  EXPECT_EQ(testing::modeOf(folder / "keys"), 0700u);
  const std::string text = testing::readFile(key);

  struct Case {
    Words words;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {{"sync", "keygen", key}, "key_exists", "Refusing to overwrite the existing sync key"},
      {{"sync", "keygen", "keys/rel.key"}, "invalid_path", "The sync key path must be absolute"},
      {{"sync", "keygen", key, key + ".2"}, "usage", "sync keygen requires one absolute key path"},
      {{"sync", "keygen"}, "usage", "sync keygen requires one absolute key path"},
      {{"sync", "pull"}, "unknown_sync_command", "Orvanel Sync does not provide 'pull'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KnowledgeResult<Json> outcome = OrvanelKnowledgeCLI::outcome(c.words, environment);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
  }
  EXPECT_EQ(testing::readFile(key), text);
  EXPECT_FALSE(std::filesystem::exists(key + ".2"));
}

}  // namespace
}  // namespace orvanel::knowledge
