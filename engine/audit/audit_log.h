// AuditLog: the engine's redacted JSON-lines record of audited operations, shared by
// every engine process of the user. It keeps no state in memory: every call reads the
// environment and folders it is given and the files afresh.
//
// Files, all in one owner-only folder: the log (one compact JSON object per line), the
// lock file beside it (the log path + ".lock", never removed) and up to three older
// generations (".1" newest to ".3" oldest). Each is a regular 0600 file of the effective
// user with a single link, never opened through a symbolic link. The log is only ever
// opened to append or to read, so a log the system marks append-only works; a record
// that follows a torn last line (a write cut short) starts on a new line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"
#include "base/json.h"
#include "base/clock.h"

namespace orvanel::engine::AuditLog {

inline constexpr std::uint64_t kDefaultMaximumBytes = 104857600;
inline constexpr std::uint64_t kSmallestMaximumBytes = 4096;

// ORVANEL_AUDIT_PATH when it begins with "/" (lexically normalised), else
// "audit.jsonl" in the log folder of `folders`, the engine's (base/user_folders.h).
std::string path(const Environment& environment, const ProgramFolders& folders);

// The size limit of the log: ORVANEL_AUDIT_MAX_BYTES read by maximumBytesFrom.
std::uint64_t maximumBytes(const Environment& environment);

// A decimal integer with an optional sign and nothing else, clamped to 4096..104857600;
// nothing, an empty text or anything unreadable gives the default 104857600.
std::uint64_t maximumBytesFrom(const std::optional<std::string>& value);

// The descriptors the records of one operation need, opened before its intent is written
// and held until its result is written: the lock file and the log (read and append), both
// checked as openPrivateRegularFile checks them. A mutation is admitted only while it
// holds one, so that running short of descriptors meanwhile cannot leave its intent
// without its result. Move-only; closing it releases them.
struct RecordReserve {
  std::string logPath;
  UniqueFd lock;
  UniqueFd log;
};

// Makes the folder owner-only (as append does) and opens the reserve for the log that
// `environment` and `folders` name; nothing when either file cannot be opened (descriptors
// short, a link, a foreign or irregular file).
std::optional<RecordReserve> reserveRecords(const Environment& environment,
                                            const ProgramFolders& folders);

// Writes the record of `phase` when `audited` (the request's operation is one the log
// records). With `reserve` (for the same log path) it opens nothing while the log is the
// one reserved: it locks the reserved lock file and appends through the reserved log; a
// rotation closes the reserved log and opens the new one. True when the record was written or none was due; false when a due record was
// not written: the folder is not owner-only, the line exceeds the size limit, the lock is
// not had within 2 s of `clock` (polled every 5 ms, waiting on `clock`), a file is a
// link, not regular or foreign, or a rotation or write fails. With ORVANEL_TEST_MODE
// exactly "1" and the request's "test_fail_audit_phase" equal to `phase`, answers false
// without touching a file. Never prints, never throws.
bool append(const Json& request, const Json& response, std::string_view phase, bool audited,
            const Environment& environment, const ProgramFolders& folders, Clock& clock,
            RecordReserve* reserve = nullptr);

// The "audit_read" envelope: the last `limit` (clamped to 1..1000) lines of the current
// log's last 8 MiB that are JSON objects, oldest first, or the failure
// "audit_read_failed". A missing log reads as no entries. Takes no lock.
Json read(std::int64_t limit, const Environment& environment, const ProgramFolders& folders);

// Whether the log can be opened for appending now; creates the folder and an empty log
// when they are missing. Takes no lock and never rotates.
bool isWritable(const Environment& environment, const ProgramFolders& folders);

// Why records cannot be written now, in words that name the folder or file, the rule it
// breaks and what to do (base/folder_refusal.h): the log's folder, then its lock file and
// the log itself. "" when none of them breaks a rule (a refusal of another kind, such as a
// lock not had in time or an injected failure). Changes nothing.
std::string unwritableReason(const Environment& environment, const ProgramFolders& folders);

// Opens `filePath` with `flags` plus O_NOFOLLOW, O_CLOEXEC and (until it is verified)
// O_NONBLOCK, creation mode 0600; then requires a regular file of the effective user with
// one link and sets its mode to 0600 when it differs. Returns the descriptor, or -errno: the open's own error, EACCES
// for a wrong type or owner. A FIFO or device is refused without blocking.
int openPrivateRegularFile(const std::string& filePath, int flags);

}  // namespace orvanel::engine::AuditLog
