// Imports into the memory log: entries synced from another device and archive candidates
// are merged into the current entries under the exclusive lock, and the merged set is
// written as a complete, compacted log beside the live one for a MemoryImportPlan to
// install.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/random_uuid.h"
#include "base/sha256.h"
#include "base/unicode_text.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/memory/memory_text_order.h"
#include "knowledge/model/shared_errors.h"

namespace orvanel::knowledge {
namespace {

constexpr std::size_t kMaximumImportedEntries = 100000;
constexpr std::int64_t kMaximumSyncIDCharacters = 200;
constexpr std::int64_t kMaximumSyncStatusCharacters = 64;
constexpr std::size_t kMaximumSyncDeviceBytes = 256;
constexpr std::size_t kMaximumSyncFieldBytes = 65536;

KnowledgeError malformedSyncEntry() {
  return {codes::kInvalidMemorySync, "memory sync entry is malformed"};
}

bool atMostCharacters(const std::string& text, std::int64_t count) {
  return graphemePrefixLength(text, count) == text.size();
}

bool sameContent(const MemoryEntry& a, const MemoryEntry& b, bool compareIDs) {
  return (!compareIDs || memoryTextEqual(a.id, b.id)) && memoryTextEqual(a.kind, b.kind) &&
         memoryTextEqual(a.project, b.project) && memoryTextEqual(a.title, b.title) &&
         memoryTextEqual(a.body, b.body) && memoryTextEqual(a.status, b.status) &&
         memoryTextEqual(a.createdAt, b.createdAt) && memoryTextEqual(a.updatedAt, b.updatedAt);
}

// The synced entry as a candidate stored under `identity`; nothing when it breaks a rule.
std::optional<MemoryEntry> syncCandidate(const Json& synced, std::string identity,
                                         std::int64_t maximumRecordBytes) {
  if (!synced.is_object()) return std::nullopt;
  auto text = [&](std::string_view key) -> const std::string* {
    const Json* value = jsonMember(synced, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* id = text("id");
  if (id == nullptr || !atMostCharacters(*id, kMaximumSyncIDCharacters)) return std::nullopt;
  const std::string* kind = text("kind");
  if (kind == nullptr ||
      (*kind != "note" && *kind != "decision" && *kind != "research" && *kind != "work")) {
    return std::nullopt;
  }
  const std::string* project = text("project");
  if (project == nullptr || project->size() > kMaximumSyncFieldBytes) return std::nullopt;
  const std::string* title = text("title");
  if (title == nullptr || title->size() > kMaximumSyncFieldBytes) return std::nullopt;
  const std::string* body = text("body");
  if (body == nullptr || static_cast<std::int64_t>(body->size()) > maximumRecordBytes) {
    return std::nullopt;
  }
  const std::string* status = text("status");
  if (status == nullptr || !atMostCharacters(*status, kMaximumSyncStatusCharacters)) {
    return std::nullopt;
  }
  const std::string* created = text("created_at");
  const std::string* updated = text("updated_at");
  return MemoryEntry{std::move(identity), *kind,   *project,
                     *title,              *body,   *status,
                     created ? *created : "", updated ? *updated : ""};
}

// Whether `id` has the full form of a sync identity: "sync-" and 64 lower-case hexadecimal
// digits. Such an id names one entry of one originating device on every device holding it.
bool isSyncIdentity(const std::string& id) {
  constexpr std::string_view prefix = "sync-";
  if (id.size() != prefix.size() + 64 || !id.starts_with(prefix)) return false;
  return std::all_of(id.begin() + prefix.size(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Staging order: update time, then id, both by their NFC form.
void sortForStaging(std::vector<MemoryEntry>& entries) {
  sortByMemoryText(entries, [](const MemoryEntry& entry) -> const std::string& {
    return entry.id;
  }, false);
  sortByMemoryText(entries, [](const MemoryEntry& entry) -> const std::string& {
    return entry.updatedAt;
  }, false);
}

}  // namespace

std::string LocalMemoryStore::syncIdentity(const std::string& sourceDevice,
                                           const std::string& sourceID) {
  std::string joined = sourceDevice;
  joined += '\0';
  joined += sourceID;
  return "sync-" + sha256(joined);
}

std::string LocalMemoryStore::tieDigest(const MemoryEntry& entry) {
  std::string joined;
  for (const std::string* field : {&entry.kind, &entry.project, &entry.title, &entry.body,
                                   &entry.status, &entry.createdAt, &entry.updatedAt}) {
    joined += nfcNormalized(*field);
    joined += '\0';
  }
  return sha256(joined);
}

KnowledgeResult<std::unique_ptr<MemoryImportPlan>> LocalMemoryStore::stageImport(
    const std::vector<Json>& synced, const std::string& sourceDevice,
    const SyncReceiver& receiver, DirectorySyncOverride syncParentDirectoryOverride) {
  if (synced.size() > kMaximumImportedEntries) {
    return memorySyncTooManyEntries();
  }
  if (sourceDevice.empty() || sourceDevice.size() > kMaximumSyncDeviceBytes) {
    return KnowledgeError{codes::kInvalidMemorySync, "memory sync source device is invalid"};
  }
  KnowledgeResult<UniqueFd> lock = lockForWriting();
  if (!lock) return lock.error();
  auto withLock = [&]() -> KnowledgeResult<std::unique_ptr<MemoryImportPlan>> {
    KnowledgeResult<std::vector<MemoryEntry>> current = entriesLocked();
    if (!current) return current.error();
    std::unordered_map<std::string, MemoryEntry> working;
    // The identity a peer gives each entry held here, so that an entry coming back from a
    // peer is known as the one it was made from.
    std::unordered_map<std::string, std::string> heldAs;
    for (MemoryEntry& entry : current.value()) {
      if (!receiver.device.empty()) {
        heldAs.emplace(syncIdentity(receiver.device, entry.id), entry.id);
      }
      working.emplace(entry.id, std::move(entry));
    }
    // Records kept outside the log, under their own ids and as a peer names them.
    std::unordered_set<std::string> besideLog;
    for (const std::string& id : receiver.exportedBesideLog) {
      besideLog.insert(id);
      if (!receiver.device.empty()) besideLog.insert(syncIdentity(receiver.device, id));
    }
    // The local id of the entry held for `identity`: the entry itself, one made here, or
    // (for an entry relayed by the peer) the id an earlier import gave it.
    auto heldID = [&](const std::string& identity,
                      const std::string& source) -> std::optional<std::string> {
      if (working.contains(identity)) return identity;
      if (auto made = heldAs.find(identity);
          made != heldAs.end() && working.contains(made->second)) {
        return made->second;
      }
      if (identity == source) {
        std::string relayed = syncIdentity(sourceDevice, source);
        if (working.contains(relayed)) return relayed;
      }
      return std::nullopt;
    };
    const std::string devicePrefix =
        sourceDevice.substr(0, graphemePrefixLength(sourceDevice, 12));
    std::int64_t imported = 0;
    std::vector<MemoryEntry> supersededByTies;
    for (const Json& entry : synced) {
      const Json* sourceID = jsonMember(entry, "id");
      if (sourceID == nullptr || !sourceID->is_string()) return malformedSyncEntry();
      const std::string& source = sourceID->get_ref<const std::string&>();
      // An entry the peer holds from another device keeps the identity it has there, so
      // that every device names it alike and relaying it never makes a copy.
      std::string identity =
          isSyncIdentity(source) ? source : syncIdentity(sourceDevice, source);
      std::optional<MemoryEntry> candidate =
          syncCandidate(entry, identity, maximumRecordBytes_);
      if (!candidate) return malformedSyncEntry();
      if (besideLog.contains(source) || besideLog.contains(identity)) continue;
      if (std::optional<std::string> held = heldID(identity, source)) {
        const MemoryEntry& stored = working.at(*held);
        const std::string storedTime = nfcNormalized(stored.updatedAt);
        const std::string candidateTime = nfcNormalized(candidate->updatedAt);
        if (candidateTime < storedTime) continue;
        if (candidateTime == storedTime) {
          // Two edits in the same second: the same version wins on every device, and the
          // one it replaces here stays on record.
          if (sameContent(stored, *candidate, false) ||
              !(tieDigest(stored) < tieDigest(*candidate))) {
            continue;
          }
          supersededByTies.push_back(stored);
        }
        // A later version of an entry held here replaces it under the id it has here.
        candidate->id = *held;
      }
      // An entry kept under the earlier, shorter form of its id moves to the full one.
      auto shortForm = working.find("sync-" + devicePrefix + "-" + source);
      if (shortForm != working.end() && sameContent(shortForm->second, *candidate, false)) {
        working.erase(shortForm);
      }
      working.insert_or_assign(candidate->id, std::move(*candidate));
      ++imported;
    }
    std::vector<MemoryEntry> merged;
    merged.reserve(working.size());
    for (auto& [id, entry] : working) merged.push_back(std::move(entry));
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> staged =
        stageLog(std::move(merged), lock.value(), imported,
                 std::move(syncParentDirectoryOverride), supersededByTies);
    if (staged) staged.value()->setSupersededByTies(std::move(supersededByTies));
    return staged;
  };
  KnowledgeResult<std::unique_ptr<MemoryImportPlan>> plan = withLock();
  if (!plan) releaseLock(std::move(lock).value());
  return plan;
}

KnowledgeResult<ArchiveMemoryImportResult> LocalMemoryStore::importArchiveEntries(
    const std::vector<MemoryEntry>& candidates) {
  if (candidates.size() > kMaximumImportedEntries) {
    return KnowledgeError{codes::kArchiveTooManyRecords,
                          "archive contains too many memory records"};
  }
  KnowledgeResult<UniqueFd> lock = lockForWriting();
  if (!lock) return lock.error();
  ArchiveMemoryImportResult result;
  std::unique_ptr<MemoryImportPlan> plan;
  auto withLock = [&]() -> KnowledgeStatus {
    KnowledgeResult<std::vector<MemoryEntry>> current = entriesLocked();
    if (!current) return current.error();
    std::unordered_map<std::string, MemoryEntry> working;
    for (MemoryEntry& entry : current.value()) working.emplace(entry.id, std::move(entry));
    std::vector<MemoryEntry> ordered = candidates;
    sortForStaging(ordered);
    for (MemoryEntry& candidate : ordered) {
      auto present = working.find(candidate.id);
      if (present == working.end()) {
        if (KnowledgeResult<std::string> encoded = encodedLine(candidate); !encoded) {
          return encoded.error();
        }
        result.importedIDs.push_back(candidate.id);
        const std::string id = candidate.id;
        working.emplace(id, std::move(candidate));
      } else if (sameContent(present->second, candidate, true)) {
        result.skippedIDs.push_back(candidate.id);
      } else {
        return KnowledgeError{codes::kArchiveIdentityCollision,
                              "archive record identity conflicts with local memory"};
      }
    }
    if (result.importedIDs.empty()) return {};
    std::vector<MemoryEntry> merged;
    merged.reserve(working.size());
    for (auto& [id, entry] : working) merged.push_back(std::move(entry));
    KnowledgeResult<std::unique_ptr<MemoryImportPlan>> staged = stageLog(
        std::move(merged), lock.value(), static_cast<std::int64_t>(result.importedIDs.size()),
        nullptr);
    if (!staged) return staged.error();
    plan = std::move(staged).value();
    return {};
  };
  KnowledgeStatus merged = withLock();
  // Until the plan exists the lock is this call's to release; after that, the plan's.
  if (lock.value().valid()) releaseLock(std::move(lock).value());
  if (!merged) return merged.error();
  if (plan) {
    KnowledgeStatus installed;
    if (KnowledgeResult<std::int64_t> committed = plan->commit(); !committed) {
      installed = committed.error();
    } else {
      installed = plan->finish();
    }
    if (!installed) {
      // Ignoring the rollback's own failure on purpose: the first failure is the one to report.
      (void)plan->rollback();
      return installed.error();
    }
  }
  return result;
}

KnowledgeResult<std::unique_ptr<MemoryImportPlan>> LocalMemoryStore::stageLog(
    std::vector<MemoryEntry> entries, UniqueFd& lock, std::int64_t imported,
    DirectorySyncOverride syncParentDirectoryOverride,
    const std::vector<MemoryEntry>& superseded) {
  sortForStaging(entries);
  std::unordered_multimap<std::string, const MemoryEntry*> earlier;
  for (const MemoryEntry& version : superseded) earlier.emplace(version.id, &version);
  std::string content;
  auto append = [&](const MemoryEntry& entry) -> KnowledgeStatus {
    KnowledgeResult<std::string> line = encodedLine(entry);
    if (!line) return line.error();
    if (static_cast<std::int64_t>(content.size() + line.value().size()) > maximumLogBytes_) {
      return memoryLogTooLarge();
    }
    content += line.value();
    return {};
  };
  for (const MemoryEntry& entry : entries) {
    // Superseded versions come first, in the order they were replaced: the last line of an
    // id is its current version.
    std::vector<const MemoryEntry*> before;
    for (auto [at, end] = earlier.equal_range(entry.id); at != end; ++at) {
      before.push_back(at->second);
    }
    std::sort(before.begin(), before.end());
    for (const MemoryEntry* version : before) {
      if (KnowledgeStatus added = append(*version); !added) return added.error();
    }
    if (KnowledgeStatus added = append(entry); !added) return added.error();
  }

  const KnowledgeError notStaged{codes::kMemoryStageFailed, "could not stage imported memory"};
  std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return notStaged;
  const std::string stagedName = ".memory-entries." + *uuid + ".staged";
  UniqueFd folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return notStaged;
  UniqueFd staged(::openat(folder.get(), stagedName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!staged.valid()) return notStaged;
  auto written = [&]() -> KnowledgeStatus {
    for (std::string_view rest = content; !rest.empty();) {
      const ssize_t wrote = ::write(staged.get(), rest.data(), rest.size());
      if (wrote <= 0) {
        return memoryWriteIncomplete();
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (::fchmod(staged.get(), 0600) != 0 || ::fsync(staged.get()) != 0) {
      return KnowledgeError{codes::kMemoryStageFailed, "could not persist staged memory"};
    }
    return {};
  }();
  if (!written) {
    // Ignoring the result on purpose: the failure being reported is the one that matters.
    (void)::unlinkat(folder.get(), stagedName.c_str(), 0);
    return written.error();
  }
  // From here on the staged file is complete and stays, whatever fails.
  KnowledgeResult<std::optional<MemoryLogIntegrity>> old =
      MemoryLogIntegrity::digestIfPresent(logURL_, maximumLogBytes_);
  if (!old) return old.error();
  return MemoryImportPlan::create(logURL_, directory_ + "/" + stagedName, std::move(lock),
                                  std::move(folder), imported, std::move(old).value(),
                                  MemoryLogIntegrity::digest(content), maximumLogBytes_,
                                  std::move(syncParentDirectoryOverride));
}

}  // namespace orvanel::knowledge
