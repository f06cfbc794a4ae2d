// MemoryEntry: one version of an entry of the memory log (a note, decision, research
// finding or piece of work), its JSON form in results and its record in the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvanel::knowledge {

struct MemoryEntry {
  std::string id;
  std::string kind;
  std::string project;
  std::string title;
  std::string body;
  std::string status;
  std::string createdAt;
  std::string updatedAt;

  // {"id", "kind", "project", "title", "body", "status", "created_at", "updated_at"}.
  Json json() const;

  // The log record without its line feed: one compact JSON object with the members "id",
  // "kind", "project", "title", "body", "status", "createdAt" and "updatedAt", keys sorted
  // and "/" written as "\/". Never fails: every member is a string.
  std::string logRecord() const;

  // The entry of one log record: a JSON object (any member order, any escaping) whose eight
  // log members are all strings; other members are ignored. Nothing for text that is not
  // valid UTF-8, not an object, or lacks a member or holds another type in one.
  static std::optional<MemoryEntry> fromLogRecord(std::string_view record);

  friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};

}  // namespace orvanel::knowledge
