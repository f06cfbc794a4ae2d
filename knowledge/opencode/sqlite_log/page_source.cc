// Pages are kept by where they came from (a frame, or a main-file page), one per slot.
#include "knowledge/opencode/sqlite_log/page_source.h"

#include <algorithm>

#include "knowledge/opencode/sqlite_log/file_reads.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"

namespace orvanel::knowledge::sqlite_log {

namespace {

constexpr std::uint64_t kMainFileKeyBit = std::uint64_t{1} << 40;
constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};
// A few dozen kilobytes of slots: fresh memory costs more than reading a page twice.
constexpr std::size_t kSlotBytes = std::size_t{64} << 10;
constexpr std::size_t kFewestSlots = 16;
// A megabyte of main-file runs: leaves of the tables read in file order share runs.
constexpr std::size_t kRunBytes = std::size_t{1} << 20;

// At least `bytes` of `buffer` (of `size` bytes), made anew only when it is smaller. Left
// uninitialised on purpose: a slot or run is read into before it is used.
std::uint8_t* atLeast(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& size,
                      std::size_t bytes) {
  if (!buffer || size < bytes) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    size = bytes;
  }
  return buffer.get();
}

}  // namespace

PageStore::PageStore(int databaseFd, std::uint64_t databaseFileSize, int logFd,
                     std::uint32_t pageSize, MainFileReads mainFileReads,
                     PageStoreBuffers* buffers)
    : databaseFd_(databaseFd),
      databaseFileSize_(databaseFileSize),
      logFd_(logFd),
      pageSize_(pageSize),
      slotCount_(std::max(kFewestSlots, kSlotBytes / pageSize)),
      slotKeys_(slotCount_, kEmptySlot),
      pagesPerRun_(mainFileReads == MainFileReads::kRuns ? kPagesPerRun : 1),
      runCount_(std::max<std::size_t>(1, kRunBytes / (std::size_t{pagesPerRun_} * pageSize))),
      runKeys_(runCount_, kEmptySlot),
      runPages_(runCount_, 0) {
  PageStoreBuffers& memory = buffers != nullptr ? *buffers : own_;
  slots_ = atLeast(memory.slots, memory.slotBytes, slotCount_ * pageSize);
  runs_ = atLeast(memory.runs, memory.runBytes, runCount_ * pagesPerRun_ * pageSize);
}

const std::uint8_t* PageStore::cached(std::uint64_t key, int fd, std::uint64_t offset) {
  const std::size_t slot =
      static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) % slotCount_;
  std::uint8_t* data = slots_ + slot * pageSize_;
  if (slotKeys_[slot] == key) return data;
  slotKeys_[slot] = kEmptySlot;
  if (!readExactlyAt(fd, offset, data, pageSize_)) return nullptr;
  slotKeys_[slot] = key;
  return data;
}

const std::uint8_t* PageStore::frameData(std::uint32_t frame) {
  if (frame == 0) return nullptr;
  const std::uint64_t offset = kLogHeaderBytes +
                               std::uint64_t{frame - 1} * (kFrameHeaderBytes + pageSize_) +
                               kFrameHeaderBytes;
  return cached(frame, logFd_, offset);
}

const std::uint8_t* PageStore::mainFilePage(std::uint32_t page) {
  if (page == 0) return nullptr;
  const std::uint64_t offset = std::uint64_t{page - 1} * pageSize_;
  // The main file is not read past its size as it was checked: a page beyond it was
  // never written there.
  if (offset + pageSize_ > databaseFileSize_) return nullptr;
  const std::uint64_t run = (page - 1) / pagesPerRun_;
  const std::uint32_t within = (page - 1) % pagesPerRun_;
  const std::size_t slot = static_cast<std::size_t>(run % runCount_);
  std::uint8_t* data = runs_ + slot * pagesPerRun_ * pageSize_;
  if (runKeys_[slot] == run && within < runPages_[slot]) return data + within * pageSize_;
  runKeys_[slot] = kEmptySlot;
  // The whole pages of the run that lie within the main file's size.
  const std::uint64_t start = run * pagesPerRun_ * pageSize_;
  const std::uint64_t pages =
      std::min<std::uint64_t>(pagesPerRun_, (databaseFileSize_ - start) / pageSize_);
  if (!readExactlyAt(databaseFd_, start, data, static_cast<std::size_t>(pages * pageSize_))) {
    return nullptr;
  }
  runKeys_[slot] = run;
  runPages_[slot] = static_cast<std::uint32_t>(pages);
  return data + within * pageSize_;
}

const std::uint8_t* PageSource::page(std::uint32_t number) const {
  if (number == 0 || number > databasePages_) return nullptr;
  const auto found = latest_.find(number);
  if (found != latest_.end()) return store_.frameData(found->second);
  return store_.mainFilePage(number);
}

}  // namespace orvanel::knowledge::sqlite_log
