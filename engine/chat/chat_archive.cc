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
#include <deque>
#include <vector>

#include "base/user_folders.h"
#include "base/ascii_case.h"
#include "base/environment.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "base/private_file.h"
#include "base/sha256.h"
#include "base/system_error.h"
#include "base/unicode_text.h"
#include "base/unique_fd.h"
#include "engine/chat/chat_dating.h"
#include "engine/chat/chat_header.h"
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

// The first U+200E or U+202F at or after `from`, or the text's size.
std::size_t nextDirectionMark(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const void* lead = std::memchr(text.data() + from, '\xE2', text.size() - from);
    if (lead == nullptr) break;
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(lead) - text.data());
    if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\x8E' || text[i + 2] == '\xAF'))
      return i;
    from = i + 1;
  }
  return text.size();
}

// Removes U+200E and turns U+202F into a blank, as the exports' own marks would otherwise
// sit inside timestamps and names. Nothing when the text holds neither: it is then used as
// it is, uncopied.
std::optional<std::string> withoutDirectionMarks(std::string_view text) {
  std::size_t mark = nextDirectionMark(text, 0);
  if (mark == text.size()) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (mark < text.size()) {
    out.append(text.data() + copied, mark - copied);
    if (text[mark + 2] == '\xAF') out += ' ';
    copied = mark + 3;
    mark = nextDirectionMark(text, copied);
  }
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

std::string nowUtcText(const Clock& clock) {
  return utcTimestampText(static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(clock.wallNow())));
}

Json ingestFailure(const std::string& message) { return failure("chat_ingest_failed", message); }

}  // namespace

std::string ChatArchive::root(const Environment& environment, const ProgramFolders& folders) {
  if (const std::optional<std::string> home = lookup(environment, "ORVANEL_CHAT_HOME");
      home && home->starts_with("/")) {
    return lexicallyNormalPath(*home);
  }
  return folders.data.below("chats").path();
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

namespace {

// An open owned regular file with the size it had when checked.
struct CheckedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

Result<CheckedFile> openChecked(const std::string& path, std::uint64_t maximumBytes) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return posixError(errno);
  UniqueFd fd(raw);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return posixError(errno);
  if (!S_ISREG(info.st_mode)) return Error{"not a regular file"};
  if (info.st_uid != ::geteuid()) return posixError(EACCES);
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maximumBytes) {
    return Error{"larger than " + std::to_string(maximumBytes) + " bytes"};
  }
  return CheckedFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

// The checked file's bytes, exactly the size it had when checked.
Result<std::string> readChecked(const CheckedFile& checked) {
  std::string bytes(static_cast<std::size_t>(checked.size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(checked.fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return posixError(EIO);
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

Result<UniqueFd> ChatArchive::openOwnedRegularFile(const std::string& path, std::uint64_t maximumBytes) {
  Result<CheckedFile> checked = openChecked(path, maximumBytes);
  if (!checked) return Error{checked.error()};
  return std::move(checked.value().fd);
}

Result<std::string> ChatArchive::readOwnedRegularFile(const std::string& path, std::uint64_t maximumBytes) {
  const Result<CheckedFile> checked = openChecked(path, maximumBytes);
  if (!checked) return Error{checked.error()};
  return readChecked(checked.value());
}

Result<Json> ChatArchive::load(const std::string& id, const Environment& environment,
                               const ProgramFolders& folders) {
  const std::string folder = root(environment, folders);
  if (const std::error_code opened = ensurePrivateDirectory(folder)) {
    return Error{privateDirectoryFailure(folder, opened)};
  }
  Result<std::string> bytes = readOwnedRegularFile(folder + "/" + id + ".json", kChatFileLimit);
  if (!bytes) return Error{bytes.error()};
  Result<Json> document = parseJsonDocument(bytes.value());
  if (!document) return Error{document.error()};
  if (!document.value().is_object()) return posixError(EINVAL);
  return std::move(document.value());
}

Result<std::vector<std::string>> ChatArchive::requestedArchiveIDs(const Json& request,
                                                                  const Environment& environment,
                                                                  const ProgramFolders& folders) {
  if (std::optional<std::string> id = safeID(jsonMember(request, "id"))) return std::vector<std::string>{*id};
  const std::string folder = root(environment, folders);
  if (const std::error_code opened = ensurePrivateDirectory(folder)) {
    return Error{privateDirectoryFailure(folder, opened)};
  }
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

Result<std::string> ChatArchive::exportedText(const std::string& standardizedPath,
                                                 const Environment& environment) {
  // What stands at the path is judged before its name: a FIFO, a device or a folder is
  // refused as such, whatever it is called.
  const Result<CheckedFile> checked = openChecked(standardizedPath, kChatFileLimit);
  if (!checked) return Error{checked.error()};
  const std::string extension = asciiLowercased(extensionOf(lastComponent(standardizedPath)));
  if (extension == "txt") {
    Result<std::string> bytes = readChecked(checked.value());
    if (!bytes) return Error{bytes.error()};
    std::optional<std::string> text = decodeExportText(std::move(bytes.value()));
    if (!text) return Error{"not text (neither UTF-8 nor UTF-16)"};
    return std::move(*text);
  }
  if (extension == "zip") {
    // unzip reads the zip through the descriptor checked here, never through the caller's
    // path, which it would take as a wildcard pattern.
    Result<std::string> member = extractChatMember(checked.value().fd.get(), environment);
    if (!member) return Error{member.error()};
    std::optional<std::string> text = decodeExportText(std::move(member.value()));
    if (!text) return Error{"the chat in the zip is not text (neither UTF-8 nor UTF-16)"};
    return std::move(*text);
  }
  return Error{"not a .txt or .zip file"};
}

namespace {

// One message record while an export is read: views into the mark-free text, with what
// follows the first line's text gathered apart (a cut marker, then each continuation line
// after a line feed). The leading record (the lines before the first header) has no raw
// timestamp.
struct ChatMessage {
  std::int64_t line = 0;
  std::string_view rawTimestamp;
  std::string_view firstText;
  std::string continued;
  std::optional<std::string_view> sender;
  std::optional<std::int64_t> instant;
  // The year of `instant` when no header at or above the record wrote one (guessed).
  std::optional<int> assumedYear;

  std::string text() const {
    std::string whole;
    whole.reserve(firstText.size() + continued.size());
    whole += firstText;
    whole += continued;
    return whole;
  }
};

// The line itself when it holds at most kChatLineLimit bytes, else its longest start within
// that bound that ends on a character boundary.
std::string_view keptPartOfLine(std::string_view line) {
  if (line.size() <= kChatLineLimit) return line;
  std::size_t end = kChatLineLimit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

bool isBlankText(std::string_view text) { return trimmedChatName(text).empty(); }

// The number of words of a would-be sender, up to five.
int wordsUpToFive(std::string_view name) {
  int words = 0;
  bool inWord = false;
  for (const char c : name) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank && !inWord && ++words == 5) return words;
    inWord = !blank;
  }
  return words;
}

// The most would-be senders of five words or more an export's first pass remembers; beyond
// it, each new one counts as seen once.
constexpr std::size_t kLongSenderCandidates = 10000;

// A header the first pass found, with the number of its line.
struct SurveyedHeader {
  std::int64_t line = 0;
  ChatHeader header;
};

// The first pass over a mark-free export: what decides its date order, which long
// would-be senders repeat, how much of it looks like headers, and every header it holds
// (viewing the text), so the second pass never matches a line again.
struct ChatExportSurvey {
  ChatExportSurvey(std::string_view text, ChatToday today) : today(today), order(today) {
    std::int64_t number = 0;
    forEachLine(text, true, [&](std::string_view whole) {
      ++number;
      const std::string_view line = keptPartOfLine(whole);
      const std::optional<ChatHeader> header = matchChatHeader(line);
      if (!header) {
        if (looksLikeChatHeader(line)) ++headerLikeLines;
        if (headerLines == 0 && !isBlankText(line)) leadingText = true;
        if (headerLines == 0) leadingLines = number;
        return;
      }
      ++headerLikeLines;
      ++headerLines;
      headers.push_back(SurveyedHeader{number, *header});
      order.observe(*header);
      if (const std::optional<ChatSenderSplit> split = splitChatSender(header->rest);
          split && !header->bracketed && wordsUpToFive(split->sender) >= 5) {
        if (auto found = longCandidates.find(split->sender); found != longCandidates.end()) {
          ++found->second;
        } else if (longCandidates.size() < kLongSenderCandidates) {
          longCandidates.emplace(split->sender, 1);
        }
      }
    });
    if (!leadingText) leadingLines = 0;
  }

  // The sender of a header, or nothing for a system line. The iOS form always names one;
  // in the Android form, a name of five words or more before a ":" is taken for a sender
  // only when it heads more than one message ("X changed the subject to: plans" is not).
  std::optional<std::string_view> senderOf(const ChatHeader& header, std::string_view& text) const {
    const std::optional<ChatSenderSplit> split = splitChatSender(header.rest);
    if (!split) return std::nullopt;
    if (!header.bracketed && wordsUpToFive(split->sender) >= 5) {
      const auto found = longCandidates.find(split->sender);
      if (found == longCandidates.end() || found->second < 2) return std::nullopt;
    }
    text = split->text;
    return split->sender;
  }

  ChatToday today;
  ChatDateOrder order;
  // In file order; a deque, so that a large export's headers are never copied to grow.
  std::deque<SurveyedHeader> headers;
  std::map<std::string_view, std::int64_t> longCandidates;
  std::int64_t headerLines = 0;
  std::int64_t headerLikeLines = 0;
  std::int64_t leadingLines = 0;  // lines before the first header, when any holds text
  bool leadingText = false;
};

// Hands `emit` each message record of a mark-free text, in order, once its last
// continuation line has been read. The record handed on is reused for the next one.
template <typename Emit>
void walkChatMessages(std::string_view text, const ChatExportSurvey& survey, Emit&& emit) {
  if (survey.headerLines == 0) return;
  const bool dayFirst = survey.order.dayFirst();
  ChatHeaderDating dating(survey.today);
  std::int64_t number = 0;
  ChatMessage current;
  bool open = false;
  bool seenHeader = false;
  // Messages of one minute share their time: its instant is read once.
  std::optional<LocalDateTime> lastLocal;
  std::optional<std::int64_t> lastInstant;
  std::size_t nextHeader = 0;
  forEachLine(text, true, [&](std::string_view whole) {
    ++number;
    const std::string_view line = keptPartOfLine(whole);
    const bool cut = line.size() < whole.size();
    const ChatHeader* header = nullptr;
    if (nextHeader < survey.headers.size() && survey.headers[nextHeader].line == number) {
      header = &survey.headers[nextHeader++].header;
    }
    if (header == nullptr) {
      if (open) {
        current.continued += '\n';
        current.continued += line;
        if (cut) current.continued += kChatLineCutMarker;
      } else if (!seenHeader && survey.leadingLines > 0) {
        // The lines before the first header make one record of their own.
        open = true;
        current.line = number;
        current.rawTimestamp = {};
        current.firstText = line;
        current.continued.clear();
        if (cut) current.continued += kChatLineCutMarker;
        current.sender.reset();
        current.instant.reset();
        current.assumedYear.reset();
      }
      return;
    }
    if (open) emit(current);
    open = true;
    seenHeader = true;
    current.line = number;
    current.rawTimestamp = header->timestamp;
    current.firstText = header->rest;
    current.continued.clear();
    if (cut) current.continued += kChatLineCutMarker;
    current.sender = survey.senderOf(*header, current.firstText);
    const std::optional<LocalDateTime> local = dating.date(*header, dayFirst);
    if (local != lastLocal) {
      lastLocal = local;
      lastInstant = local ? localTimeToEpoch(*local) : std::nullopt;
    }
    current.instant = lastInstant;
    current.assumedYear = current.instant ? dating.assumedYear() : std::nullopt;
  });
  if (open) emit(current);
}

// The record as the JSON writer writes it: compact, keys in byte order.
void appendMessageJson(std::string& out, const ChatMessage& message) {
  out += "{\"line\":";
  out += std::to_string(message.line);
  out += ",\"raw_timestamp\":";
  appendJsonString(out, message.rawTimestamp);
  if (message.sender) {
    out += ",\"sender\":";
    appendJsonString(out, *message.sender);
  }
  out += ",\"text\":";
  appendJsonString(out, message.firstText);
  if (!message.continued.empty()) {
    // The two pieces as one string, without a copy of their whole: the first piece's
    // closing quote and the second's opening one go. Both pieces are whole characters.
    out.pop_back();
    const std::size_t opening = out.size();
    appendJsonString(out, message.continued);
    out.erase(opening, 1);
  }
  if (message.instant) {
    out += ",\"timestamp\":";
    appendJsonString(out, utcTimestampText(*message.instant));
  }
  out += '}';
}

}  // namespace

Json ChatArchive::parse(std::string_view exportText, ChatToday today) {
  const std::optional<std::string> cleaned = withoutDirectionMarks(exportText);
  const std::string_view text = withoutFinalLineBreak(cleaned ? std::string_view(*cleaned) : exportText);
  Json records = Json::array();
  const ChatExportSurvey survey(text, today);
  walkChatMessages(text, survey, [&](const ChatMessage& message) {
    Json record = Json::object();
    record["line"] = message.line;
    record["raw_timestamp"] = std::string(message.rawTimestamp);
    record["text"] = message.text();
    if (message.sender) record["sender"] = std::string(*message.sender);
    if (message.instant) record["timestamp"] = utcTimestampText(*message.instant);
    records.push_back(std::move(record));
  });
  return records;
}

ChatArchiveText ChatArchive::archiveText(const std::map<std::string, std::string>& fields,
                                         std::string_view exportText, ChatToday today,
                                         std::uint64_t maximumBytes) {
  const std::optional<std::string> cleaned = withoutDirectionMarks(exportText);
  const std::string_view text = withoutFinalLineBreak(cleaned ? std::string_view(*cleaned) : exportText);
  ChatArchiveText archive;
  const ChatExportSurvey survey(text, today);
  archive.headerRecords = survey.headerLines;
  archive.headerLikeLines = survey.headerLikeLines;
  archive.leadingLines = survey.leadingLines;
  std::map<std::string_view, bool> senders;
  std::string& out = archive.bytes;
  // Each record repeats its raw timestamp and adds its keys, its number and its instant;
  // room never used is never touched.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(3 * text.size(), maximumBytes)) + 4096);
  out += '{';
  bool first = true;
  bool messagesWritten = false;
  const auto writeMessages = [&] {
    if (!first) out += ',';
    first = false;
    out += "\"messages\":[";
    walkChatMessages(text, survey, [&](const ChatMessage& message) {
      ++archive.messages;
      if (message.sender) senders.emplace(*message.sender, true);
      if (!message.rawTimestamp.empty() && !message.instant) ++archive.undatedRecords;
      if (message.assumedYear) {
        if (archive.yearAssumedRecords++ == 0) archive.yearAssumed = *message.assumedYear;
      }
      // Past the bound the file is refused anyway: nothing more is written.
      if (archive.tooLarge) return;
      if (archive.messages > 1) out += ',';
      appendMessageJson(out, message);
      archive.tooLarge = out.size() > maximumBytes;
    });
    out += ']';
    messagesWritten = true;
  };
  for (const auto& [key, value] : fields) {
    if (!messagesWritten && key > std::string_view("messages")) writeMessages();
    if (key == "messages") continue;
    if (!first) out += ',';
    first = false;
    appendJsonString(out, key);
    out += ':';
    appendJsonString(out, value);
  }
  if (!messagesWritten) writeMessages();
  out += '}';
  if (out.size() > maximumBytes) archive.tooLarge = true;
  for (const auto& [sender, seen] : senders) archive.participants.emplace_back(sender);
  return archive;
}

std::map<std::string, std::int64_t> ChatArchive::participantCounts(const Json& records) {
  std::map<std::string, std::int64_t> counts;
  if (!records.is_array()) return counts;
  for (const Json& record : records) {
    const Json* sender = jsonMember(record, "sender");
    if (sender != nullptr && sender->is_string()) ++counts[sender->get<std::string>()];
  }
  return counts;
}

Json ChatArchive::ingest(const Json& request, const Environment& environment,
                         const ProgramFolders& folders, const Clock& clock) {
  return ingest(request, environment, folders, clock, kChatFileLimit);
}

Json ChatArchive::ingest(const Json& request, const Environment& environment,
                         const ProgramFolders& folders, const Clock& clock,
                         std::uint64_t archiveLimit) {
  const Json* path = jsonMember(request, "path");
  if (path == nullptr || !path->is_string() || !path->get_ref<const std::string&>().starts_with("/"))
    return failure("invalid_chat_path", "chat ingest requires an absolute .txt or .zip path");
  const std::string standardized = lexicallyNormalPath(path->get<std::string>());
  Result<std::string> text = exportedText(standardized, environment);
  if (!text) return ingestFailure(text.error());
  const std::string sourceName = lastComponent(standardized);
  const Json* requestedName = jsonMember(request, "name");
  const std::string name = requestedName != nullptr && requestedName->is_string()
                               ? requestedName->get<std::string>()
                               : withoutExtension(sourceName);
  Sha256Stream identity;
  identity.update(standardized);
  identity.update(std::string_view("\0", 1));
  identity.update(text.value());
  const std::string id = identity.hexDigest().substr(0, 20);
  ChatArchiveText archive = archiveText({{"schema", "orvanel.chat.v1"},
                                         {"id", id},
                                         {"name", name},
                                         {"source_name", sourceName},
                                         {"source_sha256", sha256(text.value())},
                                         {"ingested_at", nowUtcText(clock)}},
                                        text.value(), chatToday(clock), archiveLimit);
  if (archive.headerRecords == 0)
    return failure("chat_parse_empty", "the export contained no recognizable messages");
  // No reader opens a larger file: it would be stored for nothing and fail every search.
  if (archive.tooLarge)
    return failure("chat_archive_too_large", "the archive of this export would be larger than the " +
                                                 std::to_string(archiveLimit) + " bytes its readers accept");
  Json participants = Json::array();
  for (std::string& sender : archive.participants) participants.push_back(std::move(sender));
  const std::string folder = root(environment, folders);
  if (const std::error_code opened = ensurePrivateDirectory(folder))
    return ingestFailure(privateDirectoryFailure(folder, opened));
  if (const Status<FileReplaceError> written = replaceFileVerified(folder + "/" + id + ".json", archive.bytes);
      !written) {
    return ingestFailure(fileReplaceErrorText(written.error()));
  }
  Json answer = ok({{"operation", "chat_ingest"},
                    {"archive_id", id},
                    {"name", name},
                    {"messages", archive.messages},
                    {"participants", std::move(participants)},
                    {"source_owned", true},
                    {"local_only", true},
                    {"complete", archive.complete()},
                    {"header_like_lines", archive.headerLikeLines},
                    {"undated_records", archive.undatedRecords},
                    {"leading_lines", archive.leadingLines}});
  if (archive.yearAssumedRecords > 0) {
    answer["year_assumed"] = archive.yearAssumed;
    answer["year_assumed_records"] = archive.yearAssumedRecords;
  }
  return answer;
}

Json ChatArchive::dispatch(const Json& request, const Environment& environment,
                           const ProgramFolders& folders, const Clock& clock) {
  const Json* op = jsonMember(request, "op");
  const std::string name = op != nullptr && op->is_string() ? op->get<std::string>() : "";
  if (name == "chat_ingest") return ingest(request, environment, folders, clock);
  if (name == "chat_list") return list(request, environment, folders);
  if (name == "chat_read") return read(request, environment, folders);
  if (name == "chat_search") return search(request, environment, folders);
  if (name == "chat_stats") return stats(request, environment, folders);
  if (name == "chat_timeline") return timeline(request, environment, folders);
  if (name == "chat_export") return exportArchive(request, environment, folders);
  return failure("unknown_chat_operation", "unsupported chat archive operation");
}

}  // namespace orvanel::engine
