// OpenCodeLeafMemory: what a long-lived process (the local service) keeps of the OpenCode
// database's leaf digests between its refreshes. It holds the last reading of the tables'
// leaves, so that after a checkpoint a refresh reads again only the pages the log wrote
// since (sqlite_log::TableLeafMemory), the tables' trees as of the last position the log
// answered for, so that a refresh after commits does not walk them again
// (sqlite_log::TableTreeMemory), and the leaves a stored leaves text stands for, so that
// the text it wrote is not parsed again. The store's texts stay the truth: a process
// without this memory reads them and comes to the same answers. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/opencode/sqlite_log/table_changes.h"
#include "knowledge/opencode/sqlite_log/table_leaves.h"

namespace orvanel::knowledge {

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
  // Remembers `leaves` as what `text` holds (see storedLeaves); returns them.
  const sqlite_log::TableLeaves& rememberStoredLeaves(const std::string& database,
                                                      const std::vector<std::int64_t>& rootPages,
                                                      std::string text,
                                                      sqlite_log::TableLeaves leaves);

 private:
  // Drops everything kept unless it was kept for `database`.
  void keepOnlyFor(const std::string& database);

  std::string database_;
  sqlite_log::TableLeafMemory reading_;
  sqlite_log::TableTreeMemory trees_;
  std::vector<std::int64_t> storedRoots_;
  std::string storedText_;
  std::optional<sqlite_log::TableLeaves> storedLeaves_;
};

}  // namespace orvanel::knowledge
