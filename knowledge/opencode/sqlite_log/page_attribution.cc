// Chains and lists are followed no further than the database's size allows, so a cycle
// or a wild count ends as an error.
#include "knowledge/opencode/sqlite_log/page_attribution.h"

#include <string>

#include "knowledge/opencode/sqlite_log/file_reads.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

// The page that holds the lock bytes is never used by the database.
std::uint32_t lockBytePage(std::uint32_t pageSize) {
  constexpr std::uint64_t kLockByteOffset = 0x40000000;
  // Pages count from 1, hence the added one: with 4096-byte pages the offset falls in page 262144
  // + 1 = 262145.
  return static_cast<std::uint32_t>(kLockByteOffset / pageSize + 1);
}

// The range is checked before insertion, so a wild number never grows the bitmap. Zero is out of
// range, which makes a chain that ends early an error; a page already in `owned`, even from an
// earlier call, is one too.
Status<> claimPage(std::uint32_t number, const PageSource& pages,
                   PageSet& owned, const char* what) {
  if (number == 0 || number > pages.databasePages()) {
    return Error{std::string(what) + " page " + std::to_string(number) + " out of range"};
  }
  if (!owned.insert(number).second) {
    return Error{std::string(what) + " page " + std::to_string(number) + " met twice"};
  }
  return {};
}

}  // namespace

Status<> addOverflowPages(const PageSource& pages, const BTreePage& page,
                          PageSet& owned) {
  std::optional<std::vector<BTreePage::Overflow>> chains = page.overflowChains();
  if (!chains) return Error{"malformed cell"};
  for (const BTreePage::Overflow& chain : *chains) {
    if (chain.pageCount > pages.databasePages()) return Error{"overflow chain too long"};
    std::uint32_t number = chain.firstPage;
    for (std::uint32_t i = 0; i < chain.pageCount; ++i) {
      if (Status<> claimed = claimPage(number, pages, owned, "overflow"); !claimed) {
        return claimed;
      }
      // The last page's next-page field is not read, so its value cannot fail the walk.
      if (i + 1 == chain.pageCount) break;
      const std::uint8_t* bytes = pages.page(number);
      if (bytes == nullptr) return Error{"overflow page unreadable"};
      number = bigEndian32(bytes);
    }
  }
  return {};
}

Status<> addFreelistPages(const PageSource& pages, const DatabaseHeader& header,
                          PageSet& owned) {
  // Two 4-byte fields, the next trunk and the leaf count, come first: 4096 usable bytes leave room
  // for 4096 / 4 - 2 = 1022 leaves.
  const std::uint32_t leavesPerTrunk = header.usableSize() / 4 - 2;
  std::uint64_t seen = 0;
  for (std::uint32_t trunk = header.freelistTrunk; trunk != 0;) {
    if (Status<> claimed = claimPage(trunk, pages, owned, "freelist"); !claimed) return claimed;
    const std::uint8_t* bytes = pages.page(trunk);
    if (bytes == nullptr) return Error{"freelist page unreadable"};
    const std::uint32_t leafCount = bigEndian32(bytes + 4);
    if (leafCount > leavesPerTrunk) return Error{"freelist trunk overfull"};
    // Leaves are claimed by number and not read, so `bytes` stays valid for the next-trunk field
    // after the loop.
    for (std::uint32_t i = 0; i < leafCount; ++i) {
      if (Status<> claimed = claimPage(bigEndian32(bytes + 8 + 4 * i), pages, owned, "freelist");
          !claimed) {
        return claimed;
      }
    }
    seen += 1 + leafCount;
    if (seen > pages.databasePages()) return Error{"freelist longer than the database"};
    trunk = bigEndian32(bytes);
  }
  return {};
}

bool isPointerMapPage(std::uint32_t page, std::uint32_t pageSize, std::uint32_t usableSize) {
  if (page < 2) return false;
  // A map page holds 5-byte entries for the pages right after it: 4096 usable bytes give 819 + 1 =
  // 820, so maps fall on pages 2, 822 and 1642.
  const std::uint32_t pagesPerMap = usableSize / 5 + 1;
  std::uint32_t mapPage = (page - 2) / pagesPerMap * pagesPerMap + 2;
  // With 1024-byte pages, all usable, groups are 205 pages long and one map would land on lock
  // page 1048577, so it moves to 1048578.
  if (mapPage == lockBytePage(pageSize)) ++mapPage;
  return mapPage == page;
}

}  // namespace orvanel::knowledge::sqlite_log
