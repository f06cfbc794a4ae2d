// CollectionSourceRows: the rows of a collection's source database (the OpenCode database)
// as the collection was last read, each by its kind and row id with its owner, id, order
// time and digest, and where the source stood at that read. A later read that learns from
// the source's log which row ids may have changed brings the collection up to date from
// these and those rows alone. Borrows the connection, which must outlive it; the writers
// run inside the caller's write transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

enum class SourceRowKind : std::int64_t { kMessage = 0, kPart = 1, kSession = 2 };

struct SourceRow {
  std::int64_t rowid = 0;
  std::string owner;  // a message's session id, a part's message id; "" for a session
  std::string id;
  std::int64_t time = 0;                   // a message's creation time; 0 for the others
  std::array<unsigned char, 32> digest{};

  bool operator==(const SourceRow&) const = default;
};

// The rows of one read, by kind.
struct SourceRows {
  std::vector<SourceRow> messages;
  std::vector<SourceRow> parts;
  std::vector<SourceRow> sessions;
};

// Row ids of one read, by kind.
struct SourceRowids {
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> parts;
  std::vector<std::int64_t> sessions;
};

class CollectionSourceRows final {
 public:
  explicit CollectionSourceRows(SQLiteDatabase& database) : database_(database) {}

  // The position text stored with the rows of `path`; nothing when none is stored.
  KnowledgeResult<std::optional<std::string>> position(const std::string& path);
  // The leaves text stored for `path` apart from its position (a position is written far
  // more often); nothing when none or "" is stored.
  KnowledgeResult<std::optional<std::string>> leaves(const std::string& path);
  // The stored rows of `path` of that kind whose row ids, owners or ids are listed; in no
  // particular order.
  KnowledgeResult<std::vector<SourceRow>> byRowids(const std::string& path, SourceRowKind kind,
                                                   const std::vector<std::int64_t>& rowids);
  KnowledgeResult<std::vector<SourceRow>> byOwners(const std::string& path, SourceRowKind kind,
                                                   const std::vector<std::string>& owners);
  KnowledgeResult<std::vector<SourceRow>> byIds(const std::string& path, SourceRowKind kind,
                                                const std::vector<std::string>& ids);

  // The row ids of the stored rows of `path` of that kind that lie in one of `ranges`
  // (inclusive [first, last] pairs, ascending and disjoint), ascending. Looks at those
  // ranges alone, however many rows the collection holds.
  KnowledgeResult<std::vector<std::int64_t>> rowidsWithin(
      const std::string& path, SourceRowKind kind,
      const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

  // Replaces every stored row of `path` with `rows`, its position with `position` and its
  // leaves text with `leaves`.
  KnowledgeStatus replace(const std::string& path, const SourceRows& rows,
                          const std::string& position, const std::string& leaves = "");
  // Removes the listed row ids, then writes `rows` over theirs, and stores `position`, and
  // `leaves` when given (the stored leaves text stays otherwise).
  KnowledgeStatus update(const std::string& path, const SourceRowids& removed,
                         const SourceRows& rows, const std::string& position,
                         const std::optional<std::string>& leaves = std::nullopt);
  // Removes the rows, the position and the leaves text of `path`.
  KnowledgeStatus clear(const std::string& path);

 private:
  KnowledgeResult<std::vector<SourceRow>> select(std::string_view column, const std::string& path,
                                                 SourceRowKind kind, const std::string& list);
  KnowledgeStatus write(const std::string& path, SourceRowKind kind,
                        const std::vector<SourceRow>& rows);
  KnowledgeStatus remove(const std::string& path, SourceRowKind kind,
                         const std::vector<std::int64_t>& rowids);
  KnowledgeStatus writePosition(const std::string& path, const std::string& position,
                                const std::optional<std::string>& leaves);

  SQLiteDatabase& database_;
};

}  // namespace orvanel::knowledge
