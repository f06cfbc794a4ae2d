// Leaf digests of tables read straight from the files: every leaf and its overflow pages
// are hashed, so a later reading finds the leaves that changed whatever wrote them.
#include "knowledge/opencode/sqlite_log/table_leaves.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
#include "knowledge/opencode/sqlite_log/log_position.h"
#include "knowledge/opencode/sqlite_log/page_attribution.h"
#include "knowledge/opencode/sqlite_log/page_source.h"
#include "knowledge/opencode/sqlite_log/position_parts.h"
#include "knowledge/opencode/sqlite_log/table_tree.h"

namespace orvanel::knowledge::sqlite_log {
namespace {

// A 128-bit hash in hexadecimal.
constexpr std::size_t kDigestCharacters = 32;

// Feeds pages to a 128-bit XXH3 and gives its canonical (big-endian) form in hexadecimal.
class LeafHash final {
 public:
  LeafHash() { XXH3_128bits_reset(&state_); }
  void update(const std::uint8_t* bytes, std::size_t size) {
    XXH3_128bits_update(&state_, bytes, size);
  }
  std::string hexDigest() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(kDigestCharacters, '0');
    for (std::size_t i = 0; i < sizeof canonical.digest; ++i) {
      text[2 * i] = kHex[canonical.digest[i] >> 4];
      text[2 * i + 1] = kHex[canonical.digest[i] & 0x0f];
    }
    return text;
  }

 private:
  XXH3_state_t state_;
};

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

// One leaf's digest, row ids and overflow pages. The leaf's bytes are used up (parsed,
// hashed, its overflow chains listed) before its first overflow page is read, which may
// reuse the memory the leaf was read into.
Result<TableLeafMemory::Leaf> digestLeaf(const PageSource& pages, std::uint32_t number,
                                         std::uint32_t usable) {
  const std::uint8_t* bytes = pages.page(number);
  if (bytes == nullptr) return Error{"page " + std::to_string(number) + " unreadable"};
  const std::optional<BTreePage> page = BTreePage::parse(bytes, number, usable);
  std::optional<std::vector<std::int64_t>> rowids;
  if (page && page->type() == kTableLeafPage) rowids = page->tableLeafRowIds();
  if (!rowids) return Error{"page " + std::to_string(number) + " is not a table leaf"};
  LeafHash digest;
  digest.update(bytes, usable);
  PageSet overflow;
  // Lists the page's chains before it reads any page.
  if (Status<> added = addOverflowPages(pages, *page, overflow); !added) {
    return Error{added.error()};
  }
  TableLeafMemory::Leaf leaf;
  for (const std::uint32_t spill : overflow) {
    const std::uint8_t* spilled = pages.page(spill);
    if (spilled == nullptr) return Error{"page " + std::to_string(spill) + " unreadable"};
    digest.update(spilled, usable);
    leaf.overflow.push_back(spill);
  }
  leaf.digest = LeafDigest{digest.hexDigest(), 0, -1};
  if (!rowids->empty()) {
    leaf.digest.firstRowid = *std::min_element(rowids->begin(), rowids->end());
    leaf.digest.lastRowid = *std::max_element(rowids->begin(), rowids->end());
  }
  leaf.rowids = std::move(*rowids);
  return leaf;
}

// The leaf `number` as `memory` holds it, when no page of it was written since and it lies
// within the database as it is now; nullptr otherwise.
TableLeafMemory::Leaf* rememberedLeaf(TableLeafMemory* memory, const PageSet& written,
                                      std::uint32_t databasePages, std::uint32_t number) {
  if (memory == nullptr || written.contains(number) || number > databasePages) return nullptr;
  const auto found = memory->leaves.find(number);
  if (found == memory->leaves.end()) return nullptr;
  for (const std::uint32_t spill : found->second.overflow) {
    if (written.contains(spill) || spill > databasePages) return nullptr;
  }
  return &found->second;
}

bool sameLogStart(const LogFrames& log, const KnownLogStart& known) {
  return log.header.checksumHolds && log.header.salt1 == known.salt1 &&
         log.header.salt2 == known.salt2 && log.frames.size() >= known.frames &&
         log.checksumAfter(known.frames) == known.checksum;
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

Result<TableLeafReading> readTableLeaves(const std::string& databasePath,
                                         const std::vector<std::int64_t>& rootPages,
                                         std::int64_t nowNanoseconds, TableLeafMemory* memory) {
  // What the earlier reading kept is given up until this one succeeds.
  TableLeafMemory earlier;
  if (memory != nullptr) {
    earlier = std::move(*memory);
    *memory = TableLeafMemory{};
  }
  const UniqueFd database = openReadOnly(databasePath);
  struct stat mainFile {};
  if (!database.valid() || ::fstat(database.get(), &mainFile) != 0 || !S_ISREG(mainFile.st_mode)) {
    return Error{"main file unreadable"};
  }
  const LogPosition main = mainFilePosition(mainFile);
  struct stat journal {};
  if (::lstat((databasePath + "-journal").c_str(), &journal) == 0) {
    return Error{"rollback journal present"};
  }
  std::uint8_t first[kDatabaseHeaderBytes];
  if (static_cast<std::uint64_t>(mainFile.st_size) < kDatabaseHeaderBytes ||
      !readExactlyAt(database.get(), 0, first, sizeof first)) {
    return Error{"main file header unreadable"};
  }
  const std::optional<DatabaseHeader> mainHeader = parseDatabaseHeader(first);
  if (!mainHeader) return Error{"main file header malformed"};
  const std::uint32_t pageSize = mainHeader->pageSize;
  // Only a checkpoint writes the main file of a write-ahead-log database, and it moves
  // pages without changing what they say; any other database's main file changes with
  // every commit, and a commit in the tick of its last change would go unseen.
  const bool logMode = first[18] == 2 && first[19] == 2;
  if (!logMode && std::max(main.modifiedNanoseconds, main.changedNanoseconds) >
                      nowNanoseconds - kMainFileSettleNanoseconds) {
    return Error{"main file not settled"};
  }

  const UniqueFd logFile = openReadOnly(databasePath + "-wal");
  struct stat logStatus {};
  const bool logKnown = logFile.valid() && ::fstat(logFile.get(), &logStatus) == 0;
  // The earlier reading may stand in for pages only of these very files and roots.
  const bool mayRemember = earlier.held && logMode && logKnown && earlier.rootPages == rootPages &&
                           earlier.mainDevice == main.device && earlier.mainInode == main.inode &&
                           earlier.logDevice == static_cast<std::uint64_t>(logStatus.st_dev) &&
                           earlier.logInode == static_cast<std::uint64_t>(logStatus.st_ino) &&
                           earlier.pageSize == pageSize;
  std::optional<LogFrames> log;
  if (logFile.valid()) {
    log = mayRemember ? readLogFramesAfter(logFile.get(), earlier.log) : readLogFrames(logFile.get());
    if (log && !log->frames.empty() && log->header.pageSize != pageSize) {
      return Error{"log page size differs"};
    }
  }
  // The pages the log wrote after the earlier reading; without one that the log still
  // continues, nothing is remembered.
  const bool continued = mayRemember && log && sameLogStart(*log, earlier.log);
  PageSet written;
  if (continued) {
    for (std::size_t i = earlier.log.frames; i < log->frames.size(); ++i) {
      written.insert(log->frames[i].page);
    }
  }
  LatestFrames latest;
  std::uint32_t databasePages = 0;
  if (log && !log->frames.empty()) {
    for (std::size_t i = 0; i < log->frames.size(); ++i) {
      latest[log->frames[i].page] = static_cast<std::uint32_t>(i + 1);
    }
    databasePages = log->frames.back().databasePages;
  } else {
    const std::uint64_t filePages = static_cast<std::uint64_t>(mainFile.st_size) / pageSize;
    databasePages = mainHeader->pagesFieldValid() && mainHeader->databasePages <= filePages
                        ? mainHeader->databasePages
                        : static_cast<std::uint32_t>(std::min<std::uint64_t>(filePages, UINT32_MAX));
  }
  PageStore store(database.get(), static_cast<std::uint64_t>(mainFile.st_size),
                  logFile.valid() ? logFile.get() : -1, pageSize);
  const PageSource pages(store, latest, databasePages);
  const std::uint8_t* firstPage = pages.page(1);
  const std::optional<DatabaseHeader> header =
      firstPage == nullptr ? std::nullopt : parseDatabaseHeader(firstPage);
  if (!header || header->pageSize != pageSize) return Error{"database header unreadable"};
  const std::uint32_t usable = header->usableSize();
  TableLeafMemory* remembered = continued && earlier.usableSize == usable ? &earlier : nullptr;

  TableLeafReading reading;
  reading.schemaCookie = header->schemaCookie;
  TableLeaves& tables = reading.tables;
  // Every table's leaves, digested in file order: the tables' pages lie interleaved, and
  // in file order each run of pages is read once.
  std::vector<std::pair<std::uint32_t, TableLeafDigests*>> leaves;
  for (const std::int64_t root : rootPages) {
    if (root <= 0 || root > static_cast<std::int64_t>(UINT32_MAX)) {
      return Error{"root " + std::to_string(root) + " out of range"};
    }
    Result<TableTreePages> tree = walkTableTree(pages, static_cast<std::uint32_t>(root), usable);
    if (!tree) return Error{"root " + std::to_string(root) + ": " + tree.error()};
    TableLeafDigests& table = tables[root];
    for (const std::uint32_t leaf : tree.value().leaves) leaves.emplace_back(leaf, &table);
  }
  std::sort(leaves.begin(), leaves.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  TableLeafMemory kept;
  // Sized once: a table of thousands of leaves is not rehashed as it fills.
  if (memory != nullptr) kept.leaves.reserve(leaves.size());
  for (const auto& [number, table] : leaves) {
    TableLeafMemory::Leaf leaf;
    if (TableLeafMemory::Leaf* known = rememberedLeaf(remembered, written, databasePages, number)) {
      // Taken once: a page met again is read.
      leaf = std::move(*known);
      remembered->leaves.erase(number);
    } else {
      Result<TableLeafMemory::Leaf> digested = digestLeaf(pages, number, usable);
      if (!digested) return Error{digested.error()};
      leaf = std::move(digested).value();
    }
    table->leaves.emplace(number, leaf.digest);
    table->rowids.insert(table->rowids.end(), leaf.rowids.begin(), leaf.rowids.end());
    if (memory != nullptr) kept.leaves.emplace(number, std::move(leaf));
  }
  for (auto& [root, table] : tables) {
    std::sort(table.rowids.begin(), table.rowids.end());
    table.rowids.erase(std::unique(table.rowids.begin(), table.rowids.end()), table.rowids.end());
  }

  // Read without a lock: a checkpoint that wrote the main file meanwhile shows in its
  // status, and a log that grew or restarted in its header or frame count.
  struct stat mainFileAfter {};
  if (::fstat(database.get(), &mainFileAfter) != 0 ||
      !sameFile(mainFilePosition(mainFileAfter), main)) {
    return Error{"main file changed"};
  }
  if (logFile.valid()) {
    const std::size_t framesBefore = log ? log->frames.size() : 0;
    // The frames this reading summed are not summed again while the log still ends with
    // them (readLogFramesAfter); the answer is readLogFrames's.
    const std::optional<LogFrames> logAfter =
        log && log->header.checksumHolds
            ? readLogFramesAfter(logFile.get(),
                                 KnownLogStart{log->header.salt1, log->header.salt2,
                                               static_cast<std::uint32_t>(framesBefore),
                                               log->checksumAfter(framesBefore)})
            : readLogFrames(logFile.get());
    const std::size_t framesAfter = logAfter ? logAfter->frames.size() : 0;
    if (log.has_value() != logAfter.has_value() || framesBefore != framesAfter ||
        (log && (log->header.salt1 != logAfter->header.salt1 ||
                 log->header.salt2 != logAfter->header.salt2 ||
                 !(log->checksumAfter(framesBefore) == logAfter->checksumAfter(framesAfter))))) {
      return Error{"log changed"};
    }
  } else if (struct stat appeared {}; ::lstat((databasePath + "-wal").c_str(), &appeared) == 0) {
    return Error{"log appeared"};
  }
  if (memory != nullptr && logMode && logKnown && log && log->header.checksumHolds) {
    kept.held = true;
    kept.rootPages = rootPages;
    kept.mainDevice = main.device;
    kept.mainInode = main.inode;
    kept.logDevice = static_cast<std::uint64_t>(logStatus.st_dev);
    kept.logInode = static_cast<std::uint64_t>(logStatus.st_ino);
    kept.pageSize = pageSize;
    kept.usableSize = usable;
    kept.log = KnownLogStart{log->header.salt1, log->header.salt2,
                             static_cast<std::uint32_t>(log->frames.size()),
                             log->checksumAfter(log->frames.size())};
    *memory = std::move(kept);
  }
  return reading;
}

std::vector<std::int64_t> rowsOnChangedLeaves(const TableLeafDigests& then,
                                              const TableLeafDigests& now) {
  std::vector<std::int64_t> rows;
  for (const auto& [page, leaf] : now.leaves) {
    const auto before = then.leaves.find(page);
    if (before != then.leaves.end() && before->second == leaf) continue;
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
  for (const auto& [page, leaf] : then.leaves) {
    const auto after = now.leaves.find(page);
    if (after != now.leaves.end() && after->second == leaf) continue;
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
  std::string text;
  for (const auto& [page, leaf] : table.leaves) {
    if (!text.empty()) text += ' ';
    text += std::to_string(page) + ':' + leaf.digest + ':' + std::to_string(leaf.firstRowid) +
            ':' + std::to_string(leaf.lastRowid);
  }
  return text;
}

std::optional<TableLeafDigests> parseLeafDigestsText(const std::string& text) {
  TableLeafDigests table;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return std::nullopt;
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
        fields[1].find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        !parseInteger(fields[2], leaf.firstRowid) || !parseInteger(fields[3], leaf.lastRowid)) {
      return std::nullopt;
    }
    leaf.digest = std::string(fields[1]);
    if (!table.leaves.emplace(page, std::move(leaf)).second) return std::nullopt;
  }
  return table;
}

}  // namespace orvanel::knowledge::sqlite_log
