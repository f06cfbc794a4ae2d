// Imports into the memory log: staging synced and archive entries as a compacted log, the
// plan that installs, finishes or undoes it, and the integrity records recovery compares.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include "base/sha256.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/memory/memory_log_integrity.h"
#include "knowledge/tests/memory_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::expectError;
using testing::MemoryStoreTest;
using testing::TempFolder;

// Drives imports into a local memory log through their whole course and checks the files, the lock
// and the counts after each step. Peer entries, built here with snake_case keys, go to
// stageImport, which returns a plan holding the log's lock beside a staged file. commit installs
// that file and keeps a prior log as a backup; finish or rollback then ends the plan and frees the
// lock. Archive entries go through importArchiveEntries, which does all this in one call. The
// fixture supplies the home folder, the log helpers and the lock check.
Json synced(const std::string& id, const std::string& updatedAt, const std::string& body = "b") {
  return Json{{"id", id},     {"kind", "note"},        {"project", "/p"},
              {"title", "t"}, {"body", body},          {"status", "accepted"},
              {"created_at", "2020-01-01T00:00:00Z"},   {"updated_at", updatedAt}};
}

// The created time is the fixed text "c", so two candidates made from the same arguments are equal
// in every field. The archive cases need that, because a difference in one field makes a collision
// instead of a skip.
MemoryEntry candidate(const std::string& id, const std::string& updatedAt,
                      const std::string& body = "b") {
  return MemoryEntry{id, "research", "/p", "t", body, "accepted", "c", updatedAt};
}

// A staged plan holds the log's lock, so these tests end one plan with finish or rollback before
// they stage the next on the same store.
class MemoryImportTest : public MemoryStoreTest {
 protected:
  // Stages `entries` from device "dev" and returns the plan (nullptr on failure).
  std::unique_ptr<MemoryImportPlan> stage(const std::vector<Json>& entries,
                                          DirectorySyncOverride hook = nullptr) {
    // The empty receiver means that this store is given no device name of its own. Tests about
    // entries coming back to their maker call stageImport directly with a SyncReceiver.
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
        memory_.stageImport(entries, "dev", {}, std::move(hook));
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and nullptr is returned. Callers have to check for it before they use the plan.
    EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().message);
    return plan.ok() ? std::move(plan).value() : nullptr;
  }

  std::string stagedNameOf(const MemoryImportPlan& plan) const {
    // Keeps what follows the last slash, since the journal record names files without their
    // folder. A path with no slash comes back whole, because npos + 1 is 0.
    return plan.stagedURL().substr(plan.stagedURL().find_last_of('/') + 1);
  }
  std::string backupNameOf(const MemoryImportPlan& plan) const {
    return plan.backupURL().substr(plan.backupURL().find_last_of('/') + 1);
  }

  LocalMemoryStore memory_ = store();
};

// --- integrity ---------------------------------------------------------------------------

TEST_F(MemoryImportTest, IntegrityMeasuresOnlyPrivateRegularFilesWithinTheLimit) {
  // Ten bytes, so that a limit of 10 is met exactly and a limit of 9 is one byte short.
  writeLog("0123456789");
  const std::string digest = sha256("0123456789");
  KnowledgeResult<std::optional<MemoryLogIntegrity>> exact =
      MemoryLogIntegrity::digestIfPresent(log(), 10);
  ASSERT_TRUE(exact.ok() && exact.value());
  EXPECT_EQ(*exact.value(), (MemoryLogIntegrity{10, digest}));
  EXPECT_EQ(MemoryLogIntegrity::digest(std::string_view("0123456789")), *exact.value());
  expectError(MemoryLogIntegrity::digestIfPresent(log(), 9).error(), "sync_recovery_failed",
              "Sync memory state is unsafe");
  // An absent file is a success without a value, not an error, so a caller can tell "no log" from
  // "a log that could not be measured".
  EXPECT_FALSE(MemoryLogIntegrity::digestIfPresent(home_ + "/none", 10).value().has_value());
  EXPECT_EQ(MemoryLogIntegrity::digest(std::string_view()),
            (MemoryLogIntegrity{0, sha256("")}));

  // This form looks the name up inside an already open folder. It has to give the same length and
  // digest as the form that takes a path.
  UniqueFd folder(::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(*MemoryLogIntegrity::digest("memory-entries.jsonl", folder.get(), 10).value(),
            *exact.value());
  EXPECT_FALSE(MemoryLogIntegrity::digest("absent", folder.get(), 10).value().has_value());
  ::symlink(log().c_str(), (home_ + "/link").c_str());
  // A symbolic link is refused even though it points to the valid log. The two forms report it
  // differently: sync_recovery_failed through the folder, memory_read_failed through the path.
  expectError(MemoryLogIntegrity::digest("link", folder.get(), 10).error(), "sync_recovery_failed",
              "Could not open sync memory state");
  expectError(MemoryLogIntegrity::digestIfPresent(home_ + "/link", 10).error(),
              "memory_read_failed", "could not open the local memory log");
  ::chmod(log().c_str(), 0644);
  // The content and limit are the ones that passed above; mode 0644 alone, which lets other users
  // read the file, makes it refused.
  expectError(MemoryLogIntegrity::digestIfPresent(log(), 10).error(), "sync_recovery_failed",
              "Sync memory state is unsafe");
}

// --- staging a sync import --------------------------------------------------------------------

TEST_F(MemoryImportTest, SyncedEntriesMergeByTheirUpdateTime) {
  // The identity hashes the device, a zero byte and the id. The zero byte marks where the device
  // ends: without it "dev" with "e1" and "de" with "ve1" would both hash "deve1" and share an
  // identity.
  const std::string identity = LocalMemoryStore::syncIdentity("dev", "e1");
  EXPECT_EQ(identity, "sync-" + sha256(std::string("dev") + '\0' + "e1"));
  {
    std::unique_ptr<MemoryImportPlan> plan = stage({synced("e1", "2026-01-01T00:00:05Z", "first")});
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->imported(), 1);
    ASSERT_TRUE(plan->commit().ok());
    ASSERT_TRUE(plan->finish().ok());
  }
  // Two bodies of an edit in the same second as "first": one loses the tie, one wins it.
  const auto atFive = [&](const std::string& body) {
    // This has to equal, field by field, what synced("e1", ...) becomes in the log, with the id
    // replaced by the identity. The tie digests and the log lines compared below are taken from
    // the whole entry.
    return MemoryEntry{identity, "note", "/p", "t", body, "accepted", "2020-01-01T00:00:00Z",
                       "2026-01-01T00:00:05Z"};
  };
  std::string loses, wins;
  // Which body wins a tie depends on digests, so it is found by trial: other-0, other-1 and so on,
  // until one body has fallen on each side of "first".
  for (int i = 0; loses.empty() || wins.empty(); ++i) {
    const std::string body = "other-" + std::to_string(i);
    // Picks the slot this body belongs to; the lower digest loses. A slot already filled keeps its
    // first body.
    std::string& slot = LocalMemoryStore::tieDigest(atFive(body)) <
                                LocalMemoryStore::tieDigest(atFive("first"))
                            ? loses
                            : wins;
    if (slot.empty()) slot = body;
  }
  struct Case {
    std::string name, updatedAt, body;
    std::int64_t imported;
    std::string bodyAfter;
    std::vector<std::string> superseded;  // bodies of the held versions a tie replaced
  };
  // The rows run in order on one log, and each starts from the bodyAfter of the row before. After
  // the third row the held body is the winner of the tie, which is why "first" is now refused at
  // the same second. Moving a row changes what the following ones should expect.
  const std::vector<Case> cases = {
      {"an equal time whose version loses the tie is ignored", "2026-01-01T00:00:05Z", loses, 0,
       "first", {}},
      {"the same version again changes nothing", "2026-01-01T00:00:05Z", "first", 0, "first", {}},
      {"an equal time whose version wins the tie replaces, the held one kept",
       "2026-01-01T00:00:05Z", wins, 1, wins, {"first"}},
      {"the loser of the tie coming back is ignored", "2026-01-01T00:00:05Z", "first", 0, wins,
       {}},
      {"an earlier time is ignored", "2026-01-01T00:00:04Z", "older", 0, wins, {}},
      {"a later time replaces", "2026-01-01T00:00:06Z", "newer", 1, "newer", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MemoryImportPlan> plan = stage({synced("e1", c.updatedAt, c.body)});
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->imported(), c.imported);
    std::vector<std::string> superseded;
    for (const MemoryEntry& version : plan->supersededByTies()) superseded.push_back(version.body);
    // Only versions replaced in a tie are reported. The last row also replaces the held version,
    // but by a later time, and expects an empty list.
    EXPECT_EQ(superseded, c.superseded);
    ASSERT_TRUE(plan->commit().ok());
    ASSERT_TRUE(plan->finish().ok());
    EXPECT_EQ(memory_.read(identity).value().body, c.bodyAfter);
    // A version a tie replaced stays in the log as the version before its winner.
    for (const std::string& body : c.superseded) {
      // Looks for the two records on neighbouring lines, the replaced version directly before its
      // winner. An import compacts the log, so this shows that compaction spares the loser of a
      // tie.
      EXPECT_NE(logBytes().find(atFive(body).logRecord() + "\n" + atFive(c.bodyAfter).logRecord()),
                std::string::npos);
    }
  }
  // Within one import, entries of one identity merge in input order.
  std::unique_ptr<MemoryImportPlan> plan =
      stage({synced("e2", "2026-01-01T00:00:01Z", "a"), synced("e2", "2026-01-01T00:00:03Z", "b"),
             synced("e2", "2026-01-01T00:00:02Z", "c")});
  ASSERT_NE(plan, nullptr);
  // Counts the entries that took effect, not those sent. "a" at second 1 is added, "b" at second 3
  // replaces it, and "c" at second 2 is older than "b" and ignored, which makes 2.
  EXPECT_EQ(plan->imported(), 2);
  ASSERT_TRUE(plan->commit().ok());
  ASSERT_TRUE(plan->finish().ok());
  EXPECT_EQ(memory_.read(LocalMemoryStore::syncIdentity("dev", "e2")).value().body, "b");
}

// One entry made on the first device and held by every device; in each of ten rounds every
// device edits it in the same second, then they sync. After each round all hold the same
// version, however the versions travel, and each edit that lost is reported by an import on
// the device that made it.
TEST_F(MemoryImportTest, EditsOfOneEntryInOneSecondConvergeOnEveryDevice) {
  struct Topology {
    std::string name;
    int devices;
    bool ring;  // each device imports only from the one before it, so versions are relayed
  };
  const std::vector<Topology> topologies = {
      {"two devices importing each other", 2, false},
      {"three devices each importing both others", 3, false},
      {"three devices in a ring", 3, true},
  };
  for (const Topology& topology : topologies) {
    SCOPED_TRACE(topology.name);
    const int count = topology.devices;
    TempFolder homes;
    std::vector<std::string> names;
    std::vector<LocalMemoryStore> stores;
    // Each device gets a home folder of its own, while all stores are built with the fixture's
    // clock_, so that edits made in one round carry the same second.
    for (int device = 0; device < count; ++device) {
      names.push_back("device-" + std::to_string(device));
      stores.emplace_back(homes / names.back(), kMaximumMemoryLogBytes, kMaximumMemoryRecordBytes,
                          clock_);
    }
    std::vector<std::vector<MemoryEntry>> superseded(count);
    // An ASSERT in this lambda returns from the lambda alone: a failed import is recorded and the
    // remaining imports still run. The snapshot is taken at the moment of the call, so versions
    // the sender received earlier in the same pass travel on with it.
    const auto importInto = [&](int to, int from) {
      KnowledgeResult<std::vector<Json>> sent = stores[from].snapshot();
      ASSERT_TRUE(sent.ok());
      // The receiver's own name lets the store recognise an entry it made when a peer sends it
      // back. That entry is then merged into the one held instead of being filed as a second one.
      KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
          stores[to].stageImport(sent.value(), names[from], SyncReceiver{names[to], {}});
      ASSERT_TRUE(plan.ok()) << plan.error().message;
      for (const MemoryEntry& version : plan.value()->supersededByTies()) {
        superseded[to].push_back(version);
      }
      ASSERT_TRUE(plan.value()->commit().ok());
      ASSERT_TRUE(plan.value()->finish().ok());
    };
    const auto syncAll = [&] {
      if (topology.ring) {
        // One pass is not enough in a ring. With three devices, device 0 imports from 2 before 2
        // has heard from 1. By the end of the first pass device 2 has met all three edits, and the
        // first import of the second pass brings device 0 what it lacked.
        for (int pass = 0; pass < 2; ++pass) {
          // Adding count before the remainder keeps the value from going negative: for device 0 of
          // 3 the sender is (0 + 3 - 1) % 3 = 2.
          for (int device = 0; device < count; ++device) importInto(device, (device + count - 1) % count);
        }
        return;
      }
      for (int to = 0; to < count; ++to) {
        for (int from = 0; from < count; ++from) {
          if (from != to) importInto(to, from);
        }
      }
    };
    setClock(0);
    // The entry is made on the first device alone. The sync that follows spreads it, so all later
    // edits concern one shared entry and not several that look alike.
    ASSERT_TRUE(stores[0].remember("work", "item", "start", "/p").ok());
    syncAll();
    std::vector<std::string> ids;
    for (int device = 0; device < count; ++device) {
      const std::vector<MemoryEntry> held = stores[device].entries().value();
      ASSERT_EQ(held.size(), 1u);
      // The id is looked up per device because it can differ: the maker holds the entry under its
      // own id, the others under an identity built from the maker's name.
      ids.push_back(held.front().id);
    }
    for (int round = 1; round <= 10; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Moving the clock on makes this round's edits later than the last winner, so they all beat
      // it by time. Ties arise only among the edits of one round.
      setClock(round);
      std::vector<std::string> edits;
      for (int device = 0; device < count; ++device) {
        KnowledgeResult<MemoryEntry> edited = stores[device].update(
            ids[device], "edit " + std::to_string(round) + " on " + names[device], std::nullopt);
        ASSERT_TRUE(edited.ok());
        edits.push_back(edited.value().body);
      }
      // Drops what earlier rounds and the first sync reported, so that the check below sees this
      // round's imports alone.
      for (std::vector<MemoryEntry>& reported : superseded) reported.clear();
      syncAll();
      const std::string winner = stores[0].read(ids[0]).value().body;
      // All devices agreeing is not sufficient, since they could agree on last round's text. The
      // shared version must be one of the edits just made.
      EXPECT_NE(std::find(edits.begin(), edits.end(), winner), edits.end());
      for (int device = 0; device < count; ++device) {
        SCOPED_TRACE(names[device]);
        EXPECT_EQ(stores[device].entries().value().size(), 1u);
        EXPECT_EQ(stores[device].read(ids[device]).value().body, winner);
        // The device whose edit won has lost nothing, so no report is expected from it.
        if (edits[device] == winner) continue;
        const bool reported =
            std::any_of(superseded[device].begin(), superseded[device].end(),
                        [&](const MemoryEntry& version) { return version.body == edits[device]; });
        EXPECT_TRUE(reported) << "the losing edit of " << names[device] << " went unreported";
      }
    }
  }
}

TEST_F(MemoryImportTest, AnEntryUnderItsShortIdMovesToItsSyncIdentity) {
  // The short id joins the device and the entry id in plain text instead of hashing them. Apart
  // from that id, this entry equals what synced("e1", ...) brings, so it can move to the hashed
  // identity without loss.
  const MemoryEntry same{"sync-dev-e1", "note", "/p", "t", "b", "accepted",
                         "2020-01-01T00:00:00Z", "2026-01-01T00:00:05Z"};
  MemoryEntry different = same;
  different.id = "sync-dev-e2";
  // Same time as the incoming e2 but another body, so the entry under the short id is not merely a
  // copy of it.
  different.body = "changed";
  writeLog(same.logRecord() + "\n" + different.logRecord() + "\n");
  std::unique_ptr<MemoryImportPlan> plan =
      stage({synced("e1", "2026-01-01T00:00:05Z"), synced("e2", "2026-01-01T00:00:05Z")});
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->commit().ok());
  ASSERT_TRUE(plan->finish().ok());
  std::set<std::string> ids;
  const std::vector<MemoryEntry> entries = memory_.entries().value();
  for (const MemoryEntry& entry : entries) ids.insert(entry.id);
  // e1 is left under its hashed identity alone. The short entry of e2 stays beside the new one,
  // because dropping it would lose the body "changed".
  EXPECT_EQ(ids, (std::set<std::string>{LocalMemoryStore::syncIdentity("dev", "e1"),
                                        LocalMemoryStore::syncIdentity("dev", "e2"),
                                        "sync-dev-e2"}));
}

TEST_F(MemoryImportTest, AnEntryAlreadyHeldIsMergedIntoItNeverAddedBesideIt) {
  // This device ("here") holds an entry it made, one relayed from a third device under the
  // identity it has everywhere, and one that an earlier import filed under the identity the
  // relaying peer ("dev") gave it; it exports one record kept outside its log.
  const std::string relayed = LocalMemoryStore::syncIdentity("third", "t1");
  const std::string refiled = LocalMemoryStore::syncIdentity("third", "t2");
  // The identity is applied twice: the peer "dev" treated an id that was already a sync identity
  // as its own and hashed it again. An incoming refiled entry must find this one and not be added
  // next to it.
  const std::string refiledHere = LocalMemoryStore::syncIdentity("dev", refiled);
  const std::string unseen = LocalMemoryStore::syncIdentity("third", "t3");
  // The name under which other devices know "mem-own". The rows that send it expect the change to
  // land on "mem-own", with no entry under this identity.
  const std::string mine = LocalMemoryStore::syncIdentity("here", "mem-own");
  const std::string held = "2026-01-01T00:00:05Z";
  const std::set<std::string> heldIDs = {"mem-own", relayed, refiledHere};
  struct Case {
    std::string name;
    Json incoming;
    std::int64_t imported;
    std::string id, body;  // the entry to look at afterwards, and its body
    std::set<std::string> ids;
  };
  // Each row names the full set of ids expected afterwards, so an entry filed a second time fails
  // the row even when the body is right. The relayed row at the held time carries another body and
  // is therefore a tie, whose outcome can change with the texts used. The rows for the record kept
  // beside the log have a later time than anything held, yet import nothing.
  const std::vector<Case> cases = {
      {"its own entry back at the version it holds", synced(mine, held), 0, "mem-own", "own",
       heldIDs},
      {"its own entry back at an older version", synced(mine, "2026-01-01T00:00:04Z", "older"), 0,
       "mem-own", "own", heldIDs},
      {"its own entry back, edited later on the peer",
       synced(mine, "2026-01-01T00:00:06Z", "edited"), 1, "mem-own", "edited", heldIDs},
      {"a relayed entry at the version it holds", synced(relayed, held, "other"), 0, relayed,
       "relayed", heldIDs},
      {"a relayed entry, edited later", synced(relayed, "2026-01-01T00:00:06Z", "edited"), 1,
       relayed, "edited", heldIDs},
      {"a relayed entry held under the peer's identity, edited later",
       synced(refiled, "2026-01-01T00:00:06Z", "edited"), 1, refiledHere, "edited", heldIDs},
      {"a relayed entry not held yet keeps its identity", synced(unseen, held, "new"), 1, unseen,
       "new", {"mem-own", relayed, refiledHere, unseen}},
      {"a record kept beside the log, back under its own id",
       synced("legacy-metadata-h", "2026-01-01T00:00:06Z"), 0, "mem-own", "own", heldIDs},
      {"a record kept beside the log, back as a peer named it",
       synced(LocalMemoryStore::syncIdentity("here", "legacy-metadata-h"), "2026-01-01T00:00:06Z"),
       0, "mem-own", "own", heldIDs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is written afresh for each row, so these rows do not depend on their order, unlike
    // those of the update-time test.
    writeLog(record("mem-own", held, "own") + record(relayed, held, "relayed") +
             record(refiledHere, held, "refiled"));
    // The receiver gives this device's name and the ids of records it exports from outside the
    // log. Such a record is turned away under its plain id and under the identity "here" gives it.
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
        memory_.stageImport({c.incoming}, "dev", SyncReceiver{"here", {"legacy-metadata-h"}});
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan.value()->imported(), c.imported);
    ASSERT_TRUE(plan.value()->commit().ok());
    ASSERT_TRUE(plan.value()->finish().ok());
    std::set<std::string> ids;
    const std::vector<MemoryEntry> entries = memory_.entries().value();
    for (const MemoryEntry& entry : entries) ids.insert(entry.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(memory_.read(c.id).value().body, c.body);
  }
}

TEST_F(MemoryImportTest, MalformedSyncsAreRefusedWholeAndReleaseTheLock) {
  // One byte for the letter and two for the combining accent. Repeated 200 times it is 600 bytes
  // and 400 code points, yet passes as 200 characters, so the id limit counts neither bytes nor
  // code points.
  const std::string decomposed = "e\u0301";  // one character of three bytes
  auto with = [](const std::string& key, Json value) {
    // The rows built on the time "u" that are accepted show that staging does not demand a date in
    // that field.
    Json entry = synced("e", "u");
    entry[key] = std::move(value);
    return entry;
  };
  auto repeated = [](const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  Json withoutKind = synced("e", "u");
  withoutKind.erase("kind");
  struct Case {
    std::string name, device;
    std::vector<Json> entries;
    std::string code, message;  // "" when accepted
  };
  // Most limits come as a pair, the largest accepted size and one more. The row with an empty
  // device id has no entries, so the device is checked even when there is nothing to import. The
  // missing kind comes after a valid entry, to show that one bad entry refuses the whole list.
  std::vector<Case> cases = {
      {"a device id of 256 bytes", std::string(256, 'd'), {synced("e", "u")}, "", ""},
      {"a device id of 257 bytes", std::string(257, 'd'), {synced("e", "u")}, "invalid_memory_sync",
       "memory sync source device is invalid"},
      {"an empty device id", "", {}, "invalid_memory_sync", "memory sync source device is invalid"},
      {"an id of 200 characters", "dev", {with("id", repeated(decomposed, 200))}, "", ""},
      {"an id of 201 characters", "dev", {with("id", repeated(decomposed, 201))},
       "invalid_memory_sync", "memory sync entry is malformed"},
      {"a status of 64 characters", "dev", {with("status", std::string(64, 's'))}, "", ""},
      {"a status of 65 characters", "dev", {with("status", std::string(65, 's'))},
       "invalid_memory_sync", "memory sync entry is malformed"},
      {"a capitalised kind", "dev", {with("kind", "Note")}, "invalid_memory_sync",
       "memory sync entry is malformed"},
      {"a title of 65537 bytes", "dev", {with("title", std::string(65537, 't'))},
       "invalid_memory_sync", "memory sync entry is malformed"},
      {"a missing kind", "dev", {synced("ok", "u"), withoutKind}, "invalid_memory_sync",
       "memory sync entry is malformed"},
      {"a number for a body", "dev", {with("body", 5)}, "invalid_memory_sync",
       "memory sync entry is malformed"},
      {"an entry that is not an object", "dev", {Json::array()}, "invalid_memory_sync",
       "memory sync entry is malformed"},
  };
  // Moved in, not copied from a list: the hundred thousand entries are made once.
  cases.push_back({"too many entries", "dev", std::vector<Json>(100001, synced("e", "u")),
                   "memory_sync_too_large", "memory sync contains too many entries"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan = memory_.stageImport(c.entries, c.device);
    if (c.code.empty()) {
      ASSERT_TRUE(plan.ok()) << plan.error().message;
      // An accepted import holds the lock and has a staged file, so it is undone here. The checks
      // below then hold for accepted and refused rows alike.
      ASSERT_TRUE(plan.value()->rollback().ok());
    } else {
      ASSERT_FALSE(plan.ok());
      expectError(plan.error(), c.code, c.message);
    }
    EXPECT_TRUE(lockIsFree());
    EXPECT_FALSE(exists(log()));
  }
}

TEST_F(MemoryImportTest, TheStagedLogIsTheCompactedSetInUpdateOrder) {
  // Entries without times sort first; equal times order by id; superseded lines go.
  writeLog(record("local-b", "2026-01-01T00:00:02Z", "old") + record("local-a", "2026-01-01T00:00:02Z") +
           record("local-b", "2026-01-01T00:00:03Z", "new"));
  Json timeless = synced("e", "u");
  // Absent times are not malformed, unlike an absent kind. They are stored as empty strings, which
  // sort before any date.
  timeless.erase("created_at");
  timeless.erase("updated_at");
  std::unique_ptr<MemoryImportPlan> plan = stage({timeless});
  ASSERT_NE(plan, nullptr);
  const std::string staged = testing::readFile(plan->stagedURL());
  EXPECT_EQ(plan->newIntegrity(), MemoryLogIntegrity::digest(std::string_view(staged)));
  std::vector<std::string> ids;
  // Walks the staged file record by record. It relies on a newline after each record, the last one
  // included: start then reaches the size of the file and the loop ends.
  for (std::size_t start = 0; start < staged.size();) {
    const std::size_t end = staged.find('\n', start);
    std::optional<MemoryEntry> entry = MemoryEntry::fromLogRecord(staged.substr(start, end - start));
    ASSERT_TRUE(entry);
    ids.push_back(entry->id);
    if (entry->id == "local-b") {
      EXPECT_EQ(entry->body, "new");
    }
    if (ids.size() == 1) {
      EXPECT_EQ(entry->createdAt, "");
      EXPECT_EQ(entry->updatedAt, "");
    }
    start = end + 1;
  }
  // The order follows the update times: the empty one, then second 2 for local-a, then second 3
  // for the newer local-b. By their place in the log before the import, local-b would have come
  // ahead of local-a.
  EXPECT_EQ(ids, (std::vector<std::string>{LocalMemoryStore::syncIdentity("dev", "e"), "local-a",
                                           "local-b"}));
  // The staged file becomes the live log by a rename and keeps its mode, and the integrity check
  // refuses a log that others may read.
  EXPECT_EQ(testing::modeOf(plan->stagedURL()), 0600u);

  // The same import again adds nothing; an empty one still installs the compacted log.
  ASSERT_TRUE(plan->commit().ok());
  ASSERT_TRUE(plan->finish().ok());
  std::unique_ptr<MemoryImportPlan> again = stage({timeless});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->imported(), 0);
  ASSERT_TRUE(again->commit().ok());
  ASSERT_TRUE(again->finish().ok());
  // Byte equality shows that compacting an already compacted log changes nothing, even though the
  // second plan was committed in full.
  EXPECT_EQ(logBytes(), staged);
  std::unique_ptr<MemoryImportPlan> empty = stage({});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->imported(), 0);
  EXPECT_EQ(testing::readFile(empty->stagedURL()), staged);
  ASSERT_TRUE(empty->rollback().ok());
}

TEST_F(MemoryImportTest, AMergedSetOverTheLogLimitStagesNothing) {
  const std::string one = synced("x", "u").dump();  // any single record
  LocalMemoryStore probe = store();
  std::unique_ptr<MemoryImportPlan> measured;
  {
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
        probe.stageImport({synced("e1", "u"), synced("e2", "u")}, "dev");
    ASSERT_TRUE(plan.ok());
    measured = std::move(plan).value();
  }
  // Staging under the default limits measures how many bytes the merged log takes. That size is
  // then used as a limit, where it must fit, and less one byte, where it must not, so no byte
  // count is written by hand.
  const std::int64_t size = measured->newIntegrity().length;
  // The lock has to be free and the folder without a staged file before the small stores try the
  // same import.
  ASSERT_TRUE(measured->rollback().ok());
  for (const std::int64_t limit : {size, size - 1}) {
    SCOPED_TRACE(limit);
    LocalMemoryStore small = store(limit);
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan =
        small.stageImport({synced("e1", "u"), synced("e2", "u")}, "dev");
    if (limit == size) {
      ASSERT_TRUE(plan.ok());
      ASSERT_TRUE(plan.value()->rollback().ok());
    } else {
      ASSERT_FALSE(plan.ok());
      expectError(plan.error(), "memory_log_too_large", "local memory log exceeds its safety limit");
    }
    EXPECT_TRUE(lockIsFree());
    // The lock file alone remains in both cases: the rollback took the staged file away, and the
    // refusal left none behind.
    EXPECT_EQ(homeNames(), (std::vector<std::string>{"memory-entries.lock"}));
  }
}

// --- the plan's lifecycle ---------------------------------------------------------------------

TEST_F(MemoryImportTest, EachStateOfAPlanFinishesOrRollsBack) {
  const std::string prior = record("local", "2026-01-01T00:00:01Z");
  struct Case {
    std::string name;
    bool priorLog;
    bool commit;
    bool finish;  // else rollback
    std::string liveAfter;  // "prior", "new" or "none"
  };
  // Finishing a plan that was never committed installs nothing: the prior log stays, as after a
  // rollback. Without a prior log, rolling back a commit has to remove the new log, since there is
  // no backup to return to.
  const std::vector<Case> cases = {
      {"staged, then rolled back", true, false, false, "prior"},
      {"staged, then finished", true, false, true, "prior"},
      {"committed, then finished", true, true, true, "new"},
      {"committed, then rolled back", true, true, false, "prior"},
      {"committed without a prior log, then finished", false, true, true, "new"},
      {"committed without a prior log, then rolled back", false, true, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the lock and the log of the row before, together with their folder. In rows without
    // a prior log nothing here puts the folder back before stage, so staging has to cope with its
    // absence.
    std::filesystem::remove_all(home_);
    if (c.priorLog) writeLog(prior);
    std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
    ASSERT_NE(plan, nullptr);
    const std::string newContent = testing::readFile(plan->stagedURL());
    EXPECT_FALSE(lockIsFree());
    if (c.commit) {
      // commit returns the number of entries imported, here the single one staged. The repeated
      // call below must return it again, although the staged file has already moved away.
      ASSERT_EQ(plan->commit().value(), 1);
      EXPECT_EQ(logBytes(), newContent);
      EXPECT_EQ(exists(plan->backupURL()), c.priorLog);
      EXPECT_FALSE(exists(plan->stagedURL()));
      // A second commit changes nothing.
      ASSERT_EQ(plan->commit().value(), 1);
      EXPECT_EQ(logBytes(), newContent);
    }
    ASSERT_TRUE((c.finish ? plan->finish() : plan->rollback()).ok());
    EXPECT_TRUE(plan->finalized());
    EXPECT_TRUE(lockIsFree());
    if (c.liveAfter == "none") {
      EXPECT_FALSE(exists(log()));
    } else {
      EXPECT_EQ(logBytes(), c.liveAfter == "new" ? newContent : prior);
    }
    // One name is the lock file, two are the lock and the log. This shows that no staged or backup
    // file outlives the plan, whichever way it ended.
    EXPECT_EQ(homeNames().size(), c.liveAfter == "none" ? 1u : 2u);
    // Ending again does nothing.
    EXPECT_TRUE(plan->rollback().ok());
    // Both endings are tried after the plan has ended. A rollback that still acted after finish
    // would bring back the prior log or remove the new one.
    EXPECT_TRUE(plan->finish().ok());
    if (c.liveAfter != "none") {
      EXPECT_EQ(logBytes(), c.liveAfter == "new" ? newContent : prior);
    }
  }
}

TEST_F(MemoryImportTest, TheJournalRecordDescribesThePlan) {
  const std::string prior = record("local", "2026-01-01T00:00:01Z");
  writeLog(prior);
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
  ASSERT_NE(plan, nullptr);
  const std::string staged = testing::readFile(plan->stagedURL());
  // The lengths and digests of both logs let recovery tell from the bytes which of the two is in
  // place. The names carry no folder, and both describe files beside the log.
  const Json expected = {{"log_name", "memory-entries.jsonl"},
                         {"staged_name", stagedNameOf(*plan)},
                         {"backup_name", backupNameOf(*plan)},
                         {"log_existed", true},
                         {"new_length", staged.size()},
                         {"new_sha256", sha256(staged)},
                         {"old_length", prior.size()},
                         {"old_sha256", sha256(prior)}};
  EXPECT_EQ(plan->journalRecord(), expected);
  // The middle part is upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits. The leading
  // dot and the ending set these files apart from the log, so a change to the name pattern has to
  // be made here too.
  EXPECT_TRUE(std::regex_match(stagedNameOf(*plan),
                               std::regex(R"(\.memory-entries\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.staged)")));
  EXPECT_TRUE(std::regex_match(backupNameOf(*plan),
                               std::regex(R"(\.memory-entries\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.backup)")));
  ASSERT_TRUE(plan->rollback().ok());

  std::filesystem::remove(log());
  std::unique_ptr<MemoryImportPlan> fresh = stage({synced("e", "u")});
  ASSERT_NE(fresh, nullptr);
  const Json record = fresh->journalRecord();
  // With no prior log the record keeps all eight members. The old length and digest are present as
  // null, not left out, so a reader finds the same shape in both cases.
  EXPECT_EQ(record.size(), 8u);
  EXPECT_EQ(record["log_existed"], false);
  EXPECT_TRUE(record["old_length"].is_null());
  EXPECT_TRUE(record["old_sha256"].is_null());
  ASSERT_TRUE(fresh->commit().ok());
  EXPECT_FALSE(exists(fresh->backupURL()));
  ASSERT_TRUE(fresh->finish().ok());
}

TEST_F(MemoryImportTest, TheOverrideReplacesOnlyTheFirstDirectorySync) {
  int calls = 0;
  // Stands in for the folder sync that follows the renames and makes it fail once. commit then
  // reports the error although the new log is already in place.
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")}, [&]() -> KnowledgeStatus {
    ++calls;
    return KnowledgeError{"memory_sync_failed", "could not persist the memory directory"};
  });
  ASSERT_NE(plan, nullptr);
  KnowledgeResult<std::int64_t> committed = plan->commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error().code, "memory_sync_failed");
  EXPECT_TRUE(plan->committed());  // the renames stand
  // finish succeeds because the override was used up by commit. Had it been called again, it would
  // have failed here too and the count below would be 2.
  ASSERT_TRUE(plan->finish().ok());
  EXPECT_EQ(calls, 1);
}

TEST_F(MemoryImportTest, SettingAsideLeavesEveryFileToRecovery) {
  writeLog(record("local", "u"));
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->commit().ok());
  // Taken after the commit, so the list includes the backup as well as the log and the lock.
  const std::vector<std::string> names = homeNames();
  plan->setAside();
  EXPECT_TRUE(lockIsFree());
  // Destroying a plan that was set aside must not tidy up. The names have to match the list from
  // before, since recovery needs the backup to choose between the two logs.
  plan.reset();
  EXPECT_EQ(homeNames(), names);
}

TEST_F(MemoryImportTest, ARollbackNeverRemovesALogItDidNotWrite) {
  // The installed log gained an entry after the import (another writer, after a crash of
  // the importer): it is kept, and the discarded plan still lets the lock go.
  writeLog(record("local", "u"));
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->commit().ok());
  // The live log is now longer than the one the plan installed, so it no longer matches the plan's
  // newIntegrity. Putting the backup over it would lose the entry "later".
  const std::string grown = logBytes() + record("later", "u");
  testing::writeFile(log(), grown);
  KnowledgeStatus rolledBack = plan->rollback();
  ASSERT_FALSE(rolledBack.ok());
  expectError(rolledBack.error(), "memory_rollback_failed", "could not restore the prior memory log");
  // A failed rollback leaves the plan open and the backup in its place, so nothing needed for a
  // repair is gone. Destroying the plan below is what frees the lock.
  EXPECT_FALSE(plan->finalized());
  EXPECT_EQ(logBytes(), grown);
  EXPECT_TRUE(exists(plan->backupURL()));
  plan.reset();
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ(logBytes(), grown);
}

TEST_F(MemoryImportTest, ARollbackWithoutItsBackupKeepsTheInstalledLog) {
  writeLog(record("local", "u"));
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->commit().ok());
  const std::string installed = logBytes();
  // With the backup gone there is nothing to restore. Removing the installed log as well would
  // leave no log at all, so the rollback has to fail and keep it.
  std::filesystem::remove(plan->backupURL());
  expectError(plan->rollback().error(), "memory_rollback_failed",
              "could not restore the prior memory log");
  EXPECT_EQ(logBytes(), installed);
  // The failed rollback does not let other writers in: the lock stays taken until the plan itself
  // is destroyed.
  EXPECT_FALSE(lockIsFree());
  plan.reset();
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ(logBytes(), installed);
}

TEST_F(MemoryImportTest, ACommitThatCannotInstallPutsThePriorLogBack) {
  const std::string prior = record("local", "u");
  writeLog(prior);
  std::unique_ptr<MemoryImportPlan> plan = stage({synced("e", "u")});
  ASSERT_NE(plan, nullptr);
  // Takes the file away between staging and commit, so that the install step fails after the prior
  // log may already have been moved to its backup name.
  std::filesystem::remove(plan->stagedURL());
  KnowledgeResult<std::int64_t> committed = plan->commit();
  ASSERT_FALSE(committed.ok());
  expectError(committed.error(), "memory_commit_failed", "could not install the staged memory log");
  // False because the prior log is back under its own name. The rollback below therefore has no
  // backup to look for and succeeds.
  EXPECT_FALSE(plan->backupCreated());
  EXPECT_EQ(logBytes(), prior);
  ASSERT_TRUE(plan->rollback().ok());
  EXPECT_EQ(logBytes(), prior);
  EXPECT_TRUE(lockIsFree());
}

TEST_F(MemoryImportTest, ImportsWaitWhileASyncImportAwaitsRecovery) {
  writeLog(record("local", "u"));
  ::mkdir((home_ + "/.sync-import-journal.json").c_str(), 0700);
  // The journal made above is an empty folder, so its presence under that name is enough to block
  // both kinds of import, without a readable record in it.
  expectError(memory_.stageImport({synced("e", "u")}, "dev").error(), "sync_import_busy",
              "Another sync import requires recovery");
  expectError(memory_.importArchiveEntries({candidate("archive-document-1", "u")}).error(),
              "sync_import_busy", "Another sync import requires recovery");
  EXPECT_TRUE(lockIsFree());
  // The log, the lock file and the journal: the refused imports left no staged file.
  EXPECT_EQ(homeNames().size(), 3u);
}

// --- archive candidates -----------------------------------------------------------------------

TEST_F(MemoryImportTest, ArchiveCandidatesAreAddedSkippedOrRefused) {
  const MemoryEntry present = candidate("archive-document-1", "2026-01-01T00:00:01Z");
  writeLog(present.logRecord() + "\n");
  const std::string before = logBytes();

  // Only a copy of what is there: skipped, and the log is not rewritten.
  KnowledgeResult<ArchiveMemoryImportResult> skipped = memory_.importArchiveEntries({present});
  ASSERT_TRUE(skipped.ok());
  EXPECT_TRUE(skipped.value().importedIDs.empty());
  EXPECT_EQ(skipped.value().skippedIDs, std::vector<std::string>{present.id});
  // The log is compared as bytes, and a skipped import must leave it exactly as it was.
  EXPECT_EQ(logBytes(), before);

  MemoryEntry changed = present;
  changed.title = "other";
  struct Case {
    std::string name;
    std::vector<MemoryEntry> candidates;
  };
  // In the first row archive-document-2 is new and could be added, but the collision beside it
  // refuses the whole call. In the second the two candidates clash with each other and not with
  // the log.
  for (const Case& c : std::vector<Case>{
           {"one field differs from the log", {candidate("archive-document-2", "v"), changed}},
           {"two candidates of one id differ",
            {candidate("archive-summary-1", "v", "x"), candidate("archive-summary-1", "v", "y")}}}) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<ArchiveMemoryImportResult> refused = memory_.importArchiveEntries(c.candidates);
    ASSERT_FALSE(refused.ok());
    expectError(refused.error(), "archive_identity_collision",
                "archive record identity conflicts with local memory");
    EXPECT_EQ(logBytes(), before);
    EXPECT_TRUE(lockIsFree());
  }

  KnowledgeResult<ArchiveMemoryImportResult> added = memory_.importArchiveEntries(
      {candidate("archive-summary-2", "2026-01-01T00:00:03Z"), present,
       candidate("archive-summary-1", "2026-01-01T00:00:02Z"),
       candidate("archive-summary-1", "2026-01-01T00:00:02Z")});
  ASSERT_TRUE(added.ok()) << added.error().message;
  // The ids do not come back in the order given: archive-summary-2 was first among the candidates
  // and is last here.
  EXPECT_EQ(added.value().importedIDs,
            (std::vector<std::string>{"archive-summary-1", "archive-summary-2"}));
  // archive-summary-1 was sent twice with equal content, so its first copy is imported and its
  // second skipped. One id can thus appear in both lists.
  EXPECT_EQ(added.value().skippedIDs,
            (std::vector<std::string>{"archive-document-1", "archive-summary-1"}));
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ(homeNames(), (std::vector<std::string>{"memory-entries.jsonl", "memory-entries.lock"}));
  // One entry was in the log already and two were added; the repeated candidate adds none.
  EXPECT_EQ(memory_.entries().value().size(), 3u);
}

}  // namespace
}  // namespace orvanel::knowledge
