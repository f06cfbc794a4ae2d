// Changes since a position, read from the log. With the main file untouched and the log
// of the same generation, the main file's page P is P's version at the earlier commit N
// when no frame up to N holds P, and at the last commit M when no frame up to M does; so
// both versions of every page come from the two files. Rows can then differ only on leaf
// pages written since or moved in or out of a table, or through an overflow page written
// in place, which is accepted only when it can be traced to a written page's cell.
#include "knowledge/opencode/sqlite_log/table_changes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include "knowledge/opencode/sqlite_log/page_set.h"

#include "base/unique_fd.h"
#include "knowledge/opencode/sqlite_log/btree_page.h"
#include "knowledge/opencode/sqlite_log/database_header.h"
#include "knowledge/opencode/sqlite_log/file_reads.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"
#include "knowledge/opencode/sqlite_log/page_attribution.h"
#include "knowledge/opencode/sqlite_log/page_source.h"
#include "knowledge/opencode/sqlite_log/position_parts.h"
#include "knowledge/opencode/sqlite_log/table_tree.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

// Page types cannot be told from overflow pages once page numbers need the top byte of
// an overflow page's next-page field.
constexpr std::uint32_t kLargestDatabasePages = std::uint32_t{1} << 24;

TableChangesOutcome unavailableBecause(std::string reason) {
  TableChangesOutcome outcome;
  outcome.unavailable = std::move(reason);
  return outcome;
}

UniqueFd openForReading(const std::string& path) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!fd.valid() && errno == EINTR);
  return fd;
}

bool sameMainFile(const LogPosition& a, const LogPosition& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNanoseconds == b.modifiedNanoseconds &&
         a.changedNanoseconds == b.changedNanoseconds;
}

// The database's size in pages before any frame: the header's count when SQLite keeps
// it valid, else the main file's length.
std::optional<std::uint32_t> mainFilePages(int databaseFd, std::uint64_t fileSize,
                                           std::uint32_t pageSize) {
  if (fileSize == 0) return 0;
  std::uint8_t bytes[kDatabaseHeaderBytes];
  if (fileSize < kDatabaseHeaderBytes || !readExactlyAt(databaseFd, 0, bytes, sizeof bytes)) {
    return std::nullopt;
  }
  const std::optional<DatabaseHeader> header = parseDatabaseHeader(bytes);
  if (!header || header->pageSize != pageSize) return std::nullopt;
  const std::uint64_t filePages = fileSize / pageSize;
  if (header->pagesFieldValid()) {
    if (header->databasePages > filePages) return std::nullopt;
    return header->databasePages;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(filePages, UINT32_MAX));
}

std::optional<DatabaseHeader> headerAt(const PageSource& pages) {
  const std::uint8_t* first = pages.page(1);
  if (first == nullptr) return std::nullopt;
  return parseDatabaseHeader(first);
}

// Adds the row ids of the table leaf `number` to `rowIds`.
Status<> addLeafRowIds(const PageSource& pages, std::uint32_t number, std::uint32_t usableSize,
                       std::vector<std::int64_t>& rowIds) {
  const std::uint8_t* bytes = pages.page(number);
  if (bytes == nullptr) return Error{"page " + std::to_string(number) + " unreadable"};
  const std::optional<BTreePage> page = BTreePage::parse(bytes, number, usableSize);
  std::optional<std::vector<std::int64_t>> found;
  if (page) found = page->tableLeafRowIds();
  if (!found) return Error{"page " + std::to_string(number) + " is not a table leaf"};
  rowIds.insert(rowIds.end(), found->begin(), found->end());
  return {};
}

void sortUnique(std::vector<std::int64_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Every page written since N must be a page of a b-tree in use, a freelist or pointer-map
// page, or an overflow page of a cell on a written b-tree page in use. An overflow page
// rewritten in place for a row whose leaf was not written is none of these: the error
// names it.
Status<> attributeWrittenPages(const PageSource& now, const DatabaseHeader& header,
                               const std::set<std::uint32_t>& written,
                               const PageSet& tablePagesNow) {
  const std::uint32_t usable = header.usableSize();
  PageSet freelist;
  if (Status<> walked = addFreelistPages(now, header, freelist); !walked) return walked;
  const bool pointerMaps = header.largestRoot != 0;
  std::vector<std::uint32_t> writtenBTreePages;
  std::vector<std::uint32_t> unexplained;
  for (const std::uint32_t number : written) {
    if (number > now.databasePages()) continue;  // truncated away: no longer a page
    if (freelist.contains(number)) continue;
    if (pointerMaps && isPointerMapPage(number, header.pageSize, usable)) continue;
    const std::uint8_t* bytes = now.page(number);
    if (bytes == nullptr) return Error{"page " + std::to_string(number) + " unreadable"};
    if (tablePagesNow.contains(number) || isBTreePageType(bytes[btreeHeaderOffset(number)])) {
      writtenBTreePages.push_back(number);
    } else {
      unexplained.push_back(number);
    }
  }
  if (unexplained.empty()) return {};
  PageSet overflow;
  for (const std::uint32_t number : writtenBTreePages) {
    const std::uint8_t* bytes = now.page(number);
    if (bytes == nullptr) return Error{"page " + std::to_string(number) + " unreadable"};
    const std::optional<BTreePage> page = BTreePage::parse(bytes, number, usable);
    if (!page) return Error{"page " + std::to_string(number) + " is not a b-tree page"};
    if (Status<> added = addOverflowPages(now, *page, overflow); !added) return added;
  }
  for (const std::uint32_t number : unexplained) {
    if (!overflow.contains(number)) return Error{"unattributed page " + std::to_string(number)};
  }
  return {};
}

// Whether a walk of the tree as of a later commit reads only pages that `written` does not
// name, so that it finds exactly `tree`: the walk reads the root, the interior pages and
// the leftmost leaf (the first leaf it lists), and checks every child against the
// database's size, which did not shrink.
bool treeUnwritten(const TableTreePages& tree, const std::set<std::uint32_t>& written,
                   std::uint32_t pagesBefore, std::uint32_t pagesAfter) {
  if (pagesAfter < pagesBefore || tree.leaves.empty()) return false;
  if (written.contains(*tree.leaves.begin())) return false;
  for (const std::uint32_t page : tree.interior) {
    if (written.contains(page)) return false;
  }
  return true;
}

// One table's row ids on the leaves that changed between `then` and `now`: the tree as of
// `then` (`knownThen` when an earlier answer walked it there), and as of `now` (the same when
// no page of it was written). The tree as of `now`, or why the change cannot be read.
Result<TableTreePages> tableChanges(const PageSource& then, const PageSource& now, std::uint32_t usable,
                                    std::int64_t root, const TableTreePages* knownThen,
                                    const std::set<std::uint32_t>& written, std::uint32_t pagesBefore,
                                    std::uint32_t pagesAfter, TableRowChanges& rows) {
  const auto rootPage = static_cast<std::uint32_t>(root);
  Result<TableTreePages> treeThen =
      knownThen != nullptr ? Result<TableTreePages>(*knownThen) : walkTableTree(then, rootPage, usable);
  if (!treeThen) return Error{"root " + std::to_string(root) + ": " + treeThen.error()};
  Result<TableTreePages> treeNow = treeUnwritten(treeThen.value(), written, pagesBefore, pagesAfter)
                                       ? Result<TableTreePages>(treeThen.value())
                                       : walkTableTree(now, rootPage, usable);
  if (!treeNow) return Error{"root " + std::to_string(root) + ": " + treeNow.error()};
  for (const std::uint32_t leaf : treeThen.value().leaves) {
    if (!written.contains(leaf) && treeNow.value().leaves.contains(leaf)) continue;
    if (Status<> read = addLeafRowIds(then, leaf, usable, rows.before); !read) return Error{read.error()};
  }
  for (const std::uint32_t leaf : treeNow.value().leaves) {
    if (!written.contains(leaf) && treeThen.value().leaves.contains(leaf)) continue;
    if (Status<> read = addLeafRowIds(now, leaf, usable, rows.after); !read) return Error{read.error()};
  }
  sortUnique(rows.before);
  sortUnique(rows.after);
  return treeNow;
}

// Pages were read without a lock: a checkpoint that wrote the main file meanwhile shows
// in its status (its last change is older than a time stamp's tick), and a restarted log
// rewrites its header before any frame, so an unchanged header means every frame read
// was of this generation. Why the reading does not stand, or nothing when it does.
std::optional<std::string> changedWhileRead(const UniqueFd& database, const UniqueFd& logFile,
                                            const LogPosition& since, const LogHeader& logHeader) {
  struct stat mainFileAfter {};
  if (::fstat(database.get(), &mainFileAfter) != 0 || !sameMainFile(mainFilePosition(mainFileAfter), since)) {
    return "main file changed";
  }
  std::uint8_t headerAfter[kLogHeaderBytes];
  const std::optional<LogHeader> logHeaderAfter =
      readExactlyAt(logFile.get(), 0, headerAfter, sizeof headerAfter) ? parseLogHeader(headerAfter) : std::nullopt;
  if (!logHeaderAfter || logHeaderAfter->salt1 != since.salt1 || logHeaderAfter->salt2 != since.salt2 ||
      !(logHeaderAfter->checksum == logHeader.checksum)) {
    return "log restarted";
  }
  return std::nullopt;
}

}  // namespace

TableChangesOutcome changesSince(const std::string& databasePath, const LogPosition& since,
                                 const std::vector<std::int64_t>& rootPages) {
  return changesSince(databasePath, since, rootPages, nullptr);
}

TableChangesOutcome changesSince(const std::string& databasePath, const LogPosition& since,
                                 const std::vector<std::int64_t>& rootPages,
                                 TableTreeMemory* memory) {
  // What the earlier answer kept is given up until this one is available.
  TableTreeMemory earlier;
  if (memory != nullptr) {
    earlier = std::move(*memory);
    *memory = TableTreeMemory{};
  }
  const UniqueFd database = openForReading(databasePath);
  struct stat mainFile {};
  if (!database.valid() || ::fstat(database.get(), &mainFile) != 0) {
    return unavailableBecause("main file unreadable");
  }
  if (!sameMainFile(mainFilePosition(mainFile), since)) {
    return unavailableBecause("main file changed");
  }
  const UniqueFd logFile = openForReading(databasePath + "-wal");
  if (!logFile.valid()) return unavailableBecause("log missing");
  // The frames up to the position were read and checked when it was taken: only what
  // was written after it is read again (all of it when the log no longer starts so).
  const std::optional<LogFrames> log = readLogFramesAfter(
      logFile.get(), {since.salt1, since.salt2, since.frames, {since.checksum1, since.checksum2}});
  if (!log) return unavailableBecause("log unreadable");
  if (log->header.salt1 != since.salt1 || log->header.salt2 != since.salt2) {
    return unavailableBecause("log restarted");
  }
  if (log->header.pageSize != since.pageSize) return unavailableBecause("page size changed");
  const std::size_t before = since.frames;
  const std::size_t after = log->frames.size();
  if (before > after) return unavailableBecause("log shorter than the position");
  const LogChecksum checksum = log->checksumAfter(before);
  if (checksum.first != since.checksum1 || checksum.second != since.checksum2) {
    return unavailableBecause("log rewritten");
  }
  if (before > 0 && log->frames[before - 1].databasePages == 0) {
    return unavailableBecause("position not at a commit");
  }

  TableChangesOutcome outcome;
  outcome.changes.now = positionAfter(mainFile, *log, after);

  const std::uint32_t pageSize = log->header.pageSize;
  const std::optional<std::uint32_t> mainPages =
      mainFilePages(database.get(), static_cast<std::uint64_t>(mainFile.st_size), pageSize);
  if (!mainPages) return unavailableBecause("main file header unreadable");
  const std::uint32_t pagesBefore =
      before == 0 ? *mainPages : log->frames[before - 1].databasePages;
  const std::uint32_t pagesAfter = after == 0 ? *mainPages : log->frames[after - 1].databasePages;
  if (pagesBefore >= kLargestDatabasePages || pagesAfter >= kLargestDatabasePages) {
    return unavailableBecause("database too large");
  }

  LatestFrames latestBefore;
  for (std::size_t i = 0; i < before; ++i) {
    latestBefore[log->frames[i].page] = static_cast<std::uint32_t>(i + 1);
  }
  LatestFrames latestAfter = latestBefore;
  std::set<std::uint32_t> written;
  for (std::size_t i = before; i < after; ++i) {
    latestAfter[log->frames[i].page] = static_cast<std::uint32_t>(i + 1);
    written.insert(log->frames[i].page);
  }
  // The pages read here are few and scattered (interior pages, written leaves): each is
  // read alone.
  PageStore store(database.get(), static_cast<std::uint64_t>(mainFile.st_size), logFile.get(),
                  pageSize, PageStore::MainFileReads::kSinglePages);
  const PageSource then(store, latestBefore, pagesBefore);
  const PageSource now(store, latestAfter, pagesAfter);

  const std::optional<DatabaseHeader> headerThen = headerAt(then);
  const std::optional<DatabaseHeader> headerNow = headerAt(now);
  if (!headerThen || !headerNow) return unavailableBecause("database header unreadable");
  if (headerThen->schemaCookie != headerNow->schemaCookie) {
    return unavailableBecause("schema changed");
  }
  if (headerThen->pageSize != pageSize || headerNow->pageSize != pageSize ||
      headerThen->reservedBytes != headerNow->reservedBytes ||
      headerThen->textEncoding != headerNow->textEncoding) {
    return unavailableBecause("database header changed");
  }
  const std::uint32_t usable = headerNow->usableSize();

  // The trees as of `since`, when the earlier answer walked them there.
  const bool treesKnown = earlier.held && earlier.at == since &&
                          earlier.rootPages == rootPages && earlier.databasePages == pagesBefore;
  std::unordered_map<std::int64_t, TableTreePages> treesNow;
  PageSet tablePagesNow;
  for (const std::int64_t root : rootPages) {
    if (root <= 0 || root > static_cast<std::int64_t>(UINT32_MAX)) {
      return unavailableBecause("root " + std::to_string(root) + " out of range");
    }
    const auto known = treesKnown ? earlier.trees.find(root) : earlier.trees.end();
    Result<TableTreePages> treeNow =
        tableChanges(then, now, usable, root, known != earlier.trees.end() ? &known->second : nullptr, written,
                     pagesBefore, pagesAfter, outcome.changes.tables[root]);
    if (!treeNow) return unavailableBecause(treeNow.error());
    tablePagesNow.insert(treeNow.value().interior.begin(), treeNow.value().interior.end());
    tablePagesNow.insert(treeNow.value().leaves.begin(), treeNow.value().leaves.end());
    if (memory != nullptr) treesNow.insert_or_assign(root, std::move(treeNow).value());
  }

  if (Status<> attributed = attributeWrittenPages(now, *headerNow, written, tablePagesNow);
      !attributed) {
    return unavailableBecause(attributed.error());
  }
  if (std::optional<std::string> changed = changedWhileRead(database, logFile, since, log->header)) {
    return unavailableBecause(*changed);
  }
  outcome.available = true;
  if (memory != nullptr) {
    memory->held = true;
    memory->at = outcome.changes.now;
    memory->rootPages = rootPages;
    memory->databasePages = pagesAfter;
    memory->trees = std::move(treesNow);
  }
  return outcome;
}

}  // namespace orvanel::knowledge::sqlite_log
