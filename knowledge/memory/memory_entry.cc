// The JSON form of a memory entry.
#include "knowledge/memory/memory_entry.h"

namespace orvanel::knowledge {

Json MemoryEntry::json() const {
  return Json{
      {"id", id},     {"kind", kind},     {"project", project},      {"title", title},
      {"body", body}, {"status", status}, {"created_at", createdAt}, {"updated_at", updatedAt}};
}

}  // namespace orvanel::knowledge
