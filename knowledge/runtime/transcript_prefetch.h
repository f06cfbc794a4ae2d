// TranscriptPrefetch: the first windows of the transcripts an index run is about to read
// from their start, parsed on worker threads a few files ahead of the run's one writer. The
// writer takes a parse only while the file is still the very file that was parsed, so the
// store ends exactly as a run that parses every file itself leaves it.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "knowledge/indexing/knowledge_index_deadline.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge {

// The first window of a transcript as a replacement reads it: the options every window of
// the file shares (a Codex file's event roles are those of the whole file) and the parse
// of bytes [0, min(window, size)).
struct FirstWindow {
  TranscriptParser::ParseOptions options;
  ParsedSession session;
};

// The first window of a file of `size` bytes, read with windows of `windowBytes` within
// `limits`; `settled` says whether the file has stopped changing (its final line is taken
// when the window reaches the end). Errors: the Codex event-role scan's and the parser's,
// the checkpoint's among them.
KnowledgeResult<FirstWindow> parseFirstWindow(const std::string& file, Provider provider,
                                              std::int64_t size, std::int64_t windowBytes,
                                              const TranscriptParseLimits& limits, bool settled,
                                              const Checkpoint& checkpoint);

class TranscriptPrefetch final {
 public:
  // How far ahead of the writer the workers read: at most this many files beyond the one it
  // takes next, and beyond that one no new file once the parses waiting for it hold this
  // many bytes of transcript.
  static constexpr std::size_t kFilesAhead = 4;
  static constexpr std::int64_t kHeldBytes = 64 * 1024 * 1024;

  // Starts `workers` threads (at least one) that parse the first windows of `files`, the
  // Claude or Codex transcripts of `provider` in the order the writer visits them, with
  // windows of `windowBytes` within `limits`. The workers read transcripts only: no store,
  // no clock.
  TranscriptPrefetch(Provider provider, std::vector<std::string> files, std::int64_t windowBytes,
                     TranscriptParseLimits limits, std::size_t workers);
  // Stops the workers (a parse in progress ends at its next line) and joins them.
  ~TranscriptPrefetch();
  TranscriptPrefetch(const TranscriptPrefetch&) = delete;
  TranscriptPrefetch& operator=(const TranscriptPrefetch&) = delete;

  // Runs on the writer's thread once a file's parse is done and before it is checked, with
  // the file's path (tests change the file there).
  void beforeTake(std::function<void(const std::string&)> hook) { beforeTake_ = std::move(hook); }

  // What parseFirstWindow gives now for `file` of `size` bytes with `settled`, as a worker
  // made it: its first window, or the error its event-role scan or parse gave. Nothing,
  // and the caller parses the file itself, when the file was not prefetched, when it is no
  // longer the very file that was parsed (device, inode, size and both times), or when its
  // final line would be read differently. Waits for the file's parse (a free worker takes
  // it up next), checking `deadline` after every 50 ms of waiting (its index_timeout is
  // then the answer). Files before `file` that were never taken are dropped. The writer's
  // thread only.
  std::optional<KnowledgeResult<FirstWindow>> take(const std::string& file, std::int64_t size,
                                                   bool settled,
                                                   const KnowledgeIndexDeadline& deadline);

 private:
  // The status fields that tell one state of a file from another.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileIdentity& other) const;
  };
  enum class State { kWaiting, kParsing, kDone, kGone };
  struct Entry {
    std::string file;
    State state = State::kWaiting;
    // Of a done parse: the file before and after it was read, whether its last byte is a
    // newline, the bytes it holds against kHeldBytes and what the parse gave.
    std::optional<FileIdentity> before;
    std::optional<FileIdentity> after;
    bool endsWithNewline = false;
    std::int64_t heldBytes = 0;
    std::optional<KnowledgeResult<FirstWindow>> outcome;
  };

  static std::optional<FileIdentity> identityOf(const std::string& file);
  void work();
  // Parses the entry's file outside the lock and fills in what a done entry holds.
  void parse(Entry& entry);
  // Drops entries [next_, end): their parses are discarded.
  void dropBefore(std::size_t end);

  const Provider provider_;
  const std::int64_t windowBytes_;
  const TranscriptParseLimits limits_;
  std::function<void(const std::string&)> beforeTake_;

  std::mutex mutex_;
  std::condition_variable changed_;  // an entry was started, finished or taken
  std::vector<Entry> entries_;       // never resized after construction
  std::size_t next_ = 0;             // the first entry the writer may still take
  std::int64_t held_ = 0;            // heldBytes of the done entries not yet taken
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
  std::vector<std::thread> workers_;
};

}  // namespace orvanel::knowledge
