// Reading translations back with the providers' own readers.
#include "knowledge/commands/translation_round_trip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/random_uuid.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/readers/provider_rows.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge::CanonicalRoundTrip {
namespace {

// The row of the provider named `format` when its transcripts are JSON lines; nullptr for
// any other format.
const ProviderRow* lineRecordsRow(const std::string& format) {
  // A name that matches no provider and a provider whose transcripts have another form give the
  // same nullptr, so callers cannot tell the two apart and treat both as not line-based.
  const std::optional<Provider> provider = providerFromRawValue(format);
  if (!provider) return nullptr;
  const ProviderRow& row = providerRow(*provider);
  return row.form == TranscriptForm::kJsonLines ? &row : nullptr;
}

// Removes the fixture directory whatever happens; a failed removal is ignored.
class FixtureDirectory final {
 public:
  // The guard owns the directory from construction on, so it must be built only after the
  // directory was created by the same caller; otherwise it would delete somebody else's files.
  explicit FixtureDirectory(std::string path) : path_(std::move(path)) {}
  // Copying is ruled out because the first copy to be destroyed would delete the directory while
  // the other still relies on it.
  FixtureDirectory(const FixtureDirectory&) = delete;
  FixtureDirectory& operator=(const FixtureDirectory&) = delete;
  ~FixtureDirectory() {
    // The overload taking an error_code reports failure through it, which keeps a failed removal
    // from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An empty array passes, because no item contradicts the test; null and a single object do not.
bool isArrayOfObjects(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_object()) return false;
  }
  return true;
}

// The message is built from the current errno, so this has to be called directly after the failing
// system call, before another call can overwrite it.
KnowledgeError fixtureFailure(const std::string& step, const std::string& path) {
  return {codes::kKnowledgeFailed, lastErrnoMessage(step + " " + path)};
}

// Writes the content under a temporary name created exclusively (no link followed, mode
// 0600) and renames it into place.
KnowledgeStatus writeFixture(const std::string& folder, const std::string& leaf,
                             const std::string& content) {
  // The staged name sits in the same folder as the target, which keeps the rename within one
  // filesystem. For the leaf "a.jsonl" it is ".a.jsonl.partial".
  const std::string staged = folder + "/." + leaf + ".partial";
  UniqueFd file(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return fixtureFailure("open", staged);
  if (std::error_code written = writeAll(file.get(), content); written) {
    return KnowledgeError{codes::kKnowledgeFailed,
                          errnoMessage("write " + staged, written.value())};
  }
  // The mode given to open is reduced by the process umask, so the exact 0600 is set again on the
  // descriptor.
  if (::fchmod(file.get(), 0600) != 0) {
    return KnowledgeError{codes::kTranslationVerifyFailed, "Could not secure translation fixture"};
  }
  // The descriptor is let go before the rename, so the file appears under its final name with no
  // writer left on it.
  file = UniqueFd();
  const std::string target = folder + "/" + leaf;
  if (::rename(staged.c_str(), target.c_str()) != 0) return fixtureFailure("rename", target);
  return {};
}

KnowledgeResult<std::optional<Json>> recovered(const ParsedSession& session) {
  Json messages = Json::array();
  // The qualified name is needed: the local `messages` array hides the function of the same name.
  for (Json& message : CanonicalRoundTrip::messages(session.messages)) {
    messages.push_back(std::move(message));
  }
  return std::optional<Json>(std::move(messages));
}

// Takes every "orvanel_" member out of the value, at every depth, in place.
void stripCompatibilityKeys(Json& value) {
  // Arrays have no keys of their own, so they are just walked. With the recursion below,
  // {"orvanel_a": 1, "b": [{"orvanel_c": 2, "d": 3}]} becomes {"b": [{"d": 3}]}.
  if (value.is_array()) {
    for (Json& item : value) stripCompatibilityKeys(item);
    return;
  }
  if (!value.is_object()) return;
  // The loop has no increment of its own: erase already returns the iterator after the removed
  // member, and advancing again would skip a neighbour or run past the end.
  for (auto member = value.begin(); member != value.end();) {
    if (member.key().starts_with("orvanel_")) {
      member = value.erase(member);
    } else {
      stripCompatibilityKeys(member.value());
      ++member;
    }
  }
}

// A missing member, a member of another type and an empty string all read as "", so callers cannot
// distinguish them and no type error is thrown.
std::string textOf(const Json& object, const char* name) {
  const Json* value = jsonMember(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

// Newlines go between pieces, not after them, and an empty piece adds no blank line: "a", "" and
// "b" give "a\nb".
void appendLine(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  if (!text.empty()) text += '\n';
  text += piece;
}

// Collects the entries of one message at a time, in the order `conversation` promises.
class ConversationBuilder final {
 public:
  // Clears what the previous message left, including the calls that end() moved out. It must run
  // before the first block() of a message; the finished entries are kept.
  void begin(std::string_view role) {
    // The role is copied into a string because the view may point at a temporary, as it does in
    // conversation().
    role_ = role;
    said_.clear();
    output_.clear();
    calls_ = Json::array();
  }
  // The order of the tests decides where a block lands. Thinking is dropped first, even in a tool
  // message; a tool call counts under any role; then a result, or whatever else a tool message
  // holds, becomes output. Text is kept as speech only for the user and assistant roles.
  void block(std::string_view kind, const std::string& text, const std::string& name,
             const std::string& callID) {
    if (kind == "thinking") return;
    if (kind == "tool_call") {
      calls_.push_back({{"tool_call", {{"name", name}, {"call_id", callID}, {"input", text}}}});
    } else if (kind == "tool_result" || role_ == "tool") {
      appendLine(output_, text);
    } else if (role_ == "user" || role_ == "assistant") {
      appendLine(said_, text);
    }
  }
  // Entries come out as speech, calls, output, whatever order the blocks had. An assistant message
  // with text "A", a call and text "B" gives the reply "A\nB" followed by the call.
  void end() {
    // Anything but "user" can be labelled a reply here, because block() fills `said_` for no role
    // besides user and assistant.
    if (!said_.empty()) entries_.push_back({{role_ == "user" ? "prompt" : "reply", said_}});
    for (Json& call : calls_) entries_.push_back(std::move(call));
    if (!output_.empty()) entries_.push_back({{"tool_output", output_}});
  }
  // Moves the entries out, so the builder is spent after this call.
  Json take() { return std::move(entries_); }

 private:
  std::string role_;
  std::string said_;
  std::string output_;
  Json calls_ = Json::array();
  Json entries_ = Json::array();
};

// The conversation of messages as a reader delivers them, without building their canonical
// objects first; the same entries `conversation` gives for those objects.
Json conversationOf(const std::vector<TranscriptMessage>& messages) {
  ConversationBuilder builder;
  for (const TranscriptMessage& message : messages) {
    builder.begin(message.role);
    for (const CanonicalBlock& block : message.blocks) {
      builder.block(block.kind, block.text, block.name, block.callID);
    }
    builder.end();
  }
  return builder.take();
}

}  // namespace

// Input that is not an array gives an empty conversation, not an error. This must produce the same
// entries as conversationOf(), since verify() compares the two results for equality; both
// therefore go through the same builder.
Json conversation(const Json& messages) {
  ConversationBuilder builder;
  if (!messages.is_array()) return builder.take();
  for (const Json& message : messages) {
    // A message without a role still contributes its calls and tool results, but its plain text is
    // dropped.
    builder.begin(textOf(message, "role"));
    const Json* blocks = jsonMember(message, "blocks");
    if (blocks != nullptr && blocks->is_array()) {
      for (const Json& block : *blocks) {
        builder.block(textOf(block, "kind"), textOf(block, "text"), textOf(block, "name"),
                      textOf(block, "call_id"));
      }
    }
    builder.end();
  }
  return builder.take();
}

std::optional<Json> nativeConversation(const std::string& format, const Json& records) {
  // The name is tested before the copy below, so records of an unknown format are not duplicated
  // for nothing.
  if (!providerFromRawValue(format)) return std::nullopt;
  // The explicit copy selects the overload that takes the records over; passing `records` as it is
  // would call this same function again.
  return nativeConversation(format, Json(records));
}

// The argument is used up: an OpenCode document is left stripped and line records are moved out
// one by one, so the caller must not read it afterwards.
std::optional<Json> nativeConversation(const std::string& format, Json&& records) {
  if (format == "opencode") {
    if (!records.is_object()) return std::nullopt;
    stripCompatibilityKeys(records);
    KnowledgeResult<ParsedSession> parsed =
        OpenCodeReader::parseTranslated(records, OpenCodeReadLimits::standard());
    // A document the program's reader refuses shows it nothing.
    if (!parsed) return Json::array();
    return conversationOf(parsed.value().messages);
  }
  const ProviderRow* row = lineRecordsRow(format);
  if (row == nullptr) return std::nullopt;
  if (!isArrayOfObjects(records)) return std::nullopt;
  std::vector<TranscriptMessage> read;
  for (Json& translated : records) {
    Json record = std::move(translated);
    // Stripping comes before the row's functions see the record, so neither its relevance nor its
    // message can depend on an orvanel key.
    stripCompatibilityKeys(record);
    record = row->placeRecord(std::move(record));
    if (!row->isRelevant(record)) continue;
    // The ordinal counts the messages kept so far, not the records. If the second of three records
    // yields no message, the first and third get ordinals 0 and 1.
    const std::int64_t ordinal = static_cast<std::int64_t>(read.size());
    if (std::optional<TranscriptMessage> message =
            row->message(record, ordinal, row->recordTimestamp(record))) {
      read.push_back(std::move(*message));
    }
  }
  return conversationOf(read);
}

KnowledgeResult<ParsedSession> parseJSONL(const Json& records, Provider provider,
                                          const std::string& temporaryDirectory) {
  const ProviderRow& row = providerRow(provider);
  // The form is tested before anything is created on disk, so a refused provider leaves nothing to
  // clean up.
  if (row.form != TranscriptForm::kJsonLines) {
    return KnowledgeError{codes::kUnsupportedFormat, "OpenCode translation is not JSONL"};
  }
  const std::string subfolder(row.translationFolder);
  const std::string leaf(row.translationFile);
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return KnowledgeError{codes::kKnowledgeFailed, "Could not name a translation fixture"};
  const std::string root = temporaryDirectory + "/orvanel-translation-" + *uuid;
  // mkdir fails on a name that already exists, so success proves that the directory is new and
  // belongs to this call.
  if (::mkdir(root.c_str(), 0700) != 0) return fixtureFailure("mkdir", root);
  // Placed directly after the mkdir, so each return below removes the directory together with
  // whatever was written into it.
  FixtureDirectory fixture(root);
  if (::chmod(root.c_str(), 0700) != 0) return fixtureFailure("chmod", root);
  std::string folder = root;
  if (!subfolder.empty()) {
    // mkdir creates one level at a time, so the folder is built piece by piece. For "a/b" the
    // first pass ends at 1 and makes "a"; the second starts at 2, finds no slash, ends at the size
    // 3 and makes "a/b"; start is then 4 and the loop stops.
    std::size_t start = 0;
    while (start <= subfolder.size()) {
      const std::size_t end = std::min(subfolder.find('/', start), subfolder.size());
      folder += "/" + subfolder.substr(start, end - start);
      if (::mkdir(folder.c_str(), 0700) != 0) return fixtureFailure("mkdir", folder);
      start = end + 1;
    }
  }
  std::string content;
  if (records.is_array()) {
    for (const Json& record : records) {
      // A record that is not an object and one that cannot be serialized both end up as empty
      // text, which the next test refuses, so no blank line reaches the fixture.
      const std::string text = record.is_object() ? CanonicalJSON::payload(record) : "";
      if (text.empty()) {
        return KnowledgeError{codes::kTranslationInvalid, "Translated record is not valid JSON"};
      }
      content += text;
      content += '\n';
    }
  }
  if (KnowledgeStatus written = writeFixture(folder, leaf, content); !written) {
    return written.error();
  }
  // The byte limits are 512 MiB of input and 128 MiB retained.
  TranscriptParseLimits limits;
  limits.maximumInputBytes = 536870912;
  limits.maximumMessages = 200000;
  limits.maximumRetainedBytes = 134217728;
  // The result is built before `fixture` is destroyed, so the file exists for the whole parse.
  return TranscriptParser::parse(folder + "/" + leaf, provider,
                                 static_cast<std::int64_t>(content.size()), limits, false, {});
}

KnowledgeResult<std::optional<Json>> recover(const std::string& format, const Json& records,
                                             const std::string& temporaryDirectory) {
  // Canonical records need no reader: they are one wrapper object, and [{"messages": [a, b]}]
  // gives back [a, b] as it stands. Two wrappers, or messages that are not objects, give nothing.
  if (format == "canonical") {
    if (!isArrayOfObjects(records) || records.size() != 1) return std::optional<Json>();
    const Json* messages = jsonMember(records.front(), "messages");
    if (messages == nullptr || !isArrayOfObjects(*messages)) return std::optional<Json>();
    return std::optional<Json>(*messages);
  }
  if (format == "opencode") {
    if (!records.is_object()) return std::optional<Json>();
    // The document is parsed with its orvanel keys in place, unlike in nativeConversation(), so
    // whatever they preserve counts towards the recovered messages.
    KnowledgeResult<ParsedSession> parsed =
        OpenCodeReader::parseTranslated(records, OpenCodeReadLimits::standard());
    if (!parsed) return parsed.error();
    return recovered(parsed.value());
  }
  const ProviderRow* row = lineRecordsRow(format);
  if (row == nullptr || !isArrayOfObjects(records)) return std::optional<Json>();
  KnowledgeResult<ParsedSession> parsed = parseJSONL(records, row->provider, temporaryDirectory);
  if (!parsed) return parsed.error();
  return recovered(parsed.value());
}

KnowledgeResult<bool> verify(const Json& original, const std::string& format, const Json& records,
                             const std::string& temporaryDirectory) {
  KnowledgeResult<std::optional<Json>> back = recover(format, records, temporaryDirectory);
  if (!back) return back.error();
  // A shape the format does not have and a differing count are both a plain false, not an error,
  // and are settled before any digest is computed.
  if (!back.value() || back.value()->size() != original.size()) return false;
  KnowledgeResult<std::string> expected = digest(original);
  if (!expected) return expected.error();
  KnowledgeResult<std::string> actual = digest(*back.value());
  if (!actual) return actual.error();
  if (expected.value() != actual.value()) return false;
  // Equal digests are not enough: a detail carried only by an orvanel key survives recover() but
  // is absent from the native reading. Where there is no native reading, as for "canonical", the
  // digests alone decide.
  const std::optional<Json> native = nativeConversation(format, records);
  return !native || *native == conversation(original);
}

KnowledgeResult<Json> diagnostics(const Json& original, const std::string& format,
                                  const Json& records, const std::string& temporaryDirectory) {
  KnowledgeResult<std::optional<Json>> back = recover(format, records, temporaryDirectory);
  if (!back) return back.error();
  if (!back.value()) return Json{{"reason", "target_parser_rejected_records"}};
  const Json& recoveredMessages = *back.value();
  // The counts must agree before the loop below, which uses one index for both arrays.
  if (recoveredMessages.size() != original.size()) {
    return Json{{"reason", "message_count_mismatch"},
                {"original_count", original.size()},
                {"recovered_count", recoveredMessages.size()}};
  }
  static const char* const kFields[] = {"id",        "ordinal", "timestamp", "role",
                                        "model",     "parent_id", "text",    "blocks"};
  for (std::size_t i = 0; i < original.size(); ++i) {
    for (const char* field : kFields) {
      // Fields are compared by digest, so a mismatch can be reported without putting message text
      // into the result. The search stops at the first differing field of the first differing
      // message.
      KnowledgeResult<std::string> left = digestValue(jsonMember(original[i], field));
      if (!left) return left.error();
      KnowledgeResult<std::string> right = digestValue(jsonMember(recoveredMessages[i], field));
      if (!right) return right.error();
      if (left.value() != right.value()) {
        return Json{{"reason", "field_digest_mismatch"},
                    {"message_index", i},
                    {"field", field},
                    {"original_sha256", left.value()},
                    {"recovered_sha256", right.value()}};
      }
    }
  }
  KnowledgeResult<std::string> expected = digest(original);
  if (!expected) return expected.error();
  KnowledgeResult<std::string> actual = digest(recoveredMessages);
  if (!actual) return actual.error();
  // The native reading is examined only when the messages came back whole; otherwise its
  // difference would merely repeat the earlier loss.
  if (expected.value() == actual.value()) {
    if (const std::optional<Json> native = nativeConversation(format, records)) {
      const Json wanted = conversation(original);
      std::size_t index = 0;
      // Stops at the first difference or at the end of the shorter list. With three wanted entries
      // and two equal native ones it stops at 2, which the next test reports because 2 is still
      // below 3.
      while (index < wanted.size() && index < native->size() && wanted[index] == (*native)[index]) {
        ++index;
      }
      if (index < wanted.size() || index < native->size()) {
        return Json{{"reason", "native_reading_mismatch"}, {"entry_index", index}};
      }
    }
  }
  return Json{{"reason", "canonical_digest_mismatch"}};
}

}  // namespace orvanel::knowledge::CanonicalRoundTrip
