// MemoryEntry: one version of an entry of the memory log (a note, decision, research
// finding or piece of work), and its JSON form.
#pragma once

#include <string>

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
};

}  // namespace orvanel::knowledge
