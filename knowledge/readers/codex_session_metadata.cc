// The identity a Codex transcript declares in its "session_meta" record.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/decimal_integer.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/system_error.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::TranscriptParser {
namespace {

// The payload keys codexMetadata copies into lineageJSON. A key the payload lacks is left out
// there rather than written as null.
constexpr const char* kLineageKeys[] = {"forked_from_id",
                                        "forked_from_ordinal_exclusive",
                                        "parent_thread_id",
                                        "history_base",
                                        "history_mode",
                                        "thread_source",
                                        "source"};

}  // namespace

// Reads a number leniently: true gives 1 and false 0, text goes through the decimal parser, and
// what remains goes to jsonTruncatedInteger. A missing member gives nothing, which callers can
// tell from 0.
std::optional<std::int64_t> integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_string()) return parseDecimalInteger(value->get_ref<const std::string&>());
  return jsonTruncatedInteger(value);
}

std::string directCodexParent(const Json& payload) {
  std::string spawned;
  if (const Json* source = jsonMember(payload, "source"); source && source->is_object()) {
    if (const Json* subagent = jsonMember(*source, "subagent"); subagent && subagent->is_object()) {
      if (const Json* spawn = jsonMember(*subagent, "thread_spawn"); spawn && spawn->is_object()) {
        spawned = string(jsonMember(*spawn, "parent_thread_id"));
      }
    }
  }
  return string(jsonMember(payload, "parent_thread_id"), spawned);
}

// The same pattern for a fork: "forked_from_id" first, then the "thread_id" inside "history_base".
std::string snapshotCodexParent(const Json& payload) {
  std::string base;
  if (const Json* history = jsonMember(payload, "history_base"); history && history->is_object()) {
    base = string(jsonMember(*history, "thread_id"));
  }
  return string(jsonMember(payload, "forked_from_id"), base);
}

// The id comes from "id", then "session_id", then `stem`, so it is empty only when all three are.
// A direct parent outranks a fork's origin: with "parent_thread_id" b and "forked_from_id" a, the
// parent is b, and a is still found in lineageJSON.
CodexSessionMetadata codexMetadata(const Json& payload, const std::string& stem) {
  CodexSessionMetadata metadata;
  metadata.id = string(jsonMember(payload, "id"), string(jsonMember(payload, "session_id"), stem));
  metadata.cwd = string(jsonMember(payload, "cwd"));
  metadata.parentSessionID = directCodexParent(payload);
  if (metadata.parentSessionID.empty()) metadata.parentSessionID = snapshotCodexParent(payload);
  metadata.forkPointOrdinal = integer(jsonMember(payload, "forked_from_ordinal_exclusive"));
  Json lineage = Json::object();
  for (const char* key : kLineageKeys) {
    if (const Json* value = jsonMember(payload, key)) lineage[key] = *value;
  }
  metadata.lineageJSON = CanonicalJSON::payload(lineage);
  return metadata;
}

// Looks at the first line alone. A file that cannot be opened or read, an oversized line and a
// refusing checkpoint are errors; a first line that is no session record is an empty optional, so
// callers must tell the two apart.
KnowledgeResult<std::optional<CodexSessionMetadata>> authoritativeCodexMetadata(
    const std::string& file, const Checkpoint& checkpoint) {
  std::optional<OpenedRegularFile> opened = openRegularFile(file, true);
  if (!opened) return KnowledgeError{codes::kSourceOpenFailed, "Could not open " + file, errno};
  std::string line;
  std::string block(static_cast<std::size_t>(kBlockBytes), '\0');
  // Ends at the first newline, at the end of the file, or once the line has outgrown the limit.
  // The last bounds the memory for a file without newlines to the limit plus one block.
  while (static_cast<std::int64_t>(line.size()) <= kRecordLimitBytes) {
    if (checkpoint) {
      if (KnowledgeStatus checked = checkpoint(); !checked) return checked.error();
    }
    const long long got = readFully(opened->fd.get(), block.data(), kBlockBytes);
    if (got < 0) {
      // Saved at once, since building the message may itself change errno.
      const int error = errno;
      return KnowledgeError{codes::kSourceReadFailed,
                            errnoMessage("Could not read " + file, error)};
    }
    if (got == 0) break;
    const void* newline = std::memchr(block.data(), '\n', static_cast<std::size_t>(got));
    if (newline != nullptr) {
      line.append(block.data(), static_cast<const char*>(newline) - block.data());
      break;
    }
    line.append(block.data(), static_cast<std::size_t>(got));
  }
  // Needed after the loop as well: the piece before a newline is appended without a check and can
  // push the line over the limit.
  if (static_cast<std::int64_t>(line.size()) > kRecordLimitBytes) {
    return transcriptRecordTooLarge();
  }
  Result<Json> parsed = parseJsonDocument(line);
  // An empty file and a half-written first line both end here, as "no metadata" rather than as a
  // failure.
  if (!parsed || !parsed.value().is_object()) return std::optional<CodexSessionMetadata>();
  // An untyped flat header line with an id and a time becomes a "session_meta" record here, so
  // both layouts pass the same test below.
  const Json record = codexEnvelope(std::move(parsed.value()));
  const Json* payload = jsonMember(record, "payload");
  if (string(jsonMember(record, "type")) != "session_meta" || payload == nullptr ||
      !payload->is_object()) {
    return std::optional<CodexSessionMetadata>();
  }
  return std::optional<CodexSessionMetadata>(codexMetadata(*payload, fileStem(file)));
}

namespace {

// Records the offset of a line that is a response-item message of a role not yet found.
void noteCodexMessage(std::string_view line, std::int64_t offset, CodexMessageOffsets& found) {
  // Only lines that name a response item and hold a "role" key are decoded; the others
  // cannot be a message item (a quote inside a JSON text is escaped, so "role" with its
  // quotes is a key).
  if (line.find("response_item") == std::string_view::npos ||
      line.find("\"role\"") == std::string_view::npos) {
    return;
  }
  // The text search above can also match inside unrelated values, so the type and the payload are
  // tested again on the parsed record.
  Result<Json> parsed = parseJsonDocument(line);
  if (!parsed || !parsed.value().is_object()) return;
  const Json& record = parsed.value();
  if (string(jsonMember(record, "type")) != "response_item") return;
  const Json* payload = jsonMember(record, "payload");
  if (payload == nullptr || !payload->is_object() ||
      string(jsonMember(*payload, "type")) != "message") {
    return;
  }
  const std::string role = string(jsonMember(*payload, "role"));
  // A negative offset means "not found yet", so the first message of each role keeps its place and
  // later ones change nothing.
  if (role == "user" && found.user < 0) found.user = offset;
  if (role == "assistant" && found.assistant < 0) found.assistant = offset;
}

}  // namespace

// Gives the byte offset of the line that holds the first message of each role, looking no further
// than `endOffset`. A role that is not met keeps its initial negative offset.
KnowledgeResult<CodexMessageOffsets> codexMessageOffsets(const std::string& file,
                                                         std::int64_t endOffset,
                                                         const Checkpoint& checkpoint) {
  std::optional<OpenedRegularFile> opened = openRegularFile(file, true);
  if (!opened) return KnowledgeError{codes::kSourceOpenFailed, "Could not open " + file, errno};
  CodexMessageOffsets found;
  std::string buffer;  // the pending tail followed by the block just read
  std::int64_t position = 0;
  // Both roles usually show within the first records: the blocks start small and grow, so
  // that a file is not read and buffered whole to find them.
  std::int64_t block = 65536;
  while (position < endOffset && (found.user < 0 || found.assistant < 0)) {
    if (checkpoint) {
      if (KnowledgeStatus checked = checkpoint(); !checked) return checked.error();
    }
    // The request is cut at `endOffset`, so bytes appended to the file behind it are not seen. It
    // uses the block size from before the doubling: 65536 first, then 131072, and so on up to
    // kBlockBytes.
    const std::int64_t want = std::min<std::int64_t>(endOffset - position, block);
    block = std::min<std::int64_t>(block * 2, kBlockBytes);
    // The unfinished line stays at the front and the new bytes go behind it, so a line split
    // between two reads is whole again when its newline arrives.
    const std::size_t pending = buffer.size();
    buffer.resize(pending + static_cast<std::size_t>(want));
    const long long got = readFully(opened->fd.get(), buffer.data() + pending, want);
    if (got < 0) {
      const int error = errno;
      return KnowledgeError{codes::kSourceReadFailed,
                            errnoMessage("Could not read " + file, error)};
    }
    // Drops the unfilled end of the buffer after a short read; its zero bytes would otherwise
    // count as part of a line.
    buffer.resize(pending + static_cast<std::size_t>(got));
    if (got == 0) break;
    // Taken before `position` moves on. With 100 bytes pending at position 65536 the buffer starts
    // at 65436, which is the offset of a line at index 0.
    const std::int64_t bufferStart = position - static_cast<std::int64_t>(pending);
    position += got;
    std::size_t lineStart = 0;
    for (;;) {
      const void* newline = std::memchr(buffer.data() + lineStart, '\n', buffer.size() - lineStart);
      if (newline == nullptr) break;
      const std::size_t end = static_cast<const char*>(newline) - buffer.data();
      noteCodexMessage(std::string_view(buffer).substr(lineStart, end - lineStart),
                       bufferStart + static_cast<std::int64_t>(lineStart), found);
      lineStart = end + 1;
    }
    buffer.erase(0, lineStart);
    if (static_cast<std::int64_t>(buffer.size()) > kRecordLimitBytes) {
      return transcriptRecordTooLarge();
    }
  }
  // A last line without a newline counts too: the parse may take it as a record.
  if (position == endOffset && !buffer.empty()) {
    // The buffer now holds what follows the last newline, so its size subtracted from `position`
    // gives the line's start. When the file ended before `endOffset` the tail is not looked at.
    // When both roles are already known the call changes nothing.
    noteCodexMessage(buffer, position - static_cast<std::int64_t>(buffer.size()), found);
  }
  return found;
}

}  // namespace orvanel::knowledge::TranscriptParser
