// OpenCodeLeafMemory: what a long-lived process (the local service) keeps of the OpenCode
// database's leaf digests between its refreshes. It holds the last reading of the tables'
// leaves, so that after a checkpoint a refresh reads again only the pages the log wrote
// since (sqlite_log::TableLeafMemory), the tables' trees as of the last position the log
// answered for, so that a refresh after commits does not walk them again
// (sqlite_log::TableTreeMemory), and the leaves of the leaves text it stored last, so that
// the text is neither parsed again nor, while no other connection has written the store
// since, read back. The store's texts stay the truth: a process without this memory reads
// them and comes to the same answers. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/opencode/sqlite_log/table_changes.h"
#include "knowledge/opencode/sqlite_log/table_leaves.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {

// Where a connection to the store stood: which connection (SQLiteDatabase::serial), the
// store's data version as it saw it ("PRAGMA data_version", which another connection's
// commit moves and its own do not) and how many rows it had changed. Two equal marks of
// one connection mean that no connection wrote the store in between.
struct StoreMark {
  std::uint64_t connection = 0;
  std::int64_t dataVersion = 0;
  std::int64_t changes = 0;

  bool operator==(const StoreMark&) const = default;

  // The mark of `store` now, with the data version given (read inside a write
  // transaction, where it already counts every other connection's commit) or read.
  // Nothing when the data version cannot be read.
  static std::optional<StoreMark> of(SQLiteDatabase& store,
                                     std::optional<std::int64_t> dataVersion = std::nullopt);
};

class OpenCodeLeafMemory final {
 public:
  // The reading kept for the database at `database`; what was kept for another path is
  // dropped first.
  sqlite_log::TableLeafMemory& readingOf(const std::string& database);
  // The trees kept for the database at `database`; what was kept for another path is
  // dropped first.
  sqlite_log::TableTreeMemory& treesOf(const std::string& database);

  // The leaves that `text`, a leaves text stored for `database` with tables rooted at
  // `rootPages` (session, message, part), holds: those remembered for exactly that text
  // and those roots, else nullptr.
  const sqlite_log::TableLeaves* storedLeaves(const std::string& database,
                                              const std::vector<std::int64_t>& rootPages,
                                              const std::string& text) const;
  // The leaves (and their text) that this process stored last for `database` with those
  // roots, when `store` is the connection that stored them and no connection has written
  // the store since (its mark now is the one taken right after that write): the stored
  // text is then that text, unread. Nothing otherwise (also when the mark cannot be
  // taken): the caller reads the stored text.
  struct Stored {
    const sqlite_log::TableLeaves* leaves = nullptr;
    const std::string* text = nullptr;
    StoreMark mark;  // the connection's mark now, the remembered one
  };
  std::optional<Stored> ownStoredLeaves(const std::string& database,
                                        const std::vector<std::int64_t>& rootPages,
                                        SQLiteDatabase& store) const;
  // Remembers `leaves` as what `text` holds (see storedLeaves), and `written`, when given,
  // as the mark of the connection right after it committed that text (see ownStoredLeaves).
  void rememberStoredLeaves(const std::string& database,
                            const std::vector<std::int64_t>& rootPages, std::string text,
                            sqlite_log::TableLeaves leaves, std::optional<StoreMark> written);
  // A write of this process that left the stored text as it was, begun while the store was
  // as `before` (the mark of the connection the text was known from, which must equal the
  // remembered one) and ending at `after`: the text stays known up to `after`. Anything
  // else forgets the mark (the text is then read back).
  void keepMarkAcross(const std::optional<StoreMark>& before,
                      const std::optional<StoreMark>& after);
  // Leaves of a reading made through readingOf(`database`) that nobody keeps: their memory
  // serves the next reading (sqlite_log::TableLeafMemory::spare).
  void handBack(const std::string& database, sqlite_log::TableLeaves leaves);
  // The mark remembered with the stored leaves; nothing when none.
  const std::optional<StoreMark>& storedMark() const { return storedMark_; }

 private:
  // Drops everything kept unless it was kept for `database`.
  void keepOnlyFor(const std::string& database);

  std::string database_;
  sqlite_log::TableLeafMemory reading_;
  sqlite_log::TableTreeMemory trees_;
  std::vector<std::int64_t> storedRoots_;
  std::string storedText_;
  std::optional<sqlite_log::TableLeaves> storedLeaves_;
  std::optional<StoreMark> storedMark_;
};

}  // namespace orvanel::knowledge
