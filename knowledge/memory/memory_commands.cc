// The operations of the memory commands over the log: remember, list, read, search,
// update, and the snapshot that sync exports.
#include <algorithm>

#include "base/random_uuid.h"
#include "base/sha256.h"
#include "base/unicode_text.h"
#include "knowledge/memory/local_memory_store.h"
#include "knowledge/memory/memory_text_order.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/full_text_query.h"

namespace orvanel::knowledge {
namespace {

// Caps list and search alike; snapshot has no such bound, since a sync export needs the full set.
constexpr std::int64_t kMaximumListedEntries = 1000;

KnowledgeError memoryNotFound(const std::string& id) {
  return {codes::kMemoryNotFound, "no local memory entry matches '" + id + "'"};
}

// Newest update first, at most `limit` brought into 1 to 1000.
std::vector<MemoryEntry> newestFirst(std::vector<MemoryEntry> entries, std::int64_t limit) {
  // The clamp comes before the cast, so a negative limit cannot wrap to a huge size: -5 and 0 both
  // keep 1 entry, 5000 keeps 1000.
  const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kMaximumListedEntries));
  return firstByMemoryText(std::move(entries), [](const MemoryEntry& entry) -> const std::string& {
    return entry.updatedAt;
  }, true, kept);
}

// The form in which search compares texts: lower-cased, then composed.
std::string searchForm(std::string_view text) { return nfcNormalized(lowercased(text)); }

}  // namespace

KnowledgeResult<MemoryEntry> LocalMemoryStore::remember(const std::string& kind,
                                                        const std::string& title,
                                                        const std::string& body,
                                                        const std::string& project) {
  // The comparison is exact and case-sensitive, so "Work" is refused.
  if (kind != "note" && kind != "decision" && kind != "research" && kind != "work") {
    return KnowledgeError{codes::kInvalidMemoryKind,
                          "kind must be note, decision, research, or work"};
  }
  if (trimmedWhiteSpace(title).empty()) {
    return KnowledgeError{codes::kEmptyTitle, "memory title cannot be empty"};
  }
  // Time and id are fixed before the lock is requested. As that wait is unbounded, the entry can
  // land in the log after versions that carry a later time.
  const std::string now = isoTimestamp(clock_->wallNow());
  std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return randomSourceFailed();
  std::string seed = now;
  seed += '\0';
  seed += *uuid;
  // The UUID in the seed keeps ids apart when two entries share a timestamp. Twenty hexadecimal
  // digits are 80 bits of the digest, which makes an id 24 characters long.
  MemoryEntry entry{"mem-" + sha256(seed).substr(0, 20),
                    kind,
                    project,
                    title,
                    body,
                    kind == "work" ? "active" : "accepted",
                    now,
                    now};
  KnowledgeResult<UniqueFd> lock = lockForWriting();
  if (!lock) return lock.error();
  KnowledgeStatus appended = appendLocked(entry);
  // Released before the outcome is looked at, so success and failure both give the lock back.
  releaseLock(std::move(lock).value());
  if (!appended) return appended.error();
  return entry;
}

KnowledgeResult<std::vector<MemoryEntry>> LocalMemoryStore::list(
    const std::optional<std::string>& kind, const std::optional<std::string>& project,
    std::int64_t limit) const {
  KnowledgeResult<std::vector<MemoryEntry>> current = entries();
  if (!current) return current.error();
  // Filtered in place: the log's entries are not moved into a second list.
  std::erase_if(current.value(), [&](const MemoryEntry& entry) {
    // An absent filter lets everything pass, but a filter that is present and empty is still
    // compared: project "" keeps just the entries whose project is empty.
    return (kind && entry.kind != *kind) || (project && entry.project != *project);
  });
  return newestFirst(std::move(current.value()), limit);
}

KnowledgeResult<MemoryEntry> LocalMemoryStore::read(const std::string& id) const {
  KnowledgeResult<std::vector<MemoryEntry>> current = entries();
  if (!current) return current.error();
  const MemoryEntry* found = nullptr;
  for (const MemoryEntry& entry : current.value()) {
    if (entry.id.starts_with(id)) {
      // The scan goes on after the first match, because only a second one can show that the prefix
      // is ambiguous.
      if (found != nullptr) {
        return KnowledgeError{codes::kAmbiguousMemory, "memory prefix is ambiguous"};
      }
      found = &entry;
    }
  }
  if (found == nullptr) return memoryNotFound(id);
  // Copied out here, because `found` points into the list that ends with this call.
  return *found;
}

KnowledgeResult<std::vector<MemoryEntry>> LocalMemoryStore::search(const std::string& query,
                                                                   std::int64_t limit) const {
  // Terms go through the same steps as searchForm, lower-casing and then NFC, or equal texts could
  // differ in bytes. "Foo  BAR" becomes "foo" and "bar".
  std::vector<std::string> terms = whiteSpaceTerms(lowercased(query));
  if (terms.empty()) return std::vector<MemoryEntry>();
  for (std::string& term : terms) term = nfcNormalized(term);
  KnowledgeResult<std::vector<MemoryEntry>> current = entries();
  if (!current) return current.error();
  std::vector<MemoryEntry> matches;
  std::string text;
  for (MemoryEntry& entry : current.value()) {
    // Ids and times are not searched.
    text.assign(entry.kind).append(" ").append(entry.project).append(" ").append(entry.title);
    text.append(" ").append(entry.body).append(" ").append(entry.status);
    const std::string searched = searchForm(text);
    // Terms match as substrings, in any order and in any of the joined fields: "art" finds
    // "start". A term holds no white space, so it cannot match across the space between two
    // fields.
    if (std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
          return searched.find(term) != std::string::npos;
        })) {
      matches.push_back(std::move(entry));
    }
  }
  return newestFirst(std::move(matches), limit);
}

KnowledgeResult<MemoryEntry> LocalMemoryStore::update(const std::string& id,
                                                      const std::optional<std::string>& note,
                                                      const std::optional<std::string>& status) {
  // The exclusive lock spans both the read and the append; otherwise another process could add a
  // version in between, and this one would supersede it without its changes.
  KnowledgeResult<UniqueFd> lock = lockForWriting();
  if (!lock) return lock.error();
  // Each early return in the lambda still leads to the single release below.
  auto withLock = [&]() -> KnowledgeResult<MemoryEntry> {
    // Not entries(), which would request a shared lock through a new descriptor and wait forever
    // on the exclusive one held here.
    KnowledgeResult<std::vector<MemoryEntry>> current = entriesLocked();
    if (!current) return current.error();
    auto found = std::find_if(current.value().begin(), current.value().end(),
                              [&](const MemoryEntry& entry) { return entry.id == id; });
    if (found == current.value().end()) return memoryNotFound(id);
    MemoryEntry next = std::move(*found);
    // Body "a" with note "b" becomes "a", a line feed and "b".
    if (note) next.body = next.body.empty() ? *note : next.body + "\n" + *note;
    if (status) next.status = *status;
    // Set even when neither note nor status is given, so such a call still appends a version that
    // differs only in its update time.
    next.updatedAt = isoTimestamp(clock_->wallNow());
    // The whole entry is written again under the same id; the earlier line stays in the log and
    // the later one counts as current.
    if (KnowledgeStatus appended = appendLocked(next); !appended) return appended.error();
    return next;
  };
  KnowledgeResult<MemoryEntry> updated = withLock();
  releaseLock(std::move(lock).value());
  return updated;
}

KnowledgeResult<std::vector<Json>> LocalMemoryStore::snapshot() const {
  KnowledgeResult<std::vector<MemoryEntry>> current = entries();
  if (!current) return current.error();
  std::vector<MemoryEntry> ordered = std::move(current).value();
  sortByMemoryText(ordered, [](const MemoryEntry& entry) -> const std::string& {
    return entry.updatedAt;
  }, false);
  std::vector<Json> dictionaries;
  dictionaries.reserve(ordered.size());
  // Uses the result form with "created_at" and "updated_at", not the log record's "createdAt" and
  // "updatedAt".
  for (const MemoryEntry& entry : ordered) dictionaries.push_back(entry.json());
  return dictionaries;
}

}  // namespace orvanel::knowledge
