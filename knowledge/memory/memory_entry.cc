// The two forms of a memory entry: the result dictionary and the log record.
#include "knowledge/memory/memory_entry.h"

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::knowledge {
namespace {

// The record's string member `key` into `field`; false when it is missing or not a string.
bool takeLogMember(const Json& object, std::string_view key, std::string& field) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_string()) return false;
  field = value->get<std::string>();
  return true;
}

}  // namespace

Json MemoryEntry::json() const {
  return Json{
      {"id", id},     {"kind", kind},     {"project", project},      {"title", title},
      {"body", body}, {"status", status}, {"created_at", createdAt}, {"updated_at", updatedAt}};
}

std::string MemoryEntry::logRecord() const {
  const Json record{
      {"id", id},     {"kind", kind},     {"project", project},    {"title", title},
      {"body", body}, {"status", status}, {"createdAt", createdAt}, {"updatedAt", updatedAt}};
  // Strings only, so the writer cannot refuse the value.
  return writeJson(record).value();
}

std::optional<MemoryEntry> MemoryEntry::fromLogRecord(std::string_view record) {
  Result<Json> parsed = parseJsonDocument(record);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const Json& object = parsed.value();
  MemoryEntry entry;
  if (!takeLogMember(object, "id", entry.id) || !takeLogMember(object, "kind", entry.kind) ||
      !takeLogMember(object, "project", entry.project) ||
      !takeLogMember(object, "title", entry.title) || !takeLogMember(object, "body", entry.body) ||
      !takeLogMember(object, "status", entry.status) ||
      !takeLogMember(object, "createdAt", entry.createdAt) ||
      !takeLogMember(object, "updatedAt", entry.updatedAt)) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace orvanel::knowledge
