// Where an OpenCode database stood at the read its collection was stored from: its log's
// position, the root pages of the tables read, and the digests of those tables' leaves
// with the rows the log has named since they were taken. Kept as two JSON texts beside the
// collection's stored rows: the position, read by every refresh, and the leaves, large and
// read only when the log cannot tell what changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/sqlite_log/log_position.h"
#include "knowledge/opencode/sqlite_log/table_leaves.h"

namespace orvanel::knowledge {

// Row ids of each of the three tables.
struct OpenCodeTableRowids {
  std::vector<std::int64_t> sessions;
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> parts;

  std::size_t size() const { return sessions.size() + messages.size() + parts.size(); }
  bool operator==(const OpenCodeTableRowids&) const = default;
};

// The hash of the leaf digests stored beside a position (sqlite_log::LeafDigest).
inline constexpr char kLeafDigestName[] = "xxh3-128";

struct OpenCodeReadPosition {
  std::optional<sqlite_log::LogPosition> log;  // none: the database had no log then
  OpenCodeTableRoots roots;
  // The three tables' leaves (by root page, without row ids) as of an earlier read, and
  // every row the log has named since then: together they tell the rows that may differ
  // from the stored ones once the log cannot (after a checkpoint). None when not taken.
  // `leavesStored`: digests were stored with the position (`leaves` holds them only once
  // read with readLeaves, or when they are to be stored).
  bool leavesStored = false;
  std::optional<sqlite_log::TableLeaves> leaves;
  std::uint32_t leavesSchemaCookie = 0;  // the database's schema cookie when they were taken
  OpenCodeTableRowids namedSinceLeaves;

  bool operator==(const OpenCodeReadPosition&) const = default;

  // {"log": LogPosition::toJson (when there is one), "roots": {"session", "message",
  // "part"}, and when leaves are stored "leaves_schema_cookie" and "named_since_leaves":
  // {"session", "message", "part": [row ids]}}.
  std::string toText() const;
  // {"digest": kLeafDigestName, "session", "message", "part": leafDigestsText} of
  // `leaves`; "" without them.
  std::string leavesText() const;
  // The position a toText text describes (leaves not read); nothing for any other text,
  // and for one with neither a log nor stored leaves.
  static std::optional<OpenCodeReadPosition> fromText(const std::string& text);
  // Reads a leavesText text into `leaves`; false (and `leaves` unchanged) for any other,
  // and for one whose digests another hash took (another "digest" name, or none): those
  // leaves are taken anew by a read of every row.
  bool readLeaves(const std::string& text);
};

}  // namespace orvanel::knowledge
