// The archive folder, its files and ingest. Archives are written through the verified
// staged write of base/, so a reader sees a whole old file or a whole new one.
#include "engine/chat/chat_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/environment.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/private_file.h"
#include "base/sha256.h"
#include "base/system_error.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "engine/chat/chat_line_matcher.h"
#include "engine/chat/chat_text.h"
#include "engine/chat/chat_timestamps.h"
#include "engine/chat/chat_zip.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

Error posixError(int code) { return Error{std::strerror(code)}; }

bool isAcceptedHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// The last path component and its extension (the text after its last ".", when that dot
// is not the component's first character).
std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string asciiLower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

std::string_view trimmedHorizontalBlanks(std::string_view text);

// Removes U+200E and turns U+202F into a blank, as the exports' own marks would otherwise
// sit inside timestamps and names.
std::string withoutDirectionMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size()) {
      if (text[i + 1] == '\x80' && text[i + 2] == '\x8E') {
        i += 2;
        continue;
      }
      if (text[i + 1] == '\x80' && text[i + 2] == '\xAF') {
        out += ' ';
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool isHorizontalBlankAt(std::string_view text, std::size_t at, std::size_t& length);

std::string nowUtcText() { return utcTimestampText(static_cast<std::int64_t>(::time(nullptr))); }

Json ingestFailure(const std::string& message) { return failure("chat_ingest_failed", message); }

}  // namespace

std::string ChatArchive::root() {
  const Environment environment = currentEnvironment();
  if (const std::optional<std::string> home = lookup(environment, "ORVANEL_CHAT_HOME");
      home && home->starts_with("/")) {
    return lexicallyNormalPath(*home);
  }
  return lexicallyNormalPath(homeDirectory(environment) + "/Library/Application Support/Orvanel/chats");
}

std::optional<std::string> ChatArchive::safeID(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  const std::u16string units = utf16Units(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!isAcceptedHexDigit(units[i])) return std::nullopt;
    ++count;
  }
  if (count != 20) return std::nullopt;
  return lowercased(text);
}

Result<std::string> ChatArchive::readOwnedRegularFile(const std::string& path, std::uint64_t maximumBytes) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return posixError(errno);
  const UniqueFd fd(raw);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maximumBytes) {
    return posixError(EACCES);
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return posixError(EIO);
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

Result<Json> ChatArchive::load(const std::string& id) {
  const std::string folder = root();
  if (const std::error_code opened = ensurePrivateDirectory(folder)) return Error{opened.message()};
  Result<std::string> bytes = readOwnedRegularFile(folder + "/" + id + ".json", kChatFileLimit);
  if (!bytes) return Error{bytes.error()};
  Result<Json> document = parseJsonDocument(bytes.value());
  if (!document) return Error{document.error()};
  if (!document.value().is_object()) return posixError(EINVAL);
  return std::move(document.value());
}

Result<std::vector<std::string>> ChatArchive::requestedArchiveIDs(const Json& request) {
  if (std::optional<std::string> id = safeID(jsonMember(request, "id"))) return std::vector<std::string>{*id};
  const std::string folder = root();
  if (const std::error_code opened = ensurePrivateDirectory(folder)) return Error{opened.message()};
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return Error{lastErrnoMessage(folder)};
  std::vector<std::string> ids;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    const Json stem = name.substr(0, name.size() - 5);
    if (std::optional<std::string> id = safeID(&stem)) ids.push_back(*id);
  }
  const int listingError = errno;
  ::closedir(directory);
  if (listingError != 0) return Error{errnoMessage(folder, listingError)};
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<std::string> ChatArchive::exportedText(const std::string& standardizedPath) {
  const std::string extension = asciiLower(extensionOf(lastComponent(standardizedPath)));
  if (extension == "txt") {
    Result<std::string> bytes = readOwnedRegularFile(standardizedPath, kChatFileLimit);
    if (!bytes) return Error{bytes.error()};
    std::optional<std::string> text = decodeExportText(bytes.value());
    if (!text) return posixError(EILSEQ);
    return std::move(*text);
  }
  if (extension == "zip") {
    if (Result<std::string> checked = readOwnedRegularFile(standardizedPath, kChatFileLimit); !checked)
      return Error{checked.error()};
    Result<std::string> member = extractChatMember(standardizedPath, currentEnvironment());
    if (!member) return Error{member.error()};
    std::optional<std::string> text = decodeExportText(member.value());
    if (!text) return posixError(EINVAL);
    return std::move(*text);
  }
  return posixError(EINVAL);
}

namespace {

bool isHorizontalBlankAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || c == '\t') {
    length = 1;
    return true;
  }
  if (c < 0x80) return false;
  // The other horizontal blanks (Unicode Zs): U+00A0, U+1680, U+2000-U+200A, U+202F,
  // U+205F, U+3000.
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("\xC2\xA0")) {
    length = 2;
    return true;
  }
  if (rest.size() < 3) return false;
  const auto b1 = static_cast<unsigned char>(rest[1]);
  const auto b2 = static_cast<unsigned char>(rest[2]);
  length = 3;
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return true;
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) return true;
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return true;
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return true;
  return false;
}

std::string_view trimmedHorizontalBlanks(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && isHorizontalBlankAt(text, 0, length)) text.remove_prefix(length);
  // Trailing: walk back to the start of the last character and test it.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!isHorizontalBlankAt(text, start, length) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

Json ChatArchive::parse(std::string_view exportText) {
  const std::string text = withoutDirectionMarks(exportText);
  Json records = Json::array();
  std::int64_t number = 0;
  for (const std::string_view line : splitLines(text, true)) {
    ++number;
    const std::optional<ChatLineMatch> match = matchChatLine(line);
    if (!match) {
      if (!records.empty()) {
        std::string& continued = records.back()["text"].get_ref<std::string&>();
        continued += '\n';
        continued += line;
      }
      continue;
    }
    Json record = Json::object();
    record["line"] = number;
    record["raw_timestamp"] = std::string(match->timestamp);
    record["text"] = std::string(match->text);
    if (match->shape != ChatLineShape::kDashSystem)
      record["sender"] = std::string(trimmedHorizontalBlanks(match->sender));
    if (const std::optional<std::int64_t> instant = parseDate(match->timestamp))
      record["timestamp"] = utcTimestampText(*instant);
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<std::int64_t> ChatArchive::parseDate(std::string_view raw) { return chatTimestampInstant(raw); }

std::map<std::string, std::int64_t> ChatArchive::participantCounts(const Json& records) {
  std::map<std::string, std::int64_t> counts;
  if (!records.is_array()) return counts;
  for (const Json& record : records) {
    const Json* sender = jsonMember(record, "sender");
    if (sender != nullptr && sender->is_string()) ++counts[sender->get<std::string>()];
  }
  return counts;
}

Json ChatArchive::ingest(const Json& request) {
  const Json* path = jsonMember(request, "path");
  if (path == nullptr || !path->is_string() || !path->get_ref<const std::string&>().starts_with("/"))
    return failure("invalid_chat_path", "chat ingest requires an absolute .txt or .zip path");
  const std::string standardized = lexicallyNormalPath(path->get<std::string>());
  Result<std::string> text = exportedText(standardized);
  if (!text) return ingestFailure(text.error());
  Json records = parse(text.value());
  if (records.empty())
    return failure("chat_parse_empty", "the export contained no recognizable messages");
  const std::string sourceName = lastComponent(standardized);
  const Json* requestedName = jsonMember(request, "name");
  const std::string name = requestedName != nullptr && requestedName->is_string()
                               ? requestedName->get<std::string>()
                               : withoutExtension(sourceName);
  std::string hashed = standardized;
  hashed += '\0';
  hashed += text.value();
  const std::string id = sha256(hashed).substr(0, 20);
  const std::int64_t messageCount = static_cast<std::int64_t>(records.size());
  Json participants = Json::array();
  for (const auto& [sender, count] : participantCounts(records)) participants.push_back(sender);
  Json archive = {{"schema", "orvanel.chat.v1"},   {"id", id},
                  {"name", name},                  {"source_name", sourceName},
                  {"source_sha256", sha256(text.value())}, {"ingested_at", nowUtcText()},
                  {"messages", std::move(records)}};
  const std::string folder = root();
  if (const std::error_code opened = ensurePrivateDirectory(folder))
    return ingestFailure(errnoMessage(folder, opened.value()));
  Result<std::string> serialized = writeJson(archive);
  if (!serialized) return ingestFailure(serialized.error());
  if (const Status<FileReplaceError> written = replaceFileVerified(folder + "/" + id + ".json", serialized.value());
      !written) {
    return ingestFailure(fileReplaceErrorText(written.error()));
  }
  return ok({{"operation", "chat_ingest"},
             {"archive_id", id},
             {"name", name},
             {"messages", messageCount},
             {"participants", std::move(participants)},
             {"source_owned", true},
             {"local_only", true}});
}

Json ChatArchive::dispatch(const Json& request) {
  const Json* op = jsonMember(request, "op");
  const std::string name = op != nullptr && op->is_string() ? op->get<std::string>() : "";
  if (name == "chat_ingest") return ingest(request);
  if (name == "chat_list") return list(request);
  if (name == "chat_read") return read(request);
  if (name == "chat_search") return search(request);
  if (name == "chat_stats") return stats(request);
  if (name == "chat_timeline") return timeline(request);
  if (name == "chat_export") return exportArchive(request);
  return failure("unknown_chat_operation", "unsupported chat archive operation");
}

}  // namespace orvanel::engine
