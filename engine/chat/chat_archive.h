// ChatArchive: the local archives of chat exports (one owner-only JSON file per imported
// export, named by its archive id, in a private folder of the user) and the seven chat
// operations that ingest, list, read, search, summarise and export them. No state lives in
// memory between calls: the folder and its files are the whole state. Every handler answers
// the engine's result envelope and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/environment.h"
#include "base/user_folders.h"
#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "engine/chat/chat_dating.h"

namespace orvanel::engine {

// The largest export, zip, extracted member and archive file read: 128 MiB. Ingest never
// stores an archive file larger than this, so every stored archive can be read back.
inline constexpr std::uint64_t kChatFileLimit = 134'217'728;

// The longest export line kept whole: 1 MiB. A longer line keeps its first bytes up to this
// bound (cut back to a character boundary) followed by kChatLineCutMarker, both for matching
// and in the record's text; the export's digests still cover every byte of it.
inline constexpr std::size_t kChatLineLimit = 1'048'576;
inline constexpr std::string_view kChatLineCutMarker = " [line cut]";

// An archive file's bytes with what the ingest answer tells of them.
struct ChatArchiveText {
  std::string bytes;  // incomplete when tooLarge
  std::int64_t messages = 0;              // the number of records
  std::vector<std::string> participants;  // the senders, ascending
  bool tooLarge = false;                  // the file would pass its bound
  std::int64_t headerRecords = 0;         // records that start at a message header
  std::int64_t headerLikeLines = 0;       // lines that look like headers, matched or not
  std::int64_t undatedRecords = 0;        // header records whose date could not be read
  std::int64_t leadingLines = 0;          // lines before the first header, kept as one record
  // Records dated in a year no header at or above them wrote (chat_dating.h), and the year
  // the first of them was given.
  std::int64_t yearAssumedRecords = 0;
  int yearAssumed = 0;

  // Whether the export was understood: at least half of its header-like lines matched.
  bool complete() const { return 2 * headerRecords >= headerLikeLines; }
};

class ChatArchive {
 public:
  ChatArchive() = delete;

  // Runs the request whose "op" is one of "chat_ingest", "chat_list", "chat_read",
  // "chat_search", "chat_stats", "chat_timeline" and "chat_export"; any other op answers
  // "unknown_chat_operation". `environment` and the engine's `folders` name the archive
  // folder (see root); `environment` names the engine's own files, which an export never
  // writes. An ingest dates the archive, and the
  // headers that write no year, by `clock`'s wall time.
  static Json dispatch(const Json& request, const Environment& environment,
                       const ProgramFolders& folders, const Clock& clock);

  // Besides the archive's id, name, record count and participants, the answer tells how
  // well the export was read: "complete" (false when fewer than half of its header-like
  // lines matched a header), "header_like_lines", "undated_records" (header records with
  // no "timestamp") and "leading_lines" (the lines before the first header, kept as one
  // record). When records were dated in a year that no header at or above them wrote,
  // "year_assumed" names the year the first of them was given and "year_assumed_records"
  // counts them. An export in which no header matched answers "chat_parse_empty".
  static Json ingest(const Json& request, const Environment& environment,
                     const ProgramFolders& folders, const Clock& clock);
  // ingest with `archiveLimit` in place of kChatFileLimit as the largest archive file it
  // stores; a larger one answers "chat_archive_too_large" and nothing is written.
  static Json ingest(const Json& request, const Environment& environment,
                     const ProgramFolders& folders, const Clock& clock, std::uint64_t archiveLimit);
  static Json list(const Json& request, const Environment& environment,
                   const ProgramFolders& folders);
  static Json read(const Json& request, const Environment& environment,
                   const ProgramFolders& folders);
  // Over the request's valid "id" alone, an archive that cannot be loaded answers
  // "chat_search_failed". Over every archive, one that cannot be loaded is passed over and
  // named beside the matches: "unreadable_archives", a list of {"archive_id", "message"}
  // (the load's error text), present only when some archive was passed over.
  static Json search(const Json& request, const Environment& environment,
                     const ProgramFolders& folders);
  static Json stats(const Json& request, const Environment& environment,
                    const ProgramFolders& folders);
  static Json timeline(const Json& request, const Environment& environment,
                       const ProgramFolders& folders);
  // Writes a new file only, by the caller-named-file rule (engine/core/caller_named_file.h):
  // "invalid_path" for one of the engine's own files, "chat_export_failed" with the
  // system's "create P: File exists" for anything already at the path.
  static Json exportArchive(const Json& request, const Environment& environment,
                            const ProgramFolders& folders);

  // The archive folder: ORVANEL_CHAT_HOME of `environment` (lexically normalised) when it
  // begins with "/", else "chats" in the data folder of `folders`, the engine's
  // (base/user_folders.h). Computed on every call; never creates anything.
  static std::string root(const Environment& environment, const ProgramFolders& folders);

  // The lower-case id when `value` is a text of exactly 20 hexadecimal digits (ASCII or
  // full-width); nothing otherwise.
  static std::optional<std::string> safeID(const Json* value);

  // The whole content of the regular file at `path`, which must belong to the effective
  // user, must not be a link at its last component, and may hold at most `maximumBytes`.
  // The open never blocks (a FIFO is refused, not waited on). Errors name the cause: the
  // platform's text of the open's errno, "not a regular file", EACCES's text for another
  // user's file, "larger than N bytes", EIO's text for a failed or short read.
  static Result<std::string> readOwnedRegularFile(const std::string& path, std::uint64_t maximumBytes);
  // The same checks without the read: the open descriptor (close-on-exec) of that file, so
  // that what is read later is the very file checked, whatever is renamed over `path`.
  static Result<UniqueFd> openOwnedRegularFile(const std::string& path, std::uint64_t maximumBytes);

  // The archive object of `id` (not checked against the id rule) after making sure the
  // folder is private. Fails with the read's or the JSON reader's text, or EINVAL's for a
  // document that is not an object.
  static Result<Json> load(const std::string& id, const Environment& environment,
                           const ProgramFolders& folders);

  // The ids a search covers: the request's valid "id" alone (the folder untouched), else
  // every archive file's id in the folder, ascending.
  static Result<std::vector<std::string>> requestedArchiveIDs(const Json& request,
                                                              const Environment& environment,
                                                              const ProgramFolders& folders);

  // The export's text: a .txt file decoded, or the one chat member of a .zip (extensions in
  // any case); unzip runs with `environment`. What stands at the path is checked first, as
  // readOwnedRegularFile checks it, with its errors; then "not a .txt or .zip file",
  // "not text (neither UTF-8 nor UTF-16)", or extractChatMember's errors.
  static Result<std::string> exportedText(const std::string& standardizedPath, const Environment& environment);

  // The message records of the export text, in order; possibly none. A record starts at
  // each message header of any shape chat_header.h reads; a header with no "Name: " is a
  // system record without "sender". The export's numeric dates are read in one order for
  // the whole text (chat_dating.h); a header that cannot be dated has no "timestamp". The
  // lines before the first header, when one holds text, make a first record with no
  // sender, no timestamp and an empty raw timestamp; an export without any header has no
  // records. The line break that ends the text is no part of its last line, so the last
  // record's text ends where its message does. Lines longer than kChatLineLimit are cut (see there). Memory beyond the text
  // and the records is a small multiple of the longest line kept, whatever the lines hold.
  // Headers that write no year are dated from `today` (chat_dating.h).
  static Json parse(std::string_view text, ChatToday today);
  // The archive file for an export: exactly the JSON writer's compact text of the object
  // holding the text members `fields` and "messages" = parse(exportText), written straight
  // from the records without building that object. When the file would be larger than
  // `maximumBytes`, tooLarge is set and the records after the bound are not written.
  static ChatArchiveText archiveText(const std::map<std::string, std::string>& fields,
                                     std::string_view exportText, ChatToday today,
                                     std::uint64_t maximumBytes = kChatFileLimit);

  // The number of records of each text "sender".
  static std::map<std::string, std::int64_t> participantCounts(const Json& records);
};

// The whole bytes of a chat export in the given format ("json", "md" or "csv"); fails only
// when the JSON writer refuses the archive.
Result<std::string> chatExportBytes(const Json& archive, std::string_view format);

}  // namespace orvanel::engine
