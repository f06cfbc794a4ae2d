// Export of one archive as JSON, Markdown or CSV into a new file the user names, by the
// caller-named-file rule: the bytes are staged owner-only beside the target, read back and
// compared before they are published where nothing was, so "verified" in the reply means
// the published file holds exactly what was built, and no existing file is ever replaced.
#include <sys/stat.h>

#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/sha256.h"
#include "engine/chat/chat_archive.h"
#include "engine/core/caller_named_file.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// The pointer looks into `record` and is good only while that record lives. A missing member and
// one that is not a string both give null, so callers need one test to choose their fallback; an
// empty string counts as present.
const std::string* exportText(const Json& record, std::string_view key) {
  const Json* member = jsonMember(record, key);
  return member != nullptr && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// The time a record shows: its timestamp, else its raw timestamp, else nothing.
std::string shownTime(const Json& record) {
  // An empty timestamp string still wins here: the raw one is used only when "timestamp" is
  // missing or not a string.
  if (const std::string* time = exportText(record, "timestamp")) return *time;
  if (const std::string* raw = exportText(record, "raw_timestamp")) return *raw;
  return "";
}

// Keeps a record on one list line and stops its text from opening or closing bold: "a*b", a
// newline, then "c" becomes "a\*b<br>c". The backslash is doubled so that one already in the text
// cannot cancel an added escape.
std::string markdownEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '*') out += "\\*";
    else if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

// Every field is quoted, so commas and line breaks inside it need no further care. A quote is
// doubled: say "hi" is written as "say ""hi""".
void appendCsvField(std::string& out, std::string_view field) {
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Returns a reference, so the empty fallback is static to outlive the call. Without a "messages"
// array, Markdown comes out as its heading alone and CSV as its column line alone.
const Json& exportedRecords(const Json& archive) {
  static const Json kNone = Json::array();
  const Json* messages = jsonMember(archive, "messages");
  return messages != nullptr && messages->is_array() ? *messages : kNone;
}

}  // namespace

// JSON writes the whole archive, the other two only its name or messages. Any format other than
// "json" and "md" falls through to CSV, so the caller must have checked the name first.
Result<std::string> chatExportBytes(const Json& archive, std::string_view format) {
  if (format == "json") return writeJson(archive, JsonStyle::kPretty);
  const Json& records = exportedRecords(archive);
  std::string out;
  if (format == "md") {
    const std::string* name = exportText(archive, "name");
    out += "# ";
    out += name != nullptr ? *name : "WhatsApp chat";
    out += "\n\n";
    for (const Json& record : records) {
      const std::string* sender = exportText(record, "sender");
      const std::string* text = exportText(record, "text");
      out += "- **";
      // A record without a sender is shown as "System" here, while CSV leaves that field empty.
      out += markdownEscaped(sender != nullptr ? *sender : "System");
      out += "** (";
      out += shownTime(record);
      out += "): ";
      out += markdownEscaped(text != nullptr ? *text : "");
      out += '\n';
    }
    return out;
  }
  out += "timestamp,sender,text\n";
  for (const Json& record : records) {
    const std::string* sender = exportText(record, "sender");
    const std::string* text = exportText(record, "text");
    appendCsvField(out, shownTime(record));
    out += ',';
    appendCsvField(out, sender != nullptr ? *sender : "");
    out += ',';
    appendCsvField(out, text != nullptr ? *text : "");
    out += '\n';
  }
  return out;
}

Json ChatArchive::exportArchive(const Json& request, const Environment& environment,
                                const ProgramFolders& folders) {
  const std::optional<std::string> id = safeID(jsonMember(request, "id"));
  const Json* output = jsonMember(request, "output");
  // The tests run left to right: the string is read only once its type is known. The leading slash
  // is what the search for the parent folder below relies on.
  if (!id || output == nullptr || !output->is_string() || !output->get_ref<const std::string&>().starts_with("/"))
    return failure("invalid_chat_export", "chat export requires an archive id and absolute output path");
  const Json* formatMember = jsonMember(request, "format");
  // A format that is not a string, such as 5, is treated like a missing one and gives JSON.
  const std::string format =
      formatMember != nullptr && formatMember->is_string() ? formatMember->get<std::string>() : "json";
  if (format != "json" && format != "md" && format != "csv")
    return failure("invalid_chat_export", "format must be json, md, or csv");
  const Result<Json> archive = load(*id, environment, folders);
  if (!archive) return failure("chat_export_failed", archive.error());
  const Result<std::string> bytes = chatExportBytes(archive.value(), format);
  if (!bytes) return failure("chat_export_failed", bytes.error());
  const std::string path = lexicallyNormalPath(output->get<std::string>());
  const std::size_t slash = path.rfind('/');
  // For "/chat.md" the slash is at 0 and the cut would be empty, hence the root; "/a/chat.md"
  // gives "/a".
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  // Asked before writing so that an absent parent gets its own error code.
  if (::stat(parent.c_str(), &info) != 0)
    return failure("chat_export_parent_missing", "the export parent directory does not exist");
  const Result<std::string, CallerNamedFileError> written = writeCallerNamedFile(
      path, bytes.value(), "chat export output", "chat_export_failed", environment);
  if (!written.ok()) return failure(written.error().code, written.error().message);
  // Size and hash come from the buffer handed to the writer, and this reply is reached only after
  // the write succeeded.
  return ok({{"operation", "chat_export"},
             {"archive_id", *id},
             {"format", format},
             {"output", path},
             {"bytes", bytes.value().size()},
             {"sha256", sha256(bytes.value())},
             {"verified", true}});
}

}  // namespace orvanel::engine
