// Cell decoding never reads past the page's usable size: a varint, a payload or an
// overflow pointer that would is a malformed cell.
#include "knowledge/opencode/sqlite_log/btree_page.h"

#include "knowledge/opencode/sqlite_log/file_reads.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

// Reads the varint at `*at`, advancing it; false when it runs past `end`.
bool readBTreeVarint(const std::uint8_t* bytes, std::uint32_t* at, std::uint32_t end,
                     std::uint64_t* value) {
  // Seven bits per byte, high byte first, with the top bit meaning another byte follows: 0x81 0x01
  // gives (1 << 7) | 1 = 129.
  std::uint64_t result = 0;
  for (int i = 0; i < 9; ++i) {
    if (*at >= end) return false;
    const std::uint8_t byte = bytes[(*at)++];
    // The ninth byte has no continuation bit and gives all eight bits, so 8 * 7 + 8 fills exactly
    // 64.
    if (i == 8) {
      *value = (result << 8) | byte;
      return true;
    }
    result = (result << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t localPayloadBytes(std::uint64_t payloadSize, std::uint32_t usableSize,
                                bool tableLeaf) {
  const std::uint64_t usable = usableSize;
  // With 4096 usable bytes a table leaf cell keeps up to 4061 payload bytes and an index cell up
  // to 1002.
  const std::uint64_t most = tableLeaf ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
  if (payloadSize <= most) return payloadSize;
  const std::uint64_t least = ((usable - 12) * 32 / 255) - 23;
  // Picks the local size that leaves whole overflow pages. For a 5000-byte table leaf payload at
  // 4096 usable, least is 489 and 489 + 4511 % 4092 = 908, so the other 4092 bytes fill one page.
  // When the result exceeds `most`, only `least` bytes stay.
  const std::uint64_t candidate = least + ((payloadSize - least) % (usable - 4));
  return candidate <= most ? candidate : least;
}

std::optional<BTreePage> BTreePage::parse(const std::uint8_t* bytes, std::uint32_t pageNumber,
                                          std::uint32_t usableSize) {
  BTreePage page;
  page.bytes_ = bytes;
  page.usableSize_ = usableSize;
  page.headerOffset_ = btreeHeaderOffset(pageNumber);
  page.type_ = bytes[page.headerOffset_];
  if (!isBTreePageType(page.type_)) return std::nullopt;
  page.cellCount_ = bigEndian16(bytes + page.headerOffset_ + 3);
  // Interior headers are four bytes longer because they end with the rightmost child's page
  // number.
  const std::uint32_t headerBytes = page.isLeaf() ? 8 : 12;
  // A leaf on page 1 with 10 cells ends its pointer array at 100 + 8 + 20 = 128.
  page.pointersEnd_ = page.headerOffset_ + headerBytes + 2 * page.cellCount_;
  if (page.pointersEnd_ > usableSize) return std::nullopt;
  return page;
}

std::uint32_t BTreePage::cellOffset(std::uint32_t index) const {
  const std::uint32_t headerBytes = isLeaf() ? 8 : 12;
  const std::uint32_t offset = bigEndian16(bytes_ + headerOffset_ + headerBytes + 2 * index);
  // Zero can stand for failure because `pointersEnd_` is at least 8, so no accepted offset is ever
  // 0.
  if (offset < pointersEnd_ || offset >= usableSize_) return 0;
  return offset;
}

std::uint32_t BTreePage::leftmostChild() const {
  if (isLeaf()) return 0;
  // An interior page without cells still has one child, the rightmost pointer in its header.
  if (cellCount_ == 0) return bigEndian32(bytes_ + headerOffset_ + 8);
  const std::uint32_t offset = cellOffset(0);
  if (offset == 0 || offset + 4 > usableSize_) return 0;
  return bigEndian32(bytes_ + offset);
}

std::optional<std::vector<std::uint32_t>> BTreePage::tableChildren() const {
  if (type_ != kTableInteriorPage) return std::nullopt;
  std::vector<std::uint32_t> children;
  children.reserve(cellCount_ + 1);
  for (std::uint32_t i = 0; i < cellCount_; ++i) {
    const std::uint32_t offset = cellOffset(i);
    if (offset == 0 || offset + 4 > usableSize_) return std::nullopt;
    children.push_back(bigEndian32(bytes_ + offset));
  }
  // N cells give N + 1 children; this last one comes from the header, not from a cell.
  children.push_back(bigEndian32(bytes_ + headerOffset_ + 8));
  return children;
}

std::optional<std::vector<std::int64_t>> BTreePage::tableLeafRowIds() const {
  std::vector<std::int64_t> rowIds;
  if (!tableLeafRowIds(rowIds)) return std::nullopt;
  return rowIds;
}

bool BTreePage::tableLeafRowIds(std::vector<std::int64_t>& rowIds) const {
  if (type_ != kTableLeafPage) return false;
  rowIds.clear();
  rowIds.reserve(cellCount_);
  for (std::uint32_t i = 0; i < cellCount_; ++i) {
    std::uint32_t at = cellOffset(i);
    if (at == 0) return false;
    std::uint64_t payloadSize = 0;
    std::uint64_t rowId = 0;
    // The payload size is decoded only to move `at` on to the row id behind it.
    if (!readBTreeVarint(bytes_, &at, usableSize_, &payloadSize) ||
        !readBTreeVarint(bytes_, &at, usableSize_, &rowId)) {
      return false;
    }
    // Negative row ids are stored as 64-bit two's complement, which the cast restores.
    rowIds.push_back(static_cast<std::int64_t>(rowId));
  }
  return true;
}

std::optional<std::vector<BTreePage::Overflow>> BTreePage::overflowChains() const {
  std::vector<Overflow> chains;
  // Table interior cells hold only a child and a key, so the answer is an empty list rather than a
  // failure.
  if (type_ == kTableInteriorPage) return chains;
  const bool tableLeaf = type_ == kTableLeafPage;
  // No cell's payload can spill to more pages than a 32-bit page number names.
  constexpr std::uint64_t kLargestPayload = std::uint64_t{1} << 40;
  for (std::uint32_t i = 0; i < cellCount_; ++i) {
    std::uint32_t at = cellOffset(i);
    if (at == 0) return std::nullopt;
    if (type_ == kIndexInteriorPage) at += 4;  // the left child
    std::uint64_t payloadSize = 0;
    if (!readBTreeVarint(bytes_, &at, usableSize_, &payloadSize)) return std::nullopt;
    if (tableLeaf) {
      std::uint64_t rowId = 0;
      if (!readBTreeVarint(bytes_, &at, usableSize_, &rowId)) return std::nullopt;
    }
    // Must precede the narrowing of the page count below: even at 480 usable bytes, 2^40 / 476 is
    // about 2.31 billion, which fits 32 bits.
    if (payloadSize > kLargestPayload) return std::nullopt;
    const std::uint64_t local = localPayloadBytes(payloadSize, usableSize_, tableLeaf);
    if (local == payloadSize) {
      if (at + local > usableSize_) return std::nullopt;
      continue;
    }
    // A spilling cell needs room for its local bytes and the 4-byte number of the first overflow
    // page after them.
    if (at + local + 4 > usableSize_) return std::nullopt;
    const std::uint64_t perPage = usableSize_ - 4;
    Overflow chain;
    chain.firstPage = bigEndian32(bytes_ + at + local);
    // Rounds up, since each overflow page spends 4 bytes on the next page's number: 4092 spilled
    // bytes at 4096 usable need one page, 4093 need two.
    chain.pageCount = static_cast<std::uint32_t>((payloadSize - local + perPage - 1) / perPage);
    chains.push_back(chain);
  }
  return chains;
}

}  // namespace orvanel::knowledge::sqlite_log
