// One b-tree page decoded with every offset checked against the page: its type, its
// cells' positions, a table interior page's children, a table leaf's row ids, and where
// the payload of a cell spills to overflow pages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanel::knowledge::sqlite_log {

inline constexpr std::uint8_t kIndexInteriorPage = 0x02;
inline constexpr std::uint8_t kTableInteriorPage = 0x05;
inline constexpr std::uint8_t kIndexLeafPage = 0x0a;
inline constexpr std::uint8_t kTableLeafPage = 0x0d;

inline bool isBTreePageType(std::uint8_t type) {
  return type == kIndexInteriorPage || type == kTableInteriorPage || type == kIndexLeafPage ||
         type == kTableLeafPage;
}

// Where a page's b-tree header starts: page 1 holds the database header first.
inline std::uint32_t btreeHeaderOffset(std::uint32_t pageNumber) {
  return pageNumber == 1 ? 100 : 0;
}

class BTreePage {
 public:
  // The page `bytes` (page number `pageNumber`, `usableSize` bytes used) as a b-tree page;
  // nothing when its type byte is not a b-tree type or its cell pointer array does not fit.
  // Borrows `bytes`, which must stay unchanged while the page is used.
  static std::optional<BTreePage> parse(const std::uint8_t* bytes, std::uint32_t pageNumber,
                                        std::uint32_t usableSize);

  std::uint8_t type() const { return type_; }
  bool isLeaf() const { return type_ == kTableLeafPage || type_ == kIndexLeafPage; }
  std::uint32_t cellCount() const { return cellCount_; }

  // A table interior page's children, left children in order then the rightmost; nothing
  // for another type or a cell that does not fit.
  std::optional<std::vector<std::uint32_t>> tableChildren() const;
  // The first child (leftmost) of an interior page; 0 for a leaf.
  std::uint32_t leftmostChild() const;
  // A table leaf's row ids in cell order; nothing for another type or a malformed cell.
  std::optional<std::vector<std::int64_t>> tableLeafRowIds() const;
  // The same into `rowIds` (replacing what it held, keeping its memory); false, and
  // `rowIds` unspecified, where the other gives nothing.
  bool tableLeafRowIds(std::vector<std::int64_t>& rowIds) const;

  struct Overflow {
    std::uint32_t firstPage = 0;
    std::uint32_t pageCount = 0;
  };
  // The overflow chains of the cells that carry payload (table leaf, index leaf and index
  // interior cells) and spill; nothing for a malformed cell.
  std::optional<std::vector<Overflow>> overflowChains() const;

 private:
  BTreePage() = default;
  // The offset of cell `index` within the page, checked to lie past the pointer array
  // and inside the usable size; 0 when it does not.
  std::uint32_t cellOffset(std::uint32_t index) const;

  const std::uint8_t* bytes_ = nullptr;
  std::uint32_t usableSize_ = 0;
  std::uint32_t headerOffset_ = 0;
  std::uint8_t type_ = 0;
  std::uint32_t cellCount_ = 0;
  std::uint32_t pointersEnd_ = 0;
};

// How many payload bytes of a cell stay on its page, for a table leaf or an index page.
std::uint64_t localPayloadBytes(std::uint64_t payloadSize, std::uint32_t usableSize,
                                bool tableLeaf);

}  // namespace orvanel::knowledge::sqlite_log
