// Where an OpenCode database stood at the read its collection was stored from: its log's
// position and the root pages of the tables read, kept as one JSON text beside the
// collection's stored rows.
#pragma once

#include <optional>
#include <string>

#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/opencode/sqlite_log/log_position.h"

namespace orvanel::knowledge {

struct OpenCodeReadPosition {
  sqlite_log::LogPosition log;
  OpenCodeTableRoots roots;

  // {"log": LogPosition::toJson, "roots": {"session", "message", "part"}}.
  std::string toText() const;
  // The position a toText text describes; nothing for any other text.
  static std::optional<OpenCodeReadPosition> fromText(const std::string& text);
};

}  // namespace orvanel::knowledge
