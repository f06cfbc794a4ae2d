// Whether what a transcript holds beyond its stored size is only a last line its writer
// left cut: bytes without a newline that are no record, on a file that has settled.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/json_reader.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/runtime/incremental_indexer.h"

namespace orvanel::knowledge {

bool IncrementalIndexer::onlyACutLastLine(const std::string& file, std::int64_t storedSize,
                                          std::int64_t size, double modified) const {
  // A writer still at work may complete the line, and a tail the indexer cannot take as
  // one record (longer than a record may be) is its failure to report.
  if (storedSize >= size || !settled(modified) || size - storedSize > TranscriptParser::kRecordLimitBytes) {
    return false;
  }
  // Where the stored copy does not end at a line's end, the file is read anew.
  if (!TranscriptParser::canAppend(file, storedSize)) return false;
  std::optional<OpenedRegularFile> opened = openRegularFile(file, false);
  if (!opened || opened->status.st_size != size) return false;
  // Read in blocks, so that a file that grew by whole lines is known at its first newline.
  // A complete line is a record to index.
  constexpr std::int64_t kBlockBytes = 1048576;
  std::string tail;
  for (std::int64_t at = storedSize; at < size;) {
    const std::size_t length = static_cast<std::size_t>(std::min(kBlockBytes, size - at));
    const std::size_t from = tail.size();
    tail.resize(from + length);
    if (!readExactlyAt(opened->fd.get(), static_cast<std::uint64_t>(at), tail.data() + from,
                       length)) {
      return false;
    }
    if (std::memchr(tail.data() + from, '\n', length) != nullptr) return false;
    at += static_cast<std::int64_t>(length);
  }
  // A whole object is the settled last record the indexer takes.
  Result<Json> decoded = parseJsonDocument(tail);
  return !(decoded && decoded.value().is_object());
}

}  // namespace orvanel::knowledge
