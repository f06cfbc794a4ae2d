// The database's pages as of one commit of its log: a page's latest frame at or before
// that commit, else the main file's page, and no page past the database's size then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orvanel::knowledge::sqlite_log {

// The memory a PageStore reads pages into. A long-lived owner keeps it from one store to
// the next, so that a store made for every reading touches no fresh memory; what it holds
// between two stores means nothing (each store starts with every slot and run empty).
struct PageStoreBuffers {
  std::unique_ptr<std::uint8_t[]> slots;
  std::size_t slotBytes = 0;
  std::unique_ptr<std::uint8_t[]> runs;
  std::size_t runBytes = 0;
};

// The two files and the pages read from them lately, shared by the sources of several
// commits (a page that no frame between them rewrote is the same page). A frame is read
// into one of a fixed set of slots, and the main file in aligned runs of pages, one read
// each, into another fixed set, so a walk over thousands of pages in file order makes
// few reads and touches little fresh memory. Borrows the descriptors.
class PageStore {
 public:
  // Main-file pages one read brings in: a run, for walks over most pages in file order;
  // a single page, for a few scattered pages (a run would read sixteen times the bytes).
  enum class MainFileReads { kRuns, kSinglePages };

  // With `buffers` (which must outlive the store and serve one store at a time), pages are
  // read into them, grown when too small; without, into memory of the store's own.
  PageStore(int databaseFd, std::uint64_t databaseFileSize, int logFd, std::uint32_t pageSize,
            MainFileReads mainFileReads = MainFileReads::kRuns,
            PageStoreBuffers* buffers = nullptr);
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  std::uint32_t pageSize() const { return pageSize_; }
  // The page data of frame `frame` (1-based) or of the main file's page `page`; nullptr
  // when the read fails or the main file is too short. Valid until the next read from
  // the store.
  const std::uint8_t* frameData(std::uint32_t frame);
  const std::uint8_t* mainFilePage(std::uint32_t page);

 private:
  const std::uint8_t* cached(std::uint64_t key, int fd, std::uint64_t offset);

  // Main-file pages a run holds when reading runs.
  static constexpr std::uint32_t kPagesPerRun = 16;

  int databaseFd_;
  std::uint64_t databaseFileSize_;
  int logFd_;
  std::uint32_t pageSize_;
  std::size_t slotCount_;
  PageStoreBuffers own_;                   // used without buffers of an owner
  std::uint8_t* slots_ = nullptr;          // slotCount_ pages
  std::vector<std::uint64_t> slotKeys_;    // what each slot holds
  std::uint32_t pagesPerRun_;             // kPagesPerRun, or 1 for single pages
  std::size_t runCount_;
  std::uint8_t* runs_ = nullptr;           // runCount_ runs of pagesPerRun_ pages
  std::vector<std::uint64_t> runKeys_;     // which run each holds
  std::vector<std::uint32_t> runPages_;    // how many of its pages were read
};

// Page number -> its latest frame (1-based) among the frames counted.
using LatestFrames = std::unordered_map<std::uint32_t, std::uint32_t>;

class PageSource {
 public:
  // `latest` must outlive the source.
  PageSource(PageStore& store, const LatestFrames& latest, std::uint32_t databasePages)
      : store_(store), latest_(latest), databasePages_(databasePages) {}

  std::uint32_t databasePages() const { return databasePages_; }
  std::uint32_t pageSize() const { return store_.pageSize(); }
  // The page's bytes as of this commit; nullptr for 0, a page past the database's size,
  // or a failed read. Valid until the next page read from the same store.
  const std::uint8_t* page(std::uint32_t number) const;

 private:
  PageStore& store_;
  const LatestFrames& latest_;
  std::uint32_t databasePages_;
};

}  // namespace orvanel::knowledge::sqlite_log
