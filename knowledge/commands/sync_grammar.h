// The words of the sync subcommands: keygen's one key path, and the transfer grammar that
// export and import share.
#pragma once

#include <cstdint>
#include <string>

#include "knowledge/commands/knowledge_command.h"

namespace orvanel::knowledge {

// What export and import were asked to move.
struct SyncTransfer {
  std::string bundlePath;  // the bundle file or carrier folder, as typed
  std::string keyPath;     // "--key-file", as typed
  std::int64_t since = 0;  // "--since": changes after this revision
  std::int64_t limit = 100;  // "--limit": at most this many changes, 1 to 1000
  bool chunked = false;      // "--chunked": a carrier folder instead of one file
};

// The words after "export" (allowSince) or "import". The first word is the bundle path,
// then, left to right: "--key-file PATH", and for export only "--since N", "--limit N"
// (a later value replaces an earlier one) and "--chunked" (once). Errors, first offending
// word first: usage "sync transfer requires an absolute bundle path" (no word, or an
// option first), usage "--key-file requires an absolute path", invalid_revision "--since
// must be a non-negative revision", invalid_limit "--limit must be between 1 and 1000",
// duplicate_option "--chunked was supplied more than once", unknown_option "Unknown sync
// option 'WORD'", and at the end usage "sync transfer requires --key-file". Paths are
// checked only when they are used.
KnowledgeResult<SyncTransfer> parseSyncTransfer(const Words& words, bool allowSince);

// Exactly one word, the key path: usage "sync keygen requires one absolute key path"
// otherwise.
KnowledgeResult<CommandInput> syncKeygenWords(const Words& words, const std::string& spokenPath);

}  // namespace orvanel::knowledge
