// The two forms of a memory entry: the result dictionary and the log record.
#include "knowledge/memory/memory_entry.h"

#include <iterator>
#include <utility>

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

// The members of a log record, in the order of their bits below.
constexpr std::pair<std::string_view, std::string MemoryEntry::*> kLogMembers[] = {
    {"id", &MemoryEntry::id},           {"kind", &MemoryEntry::kind},
    {"project", &MemoryEntry::project}, {"title", &MemoryEntry::title},
    {"body", &MemoryEntry::body},       {"status", &MemoryEntry::status},
    {"createdAt", &MemoryEntry::createdAt}, {"updatedAt", &MemoryEntry::updatedAt}};

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The record read as what the log writes: one object whose members all hold strings,
// without the general parser's values. Nothing when the record has any other shape or is
// not valid JSON; the general parser then decides, so both readings accept the same records.
std::optional<MemoryEntry> fromFlatRecord(std::string_view record) {
  const char* at = record.data();
  const char* const end = at + record.size();
  auto skipBlanks = [&] {
    while (at < end && isJsonBlank(*at)) ++at;
  };
  skipBlanks();
  if (at == end || *at != '{') return std::nullopt;
  ++at;
  MemoryEntry entry;
  // One bit per member the entry needs; later duplicates win, as in the general parser.
  unsigned seen = 0;
  std::string key;
  std::string ignored;
  skipBlanks();
  if (at < end && *at == '}') return std::nullopt;  // no members: not an entry
  for (;;) {
    skipBlanks();
    key.clear();
    if (at == end || *at != '"' || !scanJsonString(at, end, key)) return std::nullopt;
    skipBlanks();
    if (at == end || *at != ':') return std::nullopt;
    ++at;
    skipBlanks();
    if (at == end || *at != '"') return std::nullopt;
    std::string* field = &ignored;
    unsigned bit = 0;
    for (std::size_t i = 0; i < std::size(kLogMembers); ++i) {
      if (key == kLogMembers[i].first) {
        field = &(entry.*kLogMembers[i].second);
        bit = 1u << i;
        break;
      }
    }
    field->clear();
    if (!scanJsonString(at, end, *field)) return std::nullopt;
    seen |= bit;
    skipBlanks();
    if (at == end) return std::nullopt;
    if (*at == ',') {
      ++at;
      continue;
    }
    if (*at != '}') return std::nullopt;
    ++at;
    break;
  }
  skipBlanks();
  if (at != end || seen != 255) return std::nullopt;
  return entry;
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
  // Every record the log writes has the flat shape; the general parser reads the rest.
  if (std::optional<MemoryEntry> flat = fromFlatRecord(record)) return flat;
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
