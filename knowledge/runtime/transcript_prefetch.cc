// Parsing the first windows of transcripts ahead of the index run's writer.
#include "knowledge/runtime/transcript_prefetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/unique_fd.h"

namespace orvanel::knowledge {

// Worker threads and the index run's writer share one list of entries under a mutex. A worker
// claims the first waiting entry, parses it with the lock released and marks it done; take(), on
// the writer's side, moves forward through the list, waits for its file and hands the parse over
// only if the file's status is unchanged. next_ limits how far ahead workers go and held_ counts
// the bytes of finished parses not yet taken. parseFirstWindow serves both the workers and a
// writer that has to parse for itself, so the two give the same kind of result.
KnowledgeResult<FirstWindow> parseFirstWindow(const std::string& file, Provider provider,
                                              std::int64_t size, std::int64_t windowBytes,
                                              const TranscriptParseLimits& limits, bool settled,
                                              const Checkpoint& checkpoint) {
  const std::int64_t end = std::min(windowBytes, size);
  FirstWindow first;
  first.options.takeFinalLine = settled;
  if (provider == Provider::kCodex) {
    KnowledgeResult<TranscriptParser::CodexMessageOffsets> offsets =
        TranscriptParser::codexMessageOffsets(file, size, checkpoint);
    if (!offsets) return offsets.error();
    first.options.codexEventRoles = offsets.value().eventRolesBefore(size);
  }
  TranscriptParser::ParseOptions options = first.options;
  // The returned options keep the file-wide answer; only this copy is narrowed to the window. With
  // size 100 and windowBytes 40, a settled file is parsed to byte 40 with takeFinalLine false,
  // because the line cut there is not the file's last.
  options.takeFinalLine = settled && end == size;
  KnowledgeResult<ParsedSession> parsed =
      TranscriptParser::parse(file, provider, end, limits, true, checkpoint,
                              TranscriptParser::RetainedByteOverflow::kEndWindow, options);
  if (!parsed) return parsed.error();
  first.session = std::move(parsed).value();
  return first;
}

bool TranscriptPrefetch::FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

TranscriptPrefetch::TranscriptPrefetch(Provider provider, std::vector<std::string> files,
                                       std::int64_t windowBytes, TranscriptParseLimits limits,
                                       std::size_t workers)
    : provider_(provider), windowBytes_(windowBytes), limits_(limits) {
  // The list is complete before the first thread starts, since a worker scans it at once and keeps
  // a reference to its entry while unlocked.
  entries_.resize(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    entries_[index].file = std::move(files[index]);
  }
  for (std::size_t count = 0; count < std::max<std::size_t>(workers, 1); ++count) {
    workers_.emplace_back([this] { work(); });
  }
}

TranscriptPrefetch::~TranscriptPrefetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Two flags, because stopping_ is read under the lock by the worker loop, while cancelled_ is
    // atomic and read by a parse that runs without it.
    cancelled_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// Gives nothing for a file that cannot be examined or is not regular. stat follows links, so a
// link has its target's identity.
std::optional<TranscriptPrefetch::FileIdentity> TranscriptPrefetch::identityOf(
    const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

void TranscriptPrefetch::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    std::size_t index = next_;
    while (index < entries_.size() && entries_[index].state != State::kWaiting) ++index;
    // Entries never go back to waiting, so a worker that finds none can end for good.
    if (index >= entries_.size()) return;  // every file is started or gone
    // With next_ at 10, entry 13 may start and entry 14 waits. The entry at next_ is exempt from
    // the byte limit: the writer may be waiting for it while later parses fill held_, and then
    // nobody would move.
    if (index >= next_ + kFilesAhead || (index != next_ && held_ >= kHeldBytes)) {
      changed_.wait(lock);
      continue;
    }
    Entry& entry = entries_[index];
    // Set before unlocking, so that no other worker claims the same entry.
    entry.state = State::kParsing;
    lock.unlock();
    parse(entry);
    lock.lock();
    if (entry.state == State::kGone) {
      entry.outcome.reset();  // dropped while it was parsed
    } else {
      entry.state = State::kDone;
      held_ += entry.heldBytes;
    }
    changed_.notify_all();
  }
}

void TranscriptPrefetch::parse(Entry& entry) {
  // Only the entry's own fields are written here; the writer reads them once it sees the
  // entry done, under the lock.
  entry.before = identityOf(entry.file);
  // Without an outcome, take() answers nothing and the writer parses the file itself.
  if (!entry.before) return;
  const std::int64_t size = entry.before->size;
  const Checkpoint cancellable = [this]() -> KnowledgeStatus {
    if (cancelled_) return KnowledgeError{codes::kIndexCancelled, "The index run ended"};
    return {};
  };
  // Parsed as for a file still changing; the writer takes it for a settled file only when
  // the final line reads the same either way (the file ends with a newline).
  entry.outcome = parseFirstWindow(entry.file, provider_, size, windowBytes_, limits_, false,
                                   cancellable);
  entry.endsWithNewline = size == 0;
  if (size > 0) {
    // O_NONBLOCK keeps the open from hanging if a pipe now has this name. A failed open leaves got
    // at -1, which counts as no final newline.
    UniqueFd fd(::open(entry.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    char last = 0;
    ssize_t got = -1;
    if (fd.get() >= 0) {
      do {
        got = ::pread(fd.get(), &last, 1, size - 1);
      } while (got < 0 && errno == EINTR);
    }
    entry.endsWithNewline = got == 1 && last == '\n';
  }
  // Taken after the last read, so a change during the parse or the newline check shows as a
  // difference from before.
  entry.after = identityOf(entry.file);
  entry.heldBytes = std::min(windowBytes_, size);
}

void TranscriptPrefetch::dropBefore(std::size_t end) {
  for (std::size_t index = next_; index < end; ++index) {
    Entry& entry = entries_[index];
    // An entry still being parsed is only marked gone: its worker is writing the outcome unlocked,
    // discards it on return and never adds it to held_.
    if (entry.state == State::kDone) {
      held_ -= entry.heldBytes;
      entry.outcome.reset();
    }
    entry.state = State::kGone;
  }
  next_ = std::max(next_, end);
}

std::optional<KnowledgeResult<FirstWindow>> TranscriptPrefetch::take(
    const std::string& file, std::int64_t size, bool settled,
    const KnowledgeIndexDeadline& deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t index = next_;
  while (index < entries_.size() && entries_[index].file != file) ++index;
  // An unknown file leaves the list as it is; nothing is dropped for it.
  if (index >= entries_.size()) return std::nullopt;
  dropBefore(index);
  changed_.notify_all();  // the workers may read further ahead now
  Entry& entry = entries_[index];
  while (entry.state == State::kWaiting || entry.state == State::kParsing) {
    if (changed_.wait_for(lock, std::chrono::milliseconds(50), [&] {
          return entry.state != State::kWaiting && entry.state != State::kParsing;
        })) {
      break;
    }
    lock.unlock();
    KnowledgeStatus checked = deadline.check();
    lock.lock();
    if (!checked) {
      // The parse may have finished while the lock was released for the deadline check; a finished
      // one is used despite the expired deadline.
      if (entry.state != State::kDone) {
        entry.state = State::kGone;
        next_ = index + 1;
        changed_.notify_all();
        return KnowledgeResult<FirstWindow>(checked.error());
      }
    }
  }
  held_ -= entry.heldBytes;
  entry.state = State::kGone;
  next_ = index + 1;
  std::optional<KnowledgeResult<FirstWindow>> outcome = std::move(entry.outcome);
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  entry.outcome.reset();
  const std::optional<FileIdentity> before = entry.before;
  const std::optional<FileIdentity> after = entry.after;
  const bool endsWithNewline = entry.endsWithNewline;
  lock.unlock();
  changed_.notify_all();
  if (beforeTake_) beforeTake_(file);
  if (!outcome || !before || !after || !(*before == *after) || before->size != size) {
    return std::nullopt;
  }
  // The earlier comparison covers the time of the parse; this one covers the wait between the
  // parse and its use.
  const std::optional<FileIdentity> now = identityOf(file);
  if (!now || !(*now == *before)) return std::nullopt;
  // A settled file's final line without a newline is read as a record; the worker read the
  // file as one still changing.
  if (settled && std::min(windowBytes_, size) == size && !endsWithNewline) return std::nullopt;
  if (!outcome->ok() && outcome->error().code == codes::kIndexCancelled) return std::nullopt;
  return outcome;
}

}  // namespace orvanel::knowledge
