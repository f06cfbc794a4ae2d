// The "sessions raw" command (also "sessions cat"): a bounded byte range of a session's
// native transcript, exactly as the provider wrote it, so a caller can copy a transcript
// of any size piece by piece and check every piece.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/base64.h"
#include "base/decimal_integer.h"
#include "base/sha256.h"
#include "knowledge/commands/command_grammar.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Why openRegularFile refused the path: a link or a missing file cannot be opened; a file
// of another type (a FIFO, a device, a folder) is no transcript.
KnowledgeError rawOpenFailure(const std::string& path) {
  struct stat status {};
  // Runs after a refused open, only to pick the error. lstat looks at the link itself, so a link
  // to a FIFO is reported as a link; a path that cannot be examined also falls through to "cannot
  // be opened".
  if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) &&
      !S_ISREG(status.st_mode)) {
    return {codes::kRawSourceInvalid,
            "The native session source must be an owner-controlled regular file"};
  }
  return {codes::kRawSourceUnavailable, "The native session source cannot be opened"};
}

}  // namespace

KnowledgeResult<Json> sessionsRawCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  const std::int64_t offset = input.numbers.at("--offset");
  const std::int64_t maximum = input.numbers.at("--max-bytes");
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  SessionQueries queries(runtime.database());
  KnowledgeResult<Json> header = queries.sessionHeader(key.value());
  if (!header) return header;
  KnowledgeResult<std::optional<NativeSourceDescriptor>> descriptor =
      queries.sourceDescriptor(key.value());
  if (!descriptor) return descriptor.error();
  if (!descriptor.value()) {
    return KnowledgeError{codes::kRawSourceUnavailable, "This session has no native source file"};
  }
  const NativeSourceDescriptor& source = *descriptor.value();
  if (source.provider == Provider::kOpencode) {
    return KnowledgeError{
        codes::kRawSourceShared,
        "OpenCode stores multiple sessions in one database; use sessions export for scoped access"};
  }
  std::optional<OpenedRegularFile> opened = openRegularFile(source.url, false);
  if (!opened) return rawOpenFailure(source.url);
  // The owner must be the effective user of this process. The status is the one carried by the
  // opened file, not a new look-up by path.
  if (opened->status.st_uid != ::geteuid() || opened->status.st_size < 0) {
    return KnowledgeError{codes::kRawSourceInvalid,
                          "The native session source must be an owner-controlled regular file"};
  }
  const std::int64_t size = opened->status.st_size;
  // An offset equal to the size passes and gives an empty chunk with eof true, so a caller at the
  // end gets an answer, not an error. The test also keeps size - offset below from going negative.
  if (offset > size) {
    return KnowledgeError{codes::kInvalidOffset, "--offset exceeds the native source size"};
  }
  // For a 1000-byte file, offset 900 and maximum 256 give length 100, next_offset 1000 and eof
  // true; offset 0 gives 256 bytes and next_offset 256.
  const std::int64_t length = std::min(maximum, size - offset);
  std::string chunk(static_cast<std::size_t>(length), '\0');
  std::int64_t got = 0;
  // pread may return fewer bytes than asked, so the loop goes on at offset + got until the range
  // is full. An interrupted call is repeated; the end of the file ends the loop.
  while (got < length) {
    const ssize_t read = ::pread(opened->fd.get(), chunk.data() + got,
                                 static_cast<std::size_t>(length - got), offset + got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += read;
  }
  // A short range is refused whole, never returned as a smaller chunk: `size` was taken at
  // opening, and "bytes" and "eof" below rely on it.
  if (got != length) {
    return KnowledgeError{codes::kRawSourceChanged,
                          "The native source changed during the bounded read"};
  }
  Json result = consumerEnvelope("sessions.raw");
  const Json* storedID = jsonMember(header.value(), "id");
  result["provider"] = std::string(rawValue(source.provider));
  result["session_id"] = storedID != nullptr ? *storedID : Json(source.sessionID);
  result["encoding"] = "base64";
  result["data"] = base64Encode(chunk);
  result["offset"] = offset;
  result["bytes"] = length;
  result["source_size"] = size;
  result["next_offset"] = offset + length;
  // Compares with the size at opening, so bytes appended since then do not count.
  result["eof"] = offset + length == size;
  // Digest of the raw bytes; a caller decodes the base64 before comparing.
  result["chunk_sha256"] = sha256(chunk);
  result["lossless"] = true;
  result["shared_source"] = false;
  return result;
}

}  // namespace orvanel::knowledge
