// TranscriptMessage and ParsedSession: a message as ordered canonical blocks, and one
// native session as a transcript reader delivers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/model/canonical_block.h"
#include "knowledge/model/provider.h"

namespace orvanel::knowledge {

struct TranscriptMessage {
  std::string id;            // identifier in its transcript
  std::string parentID;      // the message it answers or continues, "" when none
  std::int64_t ordinal = 0;  // position within the session, unique per session
  std::string timestamp;
  std::string role;   // "user", "assistant", ...
  std::string model;  // "" when the transcript names none
  std::vector<CanonicalBlock> blocks;

  // The non-empty searchableText of each block, joined with "\n": what the store writes
  // into messages.text and the full-text index.
  std::string text() const;

  // The non-empty text of each block, joined with "\n": what titles are built from.
  std::string displayText() const;
};

// A session's started and updated time when none of its records had a time.
inline constexpr const char* kNoRecordTime = "0001-01-01T00:00:00Z";

struct ParsedSession {
  std::string key;  // the store's session key
  Provider provider = Provider::kCodex;
  std::string id;  // the provider's session identifier
  std::string path;
  std::string cwd;
  std::string startedAt;  // the earliest record time; kNoRecordTime when no record had one
  std::string updatedAt;  // the latest record time; startedAt when no record had one
  std::string title;
  std::string parentSessionID;  // "" when not forked
  std::optional<std::int64_t> forkPointOrdinal;
  std::string lineageJSON;                  // further lineage facts, canonical JSON
  std::vector<TranscriptMessage> messages;  // in ordinal order
  std::int64_t skippedRecords = 0;
  std::int64_t consumedBytes = 0;
  std::int64_t records = 0;  // lines read that were records of the provider's form
};

}  // namespace orvanel::knowledge
