// Session assembly: a whole transcript or its appended tail as canonical messages, kept
// within the parse limits, with the session's identity, times and title.
#include <dirent.h>
#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include "base/json_reader.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/grapheme_clusters.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::TranscriptParser {
namespace {

// Turns a transcript into canonical messages, either whole (parse) or from an offset on
// (parseAppend). Both give scanRelevantRecords a callback that drops repeated Codex events, maps
// the record, and then joins it to the last message or retains it as a new one within the message
// and byte limits. The callback answers true to go on, false to end the window before the record,
// or an error to fail. The message list, the retained byte count and the next ordinal have to move
// together. parse also settles identity, times and title from the path, side files and records.
constexpr std::int64_t kTitleCharacters = 120;
// With the three dots added, a cut title comes to 120 characters, the same bound that an uncut one
// has.
constexpr std::int64_t kTitleKeptCharacters = 117;
constexpr const char* kInjectedPrefixes[] = {"# AGENTS.md instructions", "<environment_context>",
                                             "<permissions instructions>", "<recommended_plugins>",
                                             "<apps_instructions>", "<user_instructions>", "<user_info>"};

KnowledgeError memoryLimit() {
  return {codes::kTranscriptMemoryLimit, "Transcript exceeds the aggregate retained byte limit"};
}

// Tests before adding, because signed overflow is undefined. The test itself needs b to be zero or
// more, which holds for the string sizes passed here.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

// Whether retaining `estimate` more bytes stays inside the limit.
bool fits(std::int64_t retained, std::int64_t estimate, const TranscriptParseLimits& limits) {
  // The room left is compared with the estimate instead of adding the two, since an estimate may
  // be saturated at the largest value. With a limit of 100 and 90 retained, an estimate of 10 fits
  // and 11 does not.
  return retained >= 0 && retained <= limits.maximumRetainedBytes &&
         limits.maximumRetainedBytes - retained >= estimate;
}

// A space or a colon ends the name, so a tag with attributes is not taken for wrapping markup and
// stays in the text.
bool isTagNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A prompt without the markup programs wrap around it: a leading
// <command-message>…</command-message> element goes whole; any other leading tag (such as
// <USER_REQUEST> or <command-name>) goes with its closing tag, its content kept.
std::string withoutLeadingMarkup(std::string_view prompt) {
  std::string text(prompt);
  // Each round takes one leading tag, and eight rounds bound the work on deeply wrapped text. For
  // a command-message element followed by a command-name element around "/fix", the first round
  // drops the former whole, the second unwraps the latter, and the third stops at the slash.
  for (int round = 0; round < 8; ++round) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    if (text[start] != '<') break;
    std::size_t end = start + 1;
    while (end < text.size() && isTagNameCharacter(text[end])) ++end;
    // Stops at an empty name (a closing tag or a lone "<"), at a tag cut off by the end of the
    // text, and at anything but ">" after the name. The text is then kept as it stands.
    if (end == start + 1 || end >= text.size() || text[end] != '>') break;
    const std::string name = text.substr(start + 1, end - start - 1);
    const std::string closing = "</" + name + ">";
    const std::size_t close = text.find(closing, end + 1);
    if (name == "command-message" && close != std::string::npos) {
      text.erase(0, close + closing.size());
      continue;
    }
    // The closing tag has to go first: erasing the front would shift the text and make the
    // position in close wrong. An opening tag with no closing one is still removed.
    if (close != std::string::npos) text.erase(close, closing.size());
    text.erase(0, end + 1);
  }
  return text;
}

// The title a user message gives, or nothing when it is injected context or only markup.
std::optional<std::string> promptTitle(const TranscriptMessage& message) {
  if (message.role != "user") return std::nullopt;
  const std::string display = message.displayText();
  // Tested before the markup is stripped, because prefixes such as the environment_context tag are
  // leading tags themselves and would no longer be there to match.
  if (isInjectedContext(display)) return std::nullopt;
  const std::string prompt = withoutLeadingMarkup(display);
  if (prompt.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return boundedTitle(prompt);
}

// Whether a user message gives the session its title.
bool hasPromptTitle(const std::vector<TranscriptMessage>& messages) {
  for (const TranscriptMessage& message : messages) {
    if (promptTitle(message)) return true;
  }
  return false;
}

// The earliest user message that yields a title wins; injected context before it is passed over.
// With no such message the session id serves as the title.
std::string chooseTitle(const std::vector<TranscriptMessage>& messages, const std::string& id) {
  for (const TranscriptMessage& message : messages) {
    if (std::optional<std::string> title = promptTitle(message)) return *title;
  }
  return id;
}

// The retention step shared by parse and append. Returns false when the window must end
// before this record (the retained-byte limit with overflow = kEndWindow and at least one
// message already retained).
KnowledgeResult<bool> retainOrEnd(TranscriptMessage message,
                                  const std::optional<SourceRecordReference>& reference,
                                  std::vector<TranscriptMessage>& messages, std::int64_t& retained,
                                  const TranscriptParseLimits& limits, std::int64_t existing,
                                  RetainedByteOverflow overflow) {
  // A window without messages cannot end early: if its first message is over the byte limit,
  // retain reports an error, where false would leave a window that holds nothing.
  if (overflow == RetainedByteOverflow::kFail || messages.empty()) {
    if (KnowledgeStatus kept =
            retain(std::move(message), reference, messages, retained, limits, existing);
        !kept) {
      return kept.error();
    }
    return true;
  }
  // The message limit is an error even when byte overflow would only end the window. existing
  // counts messages from before this window: with a limit of 100 and 98 existing, two more are
  // taken and the third fails.
  if (existing < 0 || limits.maximumMessages <= existing ||
      static_cast<std::int64_t>(messages.size()) >= limits.maximumMessages - existing) {
    return KnowledgeError{codes::kTranscriptMessageLimit,
                          "Transcript exceeds the aggregate message limit"};
  }
  if (reference) {
    for (CanonicalBlock& block : message.blocks) {
      block = block.externalized(*reference, kPreviewCharacters);
    }
  }
  const std::int64_t estimate = estimatedBytes(message);
  // Nothing has been added at this point, so the list and the byte count still describe the
  // records before this one.
  if (!fits(retained, estimate, limits)) return false;
  messages.push_back(std::move(message));
  retained += estimate;
  return true;
}

// Joins the blocks of a Codex item that continues the window's last message to that
// message, numbered after its blocks (externalized first when a reference is given). Returns
// false when the window must end before this record, as retainOrEnd does.
KnowledgeResult<bool> joinLast(TranscriptMessage continuation,
                               const std::optional<SourceRecordReference>& reference,
                               std::vector<TranscriptMessage>& messages, std::int64_t& retained,
                               const TranscriptParseLimits& limits, RetainedByteOverflow overflow) {
  if (reference) {
    for (CanonicalBlock& block : continuation.blocks) {
      block = block.externalized(*reference, kPreviewCharacters);
    }
  }
  // The estimate includes the continuation's own id, role and other message fields although only
  // its blocks are moved, so the count errs on the high side. The message limit needs no check
  // here, as the number of messages stays the same.
  const std::int64_t estimate = estimatedBytes(continuation);
  if (!fits(retained, estimate, limits)) {
    if (overflow == RetainedByteOverflow::kFail) return memoryLimit();
    return false;
  }
  // The list must not be empty; both callers test that before they join.
  TranscriptMessage& last = messages.back();
  for (CanonicalBlock& block : continuation.blocks) {
    // Block ordinals go on from the last block: after ordinal 4 the joined blocks become 5, 6 and
    // so on. A message without blocks starts at 0.
    block.ordinal = last.blocks.empty() ? 0 : last.blocks.back().ordinal + 1;
    last.blocks.push_back(std::move(block));
  }
  retained += estimate;
  return true;
}

// The Codex event roles a parse of [.., endOffset) applies: the given ones, else those of
// the file's bytes up to endOffset. Other providers have none.
KnowledgeResult<CodexEventRoles> codexEventRolesFor(const std::string& file, Provider provider,
                                                    std::int64_t endOffset,
                                                    const Checkpoint& checkpoint,
                                                    const ParseOptions& options) {
  if (provider != Provider::kCodex) return CodexEventRoles{};
  if (options.codexEventRoles) return *options.codexEventRoles;
  KnowledgeResult<CodexMessageOffsets> offsets = codexMessageOffsets(file, endOffset, checkpoint);
  if (!offsets) return offsets.error();
  return offsets.value().eventRolesBefore(endOffset);
}

// False for a Codex event record of a role whose messages come from response items: the
// event repeats an item, so it counts for nothing, not even the session's times.
bool takesCodexEvent(const Json& record, Provider provider, const CodexEventRoles& roles) {
  if (provider != Provider::kCodex) return true;
  const std::string role = codexEventRole(record);
  // No event role means the record is not such an event, so the ordinary mapping handles it.
  if (role.empty()) return true;
  return role == "user" ? roles.user : roles.assistant;
}

}  // namespace

// Counts the bytes of the listed strings only, not object or container overhead, so the retained
// limit bounds the text held rather than the exact memory used.
std::int64_t estimatedBytes(const TranscriptMessage& message) {
  std::int64_t total = 0;
  for (const std::string* field :
       {&message.id, &message.parentID, &message.timestamp, &message.role, &message.model}) {
    total = saturatingAdd(total, static_cast<std::int64_t>(field->size()));
  }
  for (const CanonicalBlock& block : message.blocks) {
    for (const std::string* field :
         {&block.kind, &block.text, &block.name, &block.callID, &block.payloadJSON}) {
      total = saturatingAdd(total, static_cast<std::int64_t>(field->size()));
    }
  }
  return total;
}

// The steps run in a fixed order: the message count is checked, large blocks are externalized, and
// only then is the size estimated, so that the limit is charged for what is really kept. On
// failure neither the list nor retainedBytes has changed.
KnowledgeStatus retain(TranscriptMessage message,
                       const std::optional<SourceRecordReference>& sourceReference,
                       std::vector<TranscriptMessage>& messages, std::int64_t& retainedBytes,
                       const TranscriptParseLimits& limits, std::int64_t existingMessages) {
  if (existingMessages < 0 || limits.maximumMessages <= existingMessages ||
      static_cast<std::int64_t>(messages.size()) >= limits.maximumMessages - existingMessages) {
    return KnowledgeError{codes::kTranscriptMessageLimit,
                          "Transcript exceeds the aggregate message limit"};
  }
  if (sourceReference) {
    for (CanonicalBlock& block : message.blocks) {
      block = block.externalized(*sourceReference, kPreviewCharacters);
    }
  }
  const std::int64_t estimate = estimatedBytes(message);
  if (!fits(retainedBytes, estimate, limits)) return memoryLimit();
  messages.push_back(std::move(message));
  retainedBytes += estimate;
  return {};
}

// Surrounding white space is trimmed first so that it cannot hide a prefix. The comparison is
// case-sensitive and looks at the start only, so a prompt that mentions such a tag further on is
// not treated as injected.
bool isInjectedContext(std::string_view text) {
  const std::string stripped = trimmed(text);
  for (const char* prefix : kInjectedPrefixes) {
    if (std::string_view(stripped).starts_with(prefix)) return true;
  }
  return false;
}

// Collapses each run of white space to one space and drops it at both ends, so a title is a single
// line: "  Fix\n\nthe bug " becomes "Fix the bug". The length is then measured in grapheme
// clusters, so a cut does not split an accented letter or an emoji.
std::string boundedTitle(std::string_view text) {
  std::string joined;
  std::string piece;
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  std::int32_t index = 0;
  auto flush = [&]() {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  while (index < length) {
    const std::int32_t start = index;
    UChar32 c;
    // Moves index past one code point and makes c negative for malformed UTF-8. Such bytes are not
    // white space here and are copied unchanged.
    U8_NEXT(text.data(), index, length, c);
    if (c >= 0 && (u_isUWhiteSpace(c) || c == '\n' || c == '\r' || c == '\t')) {
      flush();
    } else {
      piece.append(text.data() + start, static_cast<std::size_t>(index - start));
    }
  }
  flush();
  // The text is short enough exactly when taking its first 120 clusters changes nothing. A text of
  // 121 clusters is cut to 117 plus the dots.
  if (leadingGraphemeClusters(joined, kTitleCharacters) == joined) return joined;
  return leadingGraphemeClusters(joined, kTitleKeptCharacters) + "...";
}

std::optional<Json> jsonObject(const std::string& file) {
  std::optional<OpenedRegularFile> opened = openRegularFile(file, false);
  if (!opened || opened->status.st_size > kSideFileLimitBytes) return std::nullopt;
  // The extra byte reveals a file that grew past the limit after its size was taken: the read then
  // returns one byte more than allowed and the file is refused instead of being parsed cut short.
  std::string bytes(static_cast<std::size_t>(kSideFileLimitBytes) + 1, '\0');
  const long long got = readFully(opened->fd.get(), bytes.data(), kSideFileLimitBytes + 1);
  if (got < 0 || got > kSideFileLimitBytes) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  Result<Json> parsed = parseJsonDocument(bytes);
  // Arrays and bare values are refused too, so callers can look up members without checking the
  // type again.
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<Json> sessionMetadata(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // On success the directory stream owns the descriptor and closedir closes it; only after a
  // failure must it be closed by hand.
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) continue;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "json") names.push_back(name);
  }
  ::closedir(directory);
  // readdir gives names in no set order, so sorting makes the same folder yield the same metadata
  // file each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::optional<Json> object = jsonObject(folder + "/" + name);
    // One of the two members is enough, so unrelated JSON files are passed over and the caller
    // must cope with a missing id or cwd.
    if (object && (object->contains("id") || object->contains("cwd"))) return object;
  }
  return std::nullopt;
}

// Tells whether reading may go on at offset, by checking that the bytes before it end on a whole
// record. Opening or reading failures answer false.
bool canAppend(const std::string& file, std::int64_t offset) {
  if (offset < 1) return false;
  // A single-document session is rewritten whole, never appended to.
  if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0) return false;
  std::optional<OpenedRegularFile> opened = openRegularFile(file, true);
  if (!opened) return false;
  char bytes[2] = {0, 0};
  ssize_t got;
  do {
    // Reads the byte before the offset and the one at it. For offset 100 these are bytes 99 and
    // 100: a newline at 99 means the earlier part ended with a full line, even if the file stops
    // there and one byte is all that comes back.
    got = ::pread(opened->fd.get(), bytes, 2, offset - 1);
  } while (got < 0 && errno == EINTR);
  if (got >= 1 && bytes[0] == '\n') return true;
  // The stored copy ends with a final line taken before its newline was written: the
  // newline that now follows it completes that record.
  return got == 2 && bytes[0] == '}' && bytes[1] == '\n';
}

// Identity is built in layers: the path gives first values, side files refine them, records
// replace them, and fallbacks fill what is still empty after the scan. The title and key come last
// because both use the final id.
KnowledgeResult<ParsedSession> parse(const std::string& file, Provider provider,
                                     std::int64_t endOffset, const TranscriptParseLimits& limits,
                                     bool externalizeLargeRecords, const Checkpoint& checkpoint,
                                     RetainedByteOverflow overflow, const ParseOptions& options) {
  KnowledgeResult<CodexEventRoles> eventRoles =
      codexEventRolesFor(file, provider, endOffset, checkpoint, options);
  if (!eventRoles) return eventRoles.error();
  ParsedSession session;
  session.provider = provider;
  session.path = file;
  session.id = fileStem(file);
  Json lineage = Json::object();
  bool metadataTaken = false;
  std::optional<Json> grokSummary;
  if (provider == Provider::kClaude && lastComponent(parentPath(file)) == "subagents") {
    // A sub-agent's transcript lies in its parent session's folder:
    // PROJECT/SESSION/subagents/agent-NAME.jsonl.
    session.parentSessionID = lastComponent(parentPath(parentPath(file)));
  }
  if (provider == Provider::kGrok) {
    // The folder names the session here, as the file itself has a fixed name:
    // ".../abc/chat_history.jsonl" gives the id "abc". The side files are looked up in the same
    // folder.
    const std::string folder = parentPath(file);
    session.id = lastComponent(folder);
    if (std::optional<Json> context = jsonObject(folder + "/prompt_context.json")) {
      session.cwd = string(jsonMember(*context, "cwd"));
    }
    grokSummary = jsonObject(folder + "/summary.json");
    // The repository root is only a substitute, used when the prompt context gave no working
    // folder.
    if (grokSummary && session.cwd.empty()) {
      session.cwd = string(jsonMember(*grokSummary, "git_root_dir"));
    }
  } else if (provider == Provider::kAntigravity) {
    // Climbs three levels, past logs and .system_generated, to the folder that is named after the
    // session.
    const std::string folder = parentPath(parentPath(parentPath(file)));
    session.id = lastComponent(folder);
    if (std::optional<Json> metadata = sessionMetadata(folder)) {
      session.id = string(jsonMember(*metadata, "id"), session.id);
      session.cwd = string(jsonMember(*metadata, "cwd"));
    }
  }
  std::int64_t ordinal = 0;
  std::int64_t retained = 0;
  KnowledgeResult<ScanResult> scanned = scanRelevantRecords(
      file, provider, 0, endOffset, limits, externalizeLargeRecords, checkpoint,
      [&](const Json& record, const std::optional<SourceRecordReference>& reference,
          std::int64_t) -> KnowledgeResult<bool> {
        if (!takesCodexEvent(record, provider, eventRoles.value())) return true;
        const std::string ts = recordTimestamp(record, provider);
        std::optional<TranscriptMessage> mapped;
        if (provider == Provider::kCodex) {
          const Json* payload = jsonMember(record, "payload");
          // Only the first session_meta record sets the identity, with all its fields together;
          // later ones leave it alone.
          if (!metadataTaken && string(jsonMember(record, "type")) == "session_meta" && payload &&
              payload->is_object()) {
            const CodexSessionMetadata metadata = codexMetadata(*payload, fileStem(file));
            session.id = metadata.id;
            session.cwd = metadata.cwd;
            session.parentSessionID = metadata.parentSessionID;
            session.forkPointOrdinal = metadata.forkPointOrdinal;
            session.lineageJSON = metadata.lineageJSON;
            metadataTaken = true;
          }
        } else if (provider == Provider::kClaude) {
          // Looks for sessionId, then session_id, then keeps the id found so far, so the latest
          // record that names one decides.
          session.id =
              string(jsonMember(record, "sessionId"), string(jsonMember(record, "session_id"), session.id));
          session.cwd = string(jsonMember(record, "cwd"), session.cwd);
        }
        // A continuation adds to the last message, whose number is ordinal - 1, and so leaves
        // ordinal alone. With no message in the window yet there is nothing to join, and the
        // record is mapped as a message of its own below.
        if (provider == Provider::kCodex && codexContinues(record) && !session.messages.empty()) {
          if (std::optional<TranscriptMessage> part = message(provider, record, ordinal - 1, ts)) {
            KnowledgeResult<bool> kept = joinLast(std::move(*part), reference, session.messages,
                                                  retained, limits, overflow);
            if (!kept || !kept.value()) return kept;
          }
        } else if ((mapped = message(provider, record, ordinal, ts))) {
          KnowledgeResult<bool> kept = retainOrEnd(std::move(*mapped), reference, session.messages,
                                                   retained, limits, 0, overflow);
          // Passes on both an error and a false. Leaving here keeps the ordinal and the times from
          // counting a record that was not retained.
          if (!kept || !kept.value()) return kept;
          ++ordinal;
        }
        // Times count only records that the window keeps.
        if (!ts.empty()) {
          // Times are compared as text, which follows time order as long as they share one
          // sortable form. Taking the least and the greatest means records need not be in order.
          if (session.startedAt.empty() || ts < session.startedAt) session.startedAt = ts;
          if (session.updatedAt.empty() || session.updatedAt < ts) session.updatedAt = ts;
        }
        return true;
      },
      options.takeFinalLine);
  if (!scanned) return scanned.error();
  // The test for consumed bytes keeps a file from which nothing has been read yet, such as an
  // empty one, from being reported as unrecognized.
  if (provider == Provider::kCodex && !metadataTaken && session.messages.empty() &&
      scanned.value().consumedOffset > 0) {
    // Bytes in none of the known forms: an empty session would hide that it was not read.
    return KnowledgeError{codes::kTranscriptUnrecognized,
                          "The Codex transcript holds no record of a known form"};
  }
  if (grokSummary) {
    // The session's summary dates a transcript whose records carry no times.
    if (session.startedAt.empty()) session.startedAt = string(jsonMember(*grokSummary, "created_at"));
    if (session.updatedAt.empty()) session.updatedAt = string(jsonMember(*grokSummary, "updated_at"));
  }
  if (session.startedAt.empty()) session.startedAt = kNoRecordTime;
  // Has to follow the line above, since a session without any update time takes over its start
  // time.
  if (session.updatedAt.empty()) session.updatedAt = session.startedAt;
  session.title = chooseTitle(session.messages, session.id);
  // The generated title replaces only the plain id chosen above; a title taken from a user's
  // prompt has precedence.
  if (grokSummary && !hasPromptTitle(session.messages)) {
    session.title =
        boundedTitle(string(jsonMember(*grokSummary, "generated_title"), session.id));
  }
  // The path is part of the key, so two files that carry the same session id still get different
  // keys.
  session.key = std::string(rawValue(provider)) + ":" + session.id + ":" + file;
  if (!metadataTaken) session.lineageJSON = CanonicalJSON::payload(lineage);
  session.skippedRecords = scanned.value().skippedRecords;
  session.consumedBytes = scanned.value().consumedOffset;
  session.records = scanned.value().records;
  return session;
}

// Works like the scan in parse but returns only the new messages, their times and the counts.
// Identity and title are not touched, and the times stay empty when no retained record has one.
KnowledgeResult<AppendResult> parseAppend(
    const std::string& file, Provider provider, std::int64_t startOffset, std::int64_t endOffset,
    std::int64_t startOrdinal, const TranscriptParseLimits& limits, bool externalizeLargeRecords,
    const Checkpoint& checkpoint, RetainedByteOverflow overflow, const ParseOptions& options) {
  // The roles are asked for up to endOffset and not just for the tail, so response items before
  // startOffset can also decide whether an event in the tail is a repeat.
  KnowledgeResult<CodexEventRoles> eventRoles =
      codexEventRolesFor(file, provider, endOffset, checkpoint, options);
  if (!eventRoles) return eventRoles.error();
  AppendResult result;
  std::int64_t ordinal = startOrdinal;
  // Starts at zero, so the byte limit applies to this tail alone, unlike the message limit, which
  // also counts earlier messages.
  std::int64_t retained = 0;
  KnowledgeResult<ScanResult> scanned = scanRelevantRecords(
      file, provider, startOffset, endOffset, limits, externalizeLargeRecords, checkpoint,
      [&](const Json& record, const std::optional<SourceRecordReference>& reference,
          std::int64_t) -> KnowledgeResult<bool> {
        if (!takesCodexEvent(record, provider, eventRoles.value())) return true;
        const std::string ts = recordTimestamp(record, provider);
        // Only messages from this tail can be joined. A continuation that opens the tail becomes a
        // message of its own with the next ordinal, because the message before it is not in this
        // list.
        if (provider == Provider::kCodex && codexContinues(record) && !result.messages.empty()) {
          if (std::optional<TranscriptMessage> part = message(provider, record, ordinal - 1, ts)) {
            KnowledgeResult<bool> kept = joinLast(std::move(*part), reference, result.messages,
                                                  retained, limits, overflow);
            if (!kept || !kept.value()) return kept;
          }
        } else if (std::optional<TranscriptMessage> mapped = message(provider, record, ordinal, ts)) {
          // startOrdinal doubles as the number of messages already held: starting at 98 with a
          // limit of 100, the tail may add two.
          KnowledgeResult<bool> kept = retainOrEnd(std::move(*mapped), reference, result.messages,
                                                   retained, limits, startOrdinal, overflow);
          if (!kept || !kept.value()) return kept;
          ++ordinal;
        }
        if (!ts.empty()) {
          if (result.startedAt.empty() || ts < result.startedAt) result.startedAt = ts;
          // Needs no test for empty, because an empty string sorts before every timestamp; the
          // start time above does need one for the same reason.
          if (result.updatedAt < ts) result.updatedAt = ts;
        }
        return true;
      },
      options.takeFinalLine);
  if (!scanned) return scanned.error();
  result.skippedRecords = scanned.value().skippedRecords;
  result.consumedBytes = scanned.value().consumedOffset;
  return result;
}

}  // namespace orvanel::knowledge::TranscriptParser
