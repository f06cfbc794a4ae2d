// The sync command's words and its keygen, through the knowledge command line.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/base64.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/commands/sync_grammar.h"
#include "knowledge/sync/sync_crypto.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

TEST(SyncTransferWords, AcceptsTheTransferGrammarAndNamesTheFirstFault) {
  struct Case {
    std::string name;
    Words words;
    bool allowSince;
    // Empty means the words must be accepted; then expected is compared and message is unused. For
    // a refusal it is the other way round.
    std::string code;
    std::string message;
    SyncTransfer expected;
  };
  const std::string noPath = "sync transfer requires an absolute bundle path";
  const std::string badSince = "--since must be a non-negative revision";
  const std::string badLimit = "--limit must be between 1 and 1000";
  // Words are judged from left to right, and a missing key file is noticed only at the end: {"/b",
  // "--since", "seven"} has none, yet reports the revision. Repeating --since, --limit or
  // --key-file keeps the last value, while a second --chunked is refused. The value
  // 9223372036854775808 is one more than a signed 64-bit integer can hold. Relative paths pass
  // here, since the commands themselves insist on absolute ones.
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
    // With allowSince false, as for an import, --since and --chunked are reported as unknown
    // options rather than as misplaced ones.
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
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  // The test does not create the keys folder, so keygen has to make it, and the modes of both
  // folder and file are checked below.
  const std::string key = folder / "keys/sync.key";
  KnowledgeResult<Json> made = OrvanelKnowledgeCLI::outcome({"sync", "keygen", key}, environment,
                                                            folders, testing::machineClock());
  ASSERT_TRUE(made.ok()) << made.error().message;
  // The exact count makes this test fail when a member is added to the result, even one that is
  // not compared below.
  EXPECT_EQ(made.value().size(), 9u);
  EXPECT_EQ(made.value()["operation"], "sync.keygen");
  EXPECT_EQ(made.value()["key"],
            (Json{{"algorithm", "AES-256-GCM"}, {"owner_only", true}, {"path", key}}));
  EXPECT_EQ(made.value()["transport"], "file_only");
  EXPECT_EQ(made.value()["network_enabled"], false);
  EXPECT_EQ(testing::modeOf(key), 0600u);
  EXPECT_EQ(testing::modeOf(folder / "keys"), 0700u);
  // Kept so that the end of the test can show that the refused attempts, the repeated keygen above
  // all, left the key's bytes as they were.
  const std::string text = testing::readFile(key);
  testing::makeFolders(folder / "shared");
  // Set explicitly so that the folder is open to group and others, whatever mode makeFolders gave
  // it.
  std::filesystem::permissions(folder / "shared", std::filesystem::perms(0755));

  struct Case {
    Words words;
    std::string code;
    std::string message;
  };
  // The first case relies on the key made above. With two paths neither may be written, which is
  // why key + ".2" is looked for afterwards. /proc/self is a symbolic link on Linux, and the text
  // is built from ELOOP because the number behind it depends on the platform.
  const Case cases[] = {
      {{"sync", "keygen", key}, "key_exists", "Refusing to overwrite the existing sync key"},
      {{"sync", "keygen", "keys/rel.key"}, "invalid_path", "The sync key path must be absolute"},
      {{"sync", "keygen", key, key + ".2"}, "usage", "sync keygen requires one absolute key path"},
      {{"sync", "keygen"}, "usage", "sync keygen requires one absolute key path"},
      {{"sync", "pull"}, "unknown_sync_command", "Orvanel Sync does not provide 'pull'"},
      {{"sync", "keygen", folder / "shared/sync.key"},
       "store_permissions_unsafe",
       "The sync key folder must be a private owner-owned directory, not a link: " + folder /
           "shared is open to its group or others (mode 0755): make it owner-only (chmod 700)"},
      {{"sync", "keygen", "/proc/self/key"},
       "store_path_unsafe",
       "The sync key path component is unsafe: self (errno " + std::to_string(ELOOP) +
           "): /proc/self is a link: put a real folder in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KnowledgeResult<Json> outcome =
        OrvanelKnowledgeCLI::outcome(c.words, environment, folders, testing::machineClock());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
  }
  EXPECT_EQ(testing::readFile(key), text);
  EXPECT_FALSE(std::filesystem::exists(key + ".2"));
  EXPECT_FALSE(std::filesystem::exists(folder / "shared/sync.key"));
}

// A home with one Claude session whose second record is large enough to be kept as an
// external record, two memory entries and a key.
class SyncExportCommand : public ::testing::Test {
 protected:
  // The order counts for the tests: Alpha is remembered before Beta, and exports are expected to
  // list them that way. The key comes last, in the keys folder, where most bundles are written
  // too. A failed step ends SetUp and the test body is not run.
  void SetUp() override {
    environment_ = testing::isolatedEnvironment(folder_);
    testing::makeFolders(folder_ / "claude/p");
    transcript_ = folder_ / "claude/p/a.jsonl";
    testing::writeFile(
        transcript_,
        testing::jsonLine(testing::claudeRecord("user", "cl-a", "u1", "The zebrafish plan",
                                                "2026-01-01T00:00:00Z")) +
            testing::jsonLine(testing::claudeRecord("user", "cl-a", "u2",
                                                    std::string(140000, 'x'),
                                                    "2026-01-01T00:00:01Z")));
    ASSERT_TRUE(run({"remember", "note", "Alpha", "--body", "one"}).ok());
    ASSERT_TRUE(run({"remember", "decision", "Beta"}).ok());
    key_ = folder_ / "keys/sync.key";
    ASSERT_TRUE(run({"sync", "keygen", key_}).ok());
  }

  // Goes through the same entry point as the command line and carries no state between calls, so
  // whatever one command leaves for the next is on disk under folder_.
  KnowledgeResult<Json> run(const Words& words) {
    return OrvanelKnowledgeCLI::outcome(words, environment_, resolveProgramFolders(Program::kEngine, environment_),
                                        testing::machineClock());
  }

  testing::TempFolder folder_;
  Environment environment_;
  // Kept as a member because a test deletes this transcript to make its session vanish.
  std::string transcript_;
  std::string key_;
};

TEST_F(SyncExportCommand, SealsTheWindowWithPortableRecordsAndEveryMemoryEntry) {
  const std::string bundle = folder_ / "keys/b1.sync";
  KnowledgeResult<Json> exported = run({"sync", "export", bundle, "--key-file", key_});
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  const Json& result = exported.value();
  // Pins the whole result: a new member fails here until this count is changed with it.
  EXPECT_EQ(result.size(), 19u);
  EXPECT_EQ(result["operation"], "sync.export");
  EXPECT_EQ(result["path"], bundle);
  EXPECT_EQ(result["schema"], "orvanel.sync.payload.v1");
  EXPECT_EQ(result["transport"], "file_only");
  EXPECT_EQ(result["network_enabled"], false);
  // Without --since the window starts at 0. The single session accounts for the one change at
  // revision 1, which is therefore both the high watermark and the revision to continue from.
  EXPECT_EQ(result["base_revision"], 0);
  EXPECT_EQ(result["changes"], 1);
  EXPECT_EQ(result["high_watermark"], 1);
  EXPECT_EQ(result["next_revision"], 1);
  // Only the message of 140000 characters is carried outside the session; the short first one
  // stays inline.
  EXPECT_EQ(result["external_records"], 1);
  EXPECT_EQ(result["memory_entries"], 2);
  EXPECT_EQ(result["portable"], true);
  EXPECT_EQ(result["has_more"], false);
  EXPECT_EQ(result["bytes"], std::filesystem::file_size(bundle));
  EXPECT_EQ(testing::modeOf(bundle), 0600u);

  KnowledgeResult<Json> opened = SyncCrypto::open(testing::readFile(bundle), key_);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const Json& payload = opened.value();
  std::vector<std::string> keys;
  for (const auto& [name, value] : payload.items()) keys.push_back(name);
  // The complete list of the payload's members in alphabetical order. Figures such as
  // next_revision and has_more belong to the command's result and are not sealed into the bundle.
  EXPECT_EQ(keys, (std::vector<std::string>{"base_revision", "changes", "created_at",
                                            "external_records", "high_watermark",
                                            "memory_entries", "schema", "source_device_id"}));
  KnowledgeResult<Json> status = run({"sync", "status"});
  ASSERT_TRUE(status.ok());
  // Ties the bundle to this store: a receiver sees the same device id that sync status reports
  // here.
  EXPECT_EQ(payload["source_device_id"], status.value()["state"]["device_id"]);
  ASSERT_EQ(payload["memory_entries"].size(), 2u);
  EXPECT_EQ(payload["memory_entries"][0]["title"], "Alpha");
  EXPECT_EQ(payload["memory_entries"][1]["title"], "Beta");

  ASSERT_EQ(payload["external_records"].size(), 1u);
  // In a single bundle the external records form an object from digest to Base64 bytes, so the key
  // has to be the hash of the decoded value.
  const std::string digest = payload["external_records"].begin().key();
  const std::optional<std::string> record =
      base64Decode(payload["external_records"].begin()->get<std::string>());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(sha256(*record), digest);

  const Json& change = payload["changes"][0];
  EXPECT_EQ(change["operation"], "upsert");
  EXPECT_EQ(change["session_id"], "cl-a");
  // The digest is taken over the session as written to JSON, so whoever opens the bundle can
  // compute it again from the change alone.
  EXPECT_EQ(change["content_digest"], sha256(writeJson(change["session"]).value()));
  ASSERT_TRUE(change.contains("lineage"));
  int references = 0;
  for (const Json& message : change["session"]["messages"]) {
    for (const Json& block : message["blocks"]) {
      // Blocks without a payload, or with one that has no source, are ordinary inline content and
      // are skipped. What remains must be exactly one reference, to the large record.
      const Json* payloadMember = jsonMember(block, "payload");
      const Json* source = payloadMember ? jsonMember(*payloadMember, "source") : nullptr;
      if (source == nullptr) continue;
      ++references;
      EXPECT_FALSE(source->contains("path"));
      // The large record is the second line of the transcript, so this offset cannot be a place in
      // that file: it counts from the start of the record itself.
      EXPECT_EQ((*source)["offset"], 0);
      EXPECT_EQ((*source)["sha256"], digest);
    }
  }
  EXPECT_EQ(references, 1);
  // No path of this machine leaves it.
  EXPECT_EQ(writeJson(payload).value().find(folder_.path()), std::string::npos);

  // A second export seals the same changes under a new nonce.
  const std::string again = folder_ / "keys/b1b.sync";
  ASSERT_TRUE(run({"sync", "export", again, "--key-file", key_}).ok());
  KnowledgeResult<Json> reopened = SyncCrypto::open(testing::readFile(again), key_);
  ASSERT_TRUE(reopened.ok());
  // Only the changes are compared, because the payload also holds created_at, which may differ
  // between two runs.
  EXPECT_EQ(reopened.value()["changes"], payload["changes"]);
  EXPECT_NE(testing::readFile(again), testing::readFile(bundle));
}

TEST_F(SyncExportCommand, CarriesImportedLegacyRowsAsEntriesAfterTheLiveOnes) {
  // Written by hand in canonical form, with sorted keys and no spaces, because the hash below
  // covers this exact text. Any change to its layout changes the entry's id.
  const std::string payloadJson =
      R"({"folder_path":"/w/p","id":42,"last_active":"2024-01-01T00:00:00Z","name":"P",)"
      R"("status":"active"})";
  // Kind, zero byte, payload: the row's key must be the same hash that the exported entry's id is
  // expected to end with.
  const std::string hash = sha256(std::string("project") + std::string(1, '\0') + payloadJson);
  sqlite3* db = nullptr;
  // sqlite3_open creates a file that is missing, so a wrong path would not fail here but at the
  // INSERT, for lack of the table. The commands run in SetUp have already set the database up.
  ASSERT_EQ(sqlite3_open((folder_ / "k/knowledge.sqlite3").c_str(), &db), SQLITE_OK);
  // The eight values go by position and must follow the table's column order. They are spliced in
  // as they are, which works because none of them contains a single quote.
  const std::string insert =
      "INSERT INTO imported_projects VALUES ('" + hash + "','42','P','/w/p','active','" +
      payloadJson + "','2024-01-01T00:00:00Z','" + std::string(64, 'a') + "')";
  EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the export runs, so that the command does not meet a second open connection.
  sqlite3_close(db);

  const std::string bundle = folder_ / "keys/legacy.sync";
  KnowledgeResult<Json> exported = run({"sync", "export", bundle, "--key-file", key_});
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  // The two remembered entries and the legacy row. The row is turned into an entry for the bundle
  // only, and comes after the live ones.
  EXPECT_EQ(exported.value()["memory_entries"], 3);
  KnowledgeResult<Json> opened = SyncCrypto::open(testing::readFile(bundle), key_);
  ASSERT_TRUE(opened.ok());
  const Json& entries = opened.value()["memory_entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["title"], "Alpha");
  EXPECT_EQ(entries[1]["title"], "Beta");
  EXPECT_EQ(entries[2]["id"], "legacy-metadata-" + hash);
  EXPECT_EQ(entries[2]["kind"], "research");
  EXPECT_NE(entries[2]["body"].get<std::string>().find("orvanel.legacy-metadata-record.v1"),
            std::string::npos);
}

TEST_F(SyncExportCommand, WindowsFollowTheChangeLog) {
  // Written after SetUp, and the next command is the export itself. The second session can only
  // show up as has_more if the export reads the transcripts first.
  testing::writeFile(folder_ / "claude/p/b.jsonl",
                     testing::jsonLine(testing::claudeRecord("user", "cl-b", "v1", "Second",
                                                             "2026-01-02T00:00:00Z")));
  const std::string first = folder_ / "keys/first.sync";
  KnowledgeResult<Json> one =
      run({"sync", "export", first, "--key-file", key_, "--limit", "1"});
  ASSERT_TRUE(one.ok()) << one.error().message;
  EXPECT_EQ(one.value()["changes"], 1);
  // The watermark is that of the window, not of the whole log: with a limit of 1 it stops at
  // revision 1 although more is waiting, and that is the value handed to --since next.
  EXPECT_EQ(one.value()["high_watermark"], 1);
  EXPECT_EQ(one.value()["has_more"], true);

  // Both transcripts go, so the next export finds no session to send.
  std::filesystem::remove(transcript_);
  std::filesystem::remove(folder_ / "claude/p/b.jsonl");
  const std::string rest = folder_ / "keys/rest.sync";
  KnowledgeResult<Json> later = run({"sync", "export", rest, "--key-file", key_, "--since", "1"});
  ASSERT_TRUE(later.ok()) << later.error().message;
  EXPECT_EQ(later.value()["base_revision"], 1);
  EXPECT_EQ(later.value()["has_more"], false);
  // The large record belonged to a session that is gone, so nothing refers to it and it is not
  // sent.
  EXPECT_EQ(later.value()["external_records"], 0);
  KnowledgeResult<Json> opened = SyncCrypto::open(testing::readFile(rest), key_);
  ASSERT_TRUE(opened.ok());
  // Every session is gone by now: an upsert whose session no longer exists goes as a delete.
  ASSERT_FALSE(opened.value()["changes"].empty());
  for (const Json& change : opened.value()["changes"]) {
    SCOPED_TRACE(change.dump());
    // --since is exclusive: revision 1 was in the first bundle and must not come again.
    EXPECT_GT(change["revision"].get<std::int64_t>(), 1);
    EXPECT_EQ(change["operation"], "delete");
    EXPECT_FALSE(change.contains("session"));
    EXPECT_FALSE(change.contains("content_digest"));
    // Four members and no more, so a delete cannot carry leftovers of the session such as its
    // lineage.
    EXPECT_EQ(change.size(), 4u);
  }
  EXPECT_EQ(opened.value()["high_watermark"], later.value()["high_watermark"]);

  // Asking from the very top of the log is allowed and gives an empty window with the watermark
  // unchanged, so a caller can keep passing the last watermark back. Only a revision beyond it is
  // refused, as RefusalsWriteNoBundle shows with 99.
  const std::string top = std::to_string(later.value()["high_watermark"].get<std::int64_t>());
  KnowledgeResult<Json> empty =
      run({"sync", "export", folder_ / "keys/empty.sync", "--key-file", key_, "--since", top});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value()["changes"], 0);
  EXPECT_EQ(empty.value()["high_watermark"], later.value()["high_watermark"]);
}

TEST_F(SyncExportCommand, MoreThanAHundredThousandEntriesWriteNothing) {
  std::string log;
  // "mem-", 20 digits and the closing zero byte take 25 of the 32 characters.
  char id[32];
  // 100001 is one entry over the limit that the test's name gives. Padding to 20 digits keeps
  // every id distinct and of equal length.
  for (int i = 0; i < 100001; ++i) {
    std::snprintf(id, sizeof id, "mem-%020d", i);
    log += std::string(R"({"body":"b","createdAt":"2026-01-01T00:00:00Z","id":")") + id +
           R"(","kind":"note","project":"\/p","status":"accepted","title":"t",)"
           R"("updatedAt":"2026-01-01T00:00:00Z"})" "\n";
  }
  // Written straight into the log that the commands use, in its own field names (createdAt,
  // updatedAt), which differ from the created_at and updated_at of exported entries.
  testing::writeFile(folder_ / "k/memory-entries.jsonl", log);
  const std::string bundle = folder_ / "keys/many.sync";
  KnowledgeResult<Json> refused = run({"sync", "export", bundle, "--key-file", key_});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "memory_sync_too_large");
  EXPECT_EQ(refused.error().message, "memory sync contains too many entries");
  EXPECT_FALSE(std::filesystem::exists(bundle));
}

TEST_F(SyncExportCommand, RefusalsWriteNoBundle) {
  // Open to group and others; the export after the loop tries to write into it.
  std::filesystem::create_directory(folder_ / "open");
  ::chmod((folder_ / "open").c_str(), 0755);
  ::chmod(key_.c_str(), 0640);
  // The same path as key_, under a name that fits its present mode of 0640. The file itself is
  // changed back during the loop.
  const std::string groupKey = key_;
  struct Case {
    std::string name;
    Words words;
    std::string code;
    std::string message;
    // The path that must not exist once the command has been refused.
    std::string bundle;
  };
  const std::string bundle = folder_ / "keys/x.sync";
  // The order matters. The first two cases run while the key is still 0640, and the first expects
  // revision_ahead all the same, so the revision has to be checked before the key. An import of an
  // existing folder is read as a carrier, while a path that does not exist counts as a missing
  // bundle, even when its parent folder is missing too.
  const Case cases[] = {
      {"since beyond the log", {"sync", "export", bundle, "--key-file", key_, "--since", "99"},
       "revision_ahead", "The requested sync revision is ahead of the local high watermark",
       bundle},
      {"a key that is not owner-only", {"sync", "export", bundle, "--key-file", groupKey},
       "insecure_key_permissions", "The sync key must be owner-only", bundle},
      {"a relative bundle path", {"sync", "export", "x.sync", "--key-file", key_},
       "invalid_path", "The sync bundle path must be absolute", folder_ / "x.sync"},
      {"a relative carrier path", {"sync", "export", "car", "--key-file", key_, "--chunked"},
       "invalid_path", "Sync carrier path must be absolute", folder_ / "car"},
      {"a folder without a carrier to import", {"sync", "import", folder_ / "keys", "--key-file", key_},
       "invalid_sync_carrier", "A carrier file is unavailable", bundle},
      {"since on import", {"sync", "import", bundle, "--since", "1"}, "unknown_option",
       "Unknown sync option '--since'", bundle},
      {"a bundle to import that is not there", {"sync", "import", bundle, "--key-file", key_},
       "file_not_found", "The sync bundle does not exist or is unsafe", bundle},
      {"a bundle to import below a folder that is not there",
       {"sync", "import", folder_ / "gone/x.sync", "--key-file", key_}, "file_not_found",
       "The sync bundle does not exist or is unsafe", bundle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From this case on the key is owner-only again, so the refusals that follow come from
    // something else. The switch hangs on the name: renaming or moving the case without this line
    // changes the key's mode for the later ones.
    if (c.name == "a relative bundle path") ::chmod(key_.c_str(), 0600);
    KnowledgeResult<Json> refused = run(c.words);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_FALSE(std::filesystem::exists(c.bundle));
  }
  // The key is 0600 by now and the path is absolute, so the folder's mode of 0755 is what remains
  // to be refused.
  KnowledgeResult<Json> shared =
      run({"sync", "export", folder_ / "open/b.sync", "--key-file", key_});
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().code, "store_permissions_unsafe");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "open/b.sync"));
}

}  // namespace
}  // namespace orvanel::knowledge
