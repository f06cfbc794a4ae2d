// Leaf digests of tables read straight from the files: every leaf and its overflow pages
// are hashed, so a later reading finds the leaves that changed whatever wrote them.
#include "knowledge/opencode/sqlite_log/table_leaves.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

// The hash is compiled in: no library to load at start for it.
#define XXH_INLINE_ALL
// The optimiser decides what to inline (a forced inline fails in a build without it).
#define XXH_NO_INLINE_HINTS 1
#include <xxhash.h>

#include "base/unique_fd.h"
#include "knowledge/opencode/sqlite_log/btree_page.h"
#include "knowledge/opencode/sqlite_log/database_header.h"
#include "knowledge/opencode/sqlite_log/file_reads.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"
#include "knowledge/opencode/sqlite_log/read_log_position.h"
#include "knowledge/opencode/sqlite_log/page_attribution.h"
#include "knowledge/opencode/sqlite_log/page_source.h"
#include "knowledge/opencode/sqlite_log/position_parts.h"
#include "knowledge/opencode/sqlite_log/table_tree.h"

namespace orvanel::knowledge::sqlite_log {
namespace {

// A 128-bit hash in hexadecimal.
constexpr std::size_t kDigestCharacters = 32;
static_assert(kDigestCharacters == 2 * std::tuple_size_v<decltype(LeafDigest::digest)>);

// Feeds pages to a 128-bit XXH3 and gives its canonical (big-endian) form.
class LeafHash final {
 public:
  LeafHash() { XXH3_128bits_reset(&state_); }
  void update(const std::uint8_t* bytes, std::size_t size) {
    XXH3_128bits_update(&state_, bytes, size);
  }
  void digest(std::array<std::uint8_t, 16>& bytes) const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_));
    static_assert(sizeof canonical.digest == sizeof bytes);
    std::memcpy(bytes.data(), canonical.digest, sizeof bytes);
  }

 private:
  XXH3_state_t state_;
};

// The lowercase hexadecimal value of a digit, or -1.
int lowercaseHexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

UniqueFd openReadOnly(const std::string& path) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!fd.valid() && errno == EINTR);
  return fd;
}

bool sameFile(const LogPosition& a, const LogPosition& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNanoseconds == b.modifiedNanoseconds &&
         a.changedNanoseconds == b.changedNanoseconds;
}

// Leaf `number`'s digest, row ids and overflow pages into `leaf`, whose memory is kept
// where it has room; `overflow` is working memory. The leaf's bytes are used up (parsed,
// hashed, its overflow chains listed) before its first overflow page is read, which may
// reuse the memory the leaf was read into. On an error `leaf` is left unspecified.
Status<> digestLeaf(const PageSource& pages, std::uint32_t number, std::uint32_t usable,
                    PageSet& overflow, TableLeafMemory::Leaf& leaf) {
  const std::uint8_t* bytes = pages.page(number);
  if (bytes == nullptr) return Error{"page " + std::to_string(number) + " unreadable"};
  const std::optional<BTreePage> page = BTreePage::parse(bytes, number, usable);
  if (!page || page->type() != kTableLeafPage || !page->tableLeafRowIds(leaf.rowids)) {
    return Error{"page " + std::to_string(number) + " is not a table leaf"};
  }
  LeafHash digest;
  digest.update(bytes, usable);
  overflow.clear();
  // Lists the page's chains before it reads any page.
  if (Status<> added = addOverflowPages(pages, *page, overflow); !added) {
    return Error{added.error()};
  }
  leaf.overflow.clear();
  for (const std::uint32_t spill : overflow) {
    const std::uint8_t* spilled = pages.page(spill);
    if (spilled == nullptr) return Error{"page " + std::to_string(spill) + " unreadable"};
    digest.update(spilled, usable);
    leaf.overflow.push_back(spill);
  }
  digest.digest(leaf.digest.digest);
  leaf.digest.firstRowid = 0;
  leaf.digest.lastRowid = -1;
  if (!leaf.rowids.empty()) {
    const auto [least, most] = std::minmax_element(leaf.rowids.begin(), leaf.rowids.end());
    leaf.digest.firstRowid = *least;
    leaf.digest.lastRowid = *most;
  }
  return {};
}

// Whether `leaf`, as an earlier reading held page `number`, still stands: no page of it
// was written since and it lies within the database as it is now.
bool stillStands(const TableLeafMemory::Leaf& leaf, const PageSet& written,
                 std::uint32_t databasePages, std::uint32_t number) {
  if (written.contains(number) || number > databasePages) return false;
  for (const std::uint32_t spill : leaf.overflow) {
    if (written.contains(spill) || spill > databasePages) return false;
  }
  return true;
}

bool sameLogStart(const LogFrames& log, const KnownLogStart& known) {
  return log.header.checksumHolds && log.header.salt1 == known.salt1 &&
         log.header.salt2 == known.salt2 && log.frames.size() >= known.frames &&
         log.checksumAfter(known.frames) == known.checksum;
}

// Whether `leaves` (ascending by page, as `at` walks them) hold `leaf` at `page`; `at`
// moves forward only, so a walk over ascending pages visits `leaves` once.
bool holdsSame(const std::vector<std::pair<std::uint32_t, LeafDigest>>& leaves, std::size_t& at,
               std::uint32_t page, const LeafDigest& leaf) {
  while (at < leaves.size() && leaves[at].first < page) ++at;
  return at < leaves.size() && leaves[at].first == page && leaves[at].second == leaf;
}

template <typename Integer>
bool parseInteger(std::string_view text, Integer& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<TableLeafReading> readTableLeaves(const std::string& databasePath,
                                    const std::vector<std::int64_t>& rootPages,
                                    std::int64_t nowNanoseconds) {
  return readTableLeaves(databasePath, rootPages, nowNanoseconds, nullptr);
}

namespace {

// The main file as this reading found it: its status, position and header.
struct MainFile {
  struct stat status {};
  LogPosition position;
  DatabaseHeader header;
  bool logMode = false;  // write-ahead-log mode
};

// Checks the open main file: a regular file with no rollback journal beside it and a
// well-formed header; outside write-ahead-log mode, one not changed within the settle time.
Status<> checkMainFile(const UniqueFd& database, const std::string& databasePath, std::int64_t nowNanoseconds,
                       MainFile& main) {
  if (!database.valid() || ::fstat(database.get(), &main.status) != 0 || !S_ISREG(main.status.st_mode)) {
    return Error{"main file unreadable"};
  }
  main.position = mainFilePosition(main.status);
  struct stat journal {};
  if (::lstat((databasePath + "-journal").c_str(), &journal) == 0) {
    return Error{"rollback journal present"};
  }
  std::uint8_t first[kDatabaseHeaderBytes];
  if (static_cast<std::uint64_t>(main.status.st_size) < kDatabaseHeaderBytes ||
      !readExactlyAt(database.get(), 0, first, sizeof first)) {
    return Error{"main file header unreadable"};
  }
  const std::optional<DatabaseHeader> header = parseDatabaseHeader(first);
  if (!header) return Error{"main file header malformed"};
  main.header = *header;
  // Only a checkpoint writes the main file of a write-ahead-log database, and it moves
  // pages without changing what they say; any other database's main file changes with
  // every commit, and a commit in the tick of its last change would go unseen.
  main.logMode = first[18] == 2 && first[19] == 2;
  if (!main.logMode && std::max(main.position.modifiedNanoseconds, main.position.changedNanoseconds) >
                           nowNanoseconds - kMainFileSettleNanoseconds) {
    return Error{"main file not settled"};
  }
  return {};
}

// The log as this reading found it, and what of the earlier reading may stand in.
struct LogView {
  struct stat status {};
  bool known = false;  // its status was read
  std::optional<LogFrames> log;
  // The earlier reading stands in for pages the log did not write since (`written`).
  bool remembered = false;
  PageSet written;
};

// Reads the log's frames, from the earlier reading's end when it was of these very files
// and roots, and gathers the pages written since that reading: after it, when the log
// still continues it; or, after a checkpoint restarted the log from its first frame, when
// the log shows every frame its old generation wrote after that reading.
Status<> readLog(const UniqueFd& logFile, const MainFile& main, const std::vector<std::int64_t>& rootPages,
                 bool earlierHeld, const TableLeafMemory& work, LogView& view) {
  const std::uint32_t pageSize = main.header.pageSize;
  view.known = logFile.valid() && ::fstat(logFile.get(), &view.status) == 0;
  const bool mayRemember = earlierHeld && main.logMode && view.known && work.rootPages == rootPages &&
                           work.mainDevice == main.position.device && work.mainInode == main.position.inode &&
                           work.logDevice == static_cast<std::uint64_t>(view.status.st_dev) &&
                           work.logInode == static_cast<std::uint64_t>(view.status.st_ino) &&
                           work.pageSize == pageSize;
  std::optional<LogFrames>& log = view.log;
  if (logFile.valid()) {
    log = mayRemember ? readLogFramesAfter(logFile.get(), work.log) : readLogFrames(logFile.get());
    if (log && !log->frames.empty() && log->header.pageSize != pageSize) {
      return Error{"log page size differs"};
    }
  }
  const bool continued = mayRemember && log && sameLogStart(*log, work.log);
  std::optional<std::vector<std::uint32_t>> beforeRestart;
  if (mayRemember && log && !continued && log->header.checksumHolds && log->header.pageSize == pageSize) {
    beforeRestart = pagesWrittenBeforeRestart(logFile.get(), work.log);
  }
  if (continued) {
    for (std::size_t i = work.log.frames; i < log->frames.size(); ++i) view.written.insert(log->frames[i].page);
  } else if (beforeRestart) {
    view.written.insert(beforeRestart->begin(), beforeRestart->end());
    for (const LogFrame& frame : log->frames) view.written.insert(frame.page);
  }
  view.remembered = continued || beforeRestart.has_value();
  return {};
}

// The database's page count as of the last commit: the log's last frame says it, else the
// main file's header where it is valid, else the main file's size.
std::uint32_t databasePageCount(const MainFile& main, const std::optional<LogFrames>& log) {
  if (log && !log->frames.empty()) return log->frames.back().databasePages;
  const std::uint64_t filePages = static_cast<std::uint64_t>(main.status.st_size) / main.header.pageSize;
  return main.header.pagesFieldValid() && main.header.databasePages <= filePages
             ? main.header.databasePages
             : static_cast<std::uint32_t>(std::min<std::uint64_t>(filePages, UINT32_MAX));
}

// The answer's tables take over the memory of the spare ones of an earlier answer.
void reuseSpareTables(const std::vector<std::int64_t>& rootPages, TableLeafMemory& work, TableLeaves& tables) {
  for (const std::int64_t root : rootPages) {
    if (work.spare.empty() || tables.contains(root)) continue;
    auto table = work.spare.extract(work.spare.begin());
    table.key() = root;
    table.mapped().leaves.clear();
    table.mapped().rowids.clear();
    tables.insert(std::move(table));
  }
  work.spare.clear();
}

// Every table's leaves, digested in file order: the tables' pages lie interleaved, and in
// file order each run of pages is read once. With `memory`, a leaf of the earlier reading
// stands in for its page when `remember` and no page of it was written since.
Status<> digestTables(const PageSource& pages, std::uint32_t usable, const std::vector<std::int64_t>& rootPages,
                      TableLeafMemory* memory, TableLeafMemory& work, bool remember, const PageSet& written,
                      std::uint32_t databasePages, TableLeaves& tables) {
  std::vector<TableLeafDigests*> byIndex;
  work.order.clear();
  for (const std::int64_t root : rootPages) {
    if (root <= 0 || root > static_cast<std::int64_t>(UINT32_MAX)) {
      return Error{"root " + std::to_string(root) + " out of range"};
    }
    Result<TableTreePages> tree = walkTableTree(pages, static_cast<std::uint32_t>(root), usable);
    if (!tree) return Error{"root " + std::to_string(root) + ": " + tree.error()};
    byIndex.push_back(&tables[root]);
    byIndex.back()->leaves.reserve(byIndex.back()->leaves.size() + tree.value().leaves.size());
    for (const std::uint32_t leaf : tree.value().leaves) work.order.emplace_back(leaf, byIndex.size() - 1);
  }
  std::sort(work.order.begin(), work.order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::uint64_t thisReading = ++work.readings;
  work.leavesDigested = 0;
  // A leaf met again (a page two tables name) is read again, into this.
  TableLeafMemory::Leaf again;
  for (const auto& [number, index] : work.order) {
    TableLeafMemory::Leaf* leaf = &again;
    bool stands = false;
    if (memory != nullptr) {
      // Sized once: a table of thousands of leaves is not rehashed as it fills.
      if (work.leaves.empty()) work.leaves.reserve(work.order.size());
      auto [entry, added] = work.leaves.try_emplace(number);
      if (entry->second.reading != thisReading) {
        leaf = &entry->second;
        leaf->reading = thisReading;
        stands = remember && !added && stillStands(*leaf, written, databasePages, number);
      }
    }
    if (!stands) {
      if (Status<> digested = digestLeaf(pages, number, usable, work.overflow, *leaf); !digested) {
        return Error{digested.error()};
      }
      ++work.leavesDigested;
    }
    TableLeafDigests& table = *byIndex[index];
    // In page order: a page a table names twice is listed once.
    if (table.leaves.empty() || table.leaves.back().first != number) table.leaves.emplace_back(number, leaf->digest);
    table.rowids.insert(table.rowids.end(), leaf->rowids.begin(), leaf->rowids.end());
  }
  for (auto& [root, table] : tables) {
    // Leaves in file order mostly hold ascending row ids already.
    if (!std::is_sorted(table.rowids.begin(), table.rowids.end())) std::sort(table.rowids.begin(), table.rowids.end());
    table.rowids.erase(std::unique(table.rowids.begin(), table.rowids.end()), table.rowids.end());
  }
  return {};
}

// Read without a lock: a checkpoint that wrote the main file meanwhile shows in its
// status, and a log that grew or restarted in its header or frame count.
Status<> confirmUnchanged(const UniqueFd& database, const MainFile& main, const UniqueFd& logFile,
                          const std::optional<LogFrames>& log, const std::string& databasePath) {
  struct stat mainFileAfter {};
  if (::fstat(database.get(), &mainFileAfter) != 0 || !sameFile(mainFilePosition(mainFileAfter), main.position)) {
    return Error{"main file changed"};
  }
  if (!logFile.valid()) {
    if (struct stat appeared {}; ::lstat((databasePath + "-wal").c_str(), &appeared) == 0) {
      return Error{"log appeared"};
    }
    return {};
  }
  const std::size_t framesBefore = log ? log->frames.size() : 0;
  // The frames this reading summed are not summed again while the log still ends with
  // them (readLogFramesAfter); the answer is readLogFrames's.
  const std::optional<LogFrames> logAfter =
      log && log->header.checksumHolds
          ? readLogFramesAfter(logFile.get(), KnownLogStart{log->header.salt1, log->header.salt2,
                                                            static_cast<std::uint32_t>(framesBefore),
                                                            log->checksumAfter(framesBefore)})
          : readLogFrames(logFile.get());
  const std::size_t framesAfter = logAfter ? logAfter->frames.size() : 0;
  if (log.has_value() != logAfter.has_value() || framesBefore != framesAfter ||
      (log && (log->header.salt1 != logAfter->header.salt1 || log->header.salt2 != logAfter->header.salt2 ||
               !(log->checksumAfter(framesBefore) == logAfter->checksumAfter(framesAfter))))) {
    return Error{"log changed"};
  }
  return {};
}

// The memory holds this reading, for the next one to take leaves from.
void holdReading(TableLeafMemory& work, const std::vector<std::int64_t>& rootPages, const MainFile& main,
                 const LogView& view, std::uint32_t usable) {
  const LogFrames& log = *view.log;
  work.held = true;
  work.rootPages = rootPages;
  work.mainDevice = main.position.device;
  work.mainInode = main.position.inode;
  work.logDevice = static_cast<std::uint64_t>(view.status.st_dev);
  work.logInode = static_cast<std::uint64_t>(view.status.st_ino);
  work.pageSize = main.header.pageSize;
  work.usableSize = usable;
  work.log = KnownLogStart{log.header.salt1, log.header.salt2, static_cast<std::uint32_t>(log.frames.size()),
                           log.checksumAfter(log.frames.size())};
}

}  // namespace

Result<TableLeafReading> readTableLeaves(const std::string& databasePath,
                                         const std::vector<std::int64_t>& rootPages,
                                         std::int64_t nowNanoseconds, TableLeafMemory* memory) {
  // Without a memory of its own the reading still works in memory it reuses leaf after
  // leaf; it keeps no leaf.
  TableLeafMemory scratch;
  TableLeafMemory& work = memory != nullptr ? *memory : scratch;
  // What the earlier reading kept is given up until this one succeeds.
  const bool earlierHeld = work.held;
  work.held = false;
  const UniqueFd database = openReadOnly(databasePath);
  MainFile main;
  if (Status<> checked = checkMainFile(database, databasePath, nowNanoseconds, main); !checked) {
    return Error{checked.error()};
  }
  const std::uint32_t pageSize = main.header.pageSize;

  const UniqueFd logFile = openReadOnly(databasePath + "-wal");
  LogView view;
  if (Status<> read = readLog(logFile, main, rootPages, earlierHeld, work, view); !read) return Error{read.error()};
  const std::optional<LogFrames>& log = view.log;
  LatestFrames latest;
  if (log) {
    for (std::size_t i = 0; i < log->frames.size(); ++i) latest[log->frames[i].page] = static_cast<std::uint32_t>(i + 1);
  }
  const std::uint32_t databasePages = databasePageCount(main, log);
  PageStore store(database.get(), static_cast<std::uint64_t>(main.status.st_size),
                  logFile.valid() ? logFile.get() : -1, pageSize, PageStore::MainFileReads::kRuns,
                  &work.pages);
  const PageSource pages(store, latest, databasePages);
  const std::uint8_t* firstPage = pages.page(1);
  const std::optional<DatabaseHeader> header =
      firstPage == nullptr ? std::nullopt : parseDatabaseHeader(firstPage);
  if (!header || header->pageSize != pageSize) return Error{"database header unreadable"};
  const std::uint32_t usable = header->usableSize();
  // The leaves the earlier reading holds stand in for pages no frame since wrote.
  const bool remember = memory != nullptr && view.remembered && work.usableSize == usable;

  TableLeafReading reading;
  reading.schemaCookie = header->schemaCookie;
  reuseSpareTables(rootPages, work, reading.tables);
  if (Status<> digested = digestTables(pages, usable, rootPages, memory, work, remember, view.written,
                                       databasePages, reading.tables);
      !digested) {
    return Error{digested.error()};
  }
  if (Status<> same = confirmUnchanged(database, main, logFile, log, databasePath); !same) {
    return Error{same.error()};
  }
  if (memory != nullptr) {
    // Pages that are no longer leaves of the tables.
    std::erase_if(work.leaves, [&](const auto& entry) { return entry.second.reading != work.readings; });
  }
  if (memory != nullptr && main.logMode && view.known && log && log->header.checksumHolds) {
    holdReading(work, rootPages, main, view, usable);
  }
  return reading;
}

std::vector<std::int64_t> rowsOnChangedLeaves(const TableLeafDigests& then,
                                              const TableLeafDigests& now) {
  std::vector<std::int64_t> rows;
  std::size_t at = 0;
  for (const auto& [page, leaf] : now.leaves) {
    if (holdsSame(then.leaves, at, page, leaf)) continue;
    if (leaf.lastRowid < leaf.firstRowid) continue;
    // A table's leaves hold disjoint ranges of row ids, so the leaf's rows are the ids
    // of `now` within its range.
    auto from = std::lower_bound(now.rowids.begin(), now.rowids.end(), leaf.firstRowid);
    auto to = std::upper_bound(from, now.rowids.end(), leaf.lastRowid);
    rows.insert(rows.end(), from, to);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<std::pair<std::int64_t, std::int64_t>> rowRangesOfChangedLeaves(
    const TableLeafDigests& then, const TableLeafDigests& now) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::size_t at = 0;
  for (const auto& [page, leaf] : then.leaves) {
    if (holdsSame(now.leaves, at, page, leaf)) continue;
    if (leaf.lastRowid < leaf.firstRowid) continue;
    ranges.emplace_back(leaf.firstRowid, leaf.lastRowid);
  }
  // Leaves of one reading hold disjoint ranges; sorted, and joined should two overlap.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> joined;
  for (const auto& range : ranges) {
    if (!joined.empty() && range.first <= joined.back().second) {
      joined.back().second = std::max(joined.back().second, range.second);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

std::string leafDigestsText(const TableLeafDigests& table) {
  // Appended in place: a table of thousands of leaves makes no string per field.
  std::string text;
  text.reserve(table.leaves.size() * (kDigestCharacters + 36));
  char number[24];
  auto append = [&](auto value) {
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    text.append(number, end);
  };
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto& [page, leaf] : table.leaves) {
    if (!text.empty()) text += ' ';
    append(page);
    text += ':';
    char hex[kDigestCharacters];
    for (std::size_t i = 0; i < leaf.digest.size(); ++i) {
      hex[2 * i] = kHex[leaf.digest[i] >> 4];
      hex[2 * i + 1] = kHex[leaf.digest[i] & 0x0f];
    }
    text.append(hex, sizeof hex);
    text += ':';
    append(leaf.firstRowid);
    text += ':';
    append(leaf.lastRowid);
  }
  return text;
}

std::optional<TableLeafDigests> parseLeafDigestsText(std::string_view text) {
  TableLeafDigests table;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return std::nullopt;
  // Each leaf takes at least a digest and its three colons and numbers.
  table.leaves.reserve(text.size() / (kDigestCharacters + 6) + 1);
  bool ascending = true;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    std::string_view item = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
      const std::size_t colon = i == 3 ? std::string_view::npos : item.find(':');
      if (i < 3 && colon == std::string_view::npos) return std::nullopt;
      fields[i] = item.substr(0, colon);
      item = colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
    }
    std::uint32_t page = 0;
    LeafDigest leaf;
    if (!parseInteger(fields[0], page) || page == 0 || fields[1].size() != kDigestCharacters ||
        !parseInteger(fields[2], leaf.firstRowid) || !parseInteger(fields[3], leaf.lastRowid)) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < leaf.digest.size(); ++i) {
      const int high = lowercaseHexDigit(fields[1][2 * i]);
      const int low = lowercaseHexDigit(fields[1][2 * i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      leaf.digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (!table.leaves.empty() && table.leaves.back().first >= page) ascending = false;
    table.leaves.emplace_back(page, leaf);
  }
  // Texts list their pages ascending; any other order is read the same, a page twice never.
  if (!ascending) {
    std::sort(table.leaves.begin(), table.leaves.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (std::size_t i = 1; i < table.leaves.size(); ++i) {
    if (table.leaves[i - 1].first == table.leaves[i].first) return std::nullopt;
  }
  return table;
}

}  // namespace orvanel::knowledge::sqlite_log
