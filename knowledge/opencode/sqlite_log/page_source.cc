// Pages are cached by where they came from, so one frame or main-file page is read once.
#include "knowledge/opencode/sqlite_log/page_source.h"

#include "knowledge/opencode/sqlite_log/file_reads.h"
#include "knowledge/opencode/sqlite_log/log_frames.h"

namespace orvanel::knowledge::sqlite_log {

namespace {
constexpr std::uint64_t kMainFileKeyBit = std::uint64_t{1} << 40;
}  // namespace

const std::uint8_t* PageStore::cached(std::uint64_t key, int fd, std::uint64_t offset) {
  const auto found = pages_.find(key);
  if (found != pages_.end()) return found->second.data();
  std::vector<std::uint8_t> bytes(pageSize_);
  if (!readExactly(fd, offset, bytes.data(), bytes.size())) return nullptr;
  return pages_.emplace(key, std::move(bytes)).first->second.data();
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
  return cached(kMainFileKeyBit | page, databaseFd_, offset);
}

const std::uint8_t* PageSource::page(std::uint32_t number) const {
  if (number == 0 || number > databasePages_) return nullptr;
  const auto found = latest_.find(number);
  if (found != latest_.end()) return store_.frameData(found->second);
  return store_.mainFilePage(number);
}

}  // namespace orvanel::knowledge::sqlite_log
