// The stored form of an OpenCode read's position.
#include "knowledge/opencode/opencode_read_position.h"

#include "base/json.h"

namespace orvanel::knowledge {
namespace {

std::optional<std::int64_t> root(const Json& roots, const char* name) {
  const auto found = roots.find(name);
  if (found == roots.end() || !found->is_number_integer()) return std::nullopt;
  const std::int64_t value = found->get<std::int64_t>();
  if (value < 1) return std::nullopt;
  return value;
}

std::optional<std::vector<std::int64_t>> rowids(const Json& tables, const char* name) {
  const auto found = tables.find(name);
  if (found == tables.end() || !found->is_array()) return std::nullopt;
  std::vector<std::int64_t> values;
  values.reserve(found->size());
  for (const Json& value : *found) {
    if (!value.is_number_integer()) return std::nullopt;
    values.push_back(value.get<std::int64_t>());
  }
  return values;
}

}  // namespace

std::string OpenCodeReadPosition::toText() const {
  Json value{{"roots",
              Json{{"session", roots.session}, {"message", roots.message}, {"part", roots.part}}}};
  if (log) value["log"] = log->toJson();
  if (leavesStored || leaves) {
    value["leaves_schema_cookie"] = leavesSchemaCookie;
    value["named_since_leaves"] = Json{{"session", namedSinceLeaves.sessions},
                                       {"message", namedSinceLeaves.messages},
                                       {"part", namedSinceLeaves.parts}};
  }
  return value.dump();
}

std::string OpenCodeReadPosition::leavesText() const {
  if (!leaves) return "";
  auto text = [this](std::int64_t rootPage) {
    const auto table = leaves->find(rootPage);
    return table == leaves->end() ? std::string() : sqlite_log::leafDigestsText(table->second);
  };
  return Json{{"digest", kLeafDigestName},
              {"session", text(roots.session)},
              {"message", text(roots.message)},
              {"part", text(roots.part)}}
      .dump();
}

bool OpenCodeReadPosition::readLeaves(const std::string& text) {
  const Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return false;
  // Digests taken by another hash (or before the name was kept) compare with nothing.
  if (const auto digest = value.find("digest");
      digest == value.end() || *digest != kLeafDigestName) {
    return false;
  }
  sqlite_log::TableLeaves tables;
  const std::pair<const char*, std::int64_t> names[] = {
      {"session", roots.session}, {"message", roots.message}, {"part", roots.part}};
  for (const auto& [name, rootPage] : names) {
    const auto found = value.find(name);
    if (found == value.end() || !found->is_string()) return false;
    std::optional<sqlite_log::TableLeafDigests> table =
        sqlite_log::parseLeafDigestsText(found->get<std::string>());
    if (!table) return false;
    tables[rootPage] = std::move(*table);
  }
  leaves = std::move(tables);
  return true;
}

std::optional<OpenCodeReadPosition> OpenCodeReadPosition::fromText(const std::string& text) {
  const Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto roots = value.find("roots");
  if (roots == value.end() || !roots->is_object()) return std::nullopt;
  const std::optional<std::int64_t> session = root(*roots, "session");
  const std::optional<std::int64_t> message = root(*roots, "message");
  const std::optional<std::int64_t> part = root(*roots, "part");
  if (!session || !message || !part) return std::nullopt;
  OpenCodeReadPosition position;
  position.roots = OpenCodeTableRoots{*session, *message, *part};
  if (const auto log = value.find("log"); log != value.end()) {
    position.log = sqlite_log::LogPosition::fromJson(*log);
    if (!position.log) return std::nullopt;
  }
  const auto named = value.find("named_since_leaves");
  const auto cookie = value.find("leaves_schema_cookie");
  if ((named == value.end()) != (cookie == value.end())) return std::nullopt;
  if (named != value.end()) {
    if (!named->is_object() || !cookie->is_number_unsigned() ||
        cookie->get<std::uint64_t>() > UINT32_MAX) {
      return std::nullopt;
    }
    std::optional<std::vector<std::int64_t>> sessions = rowids(*named, "session");
    std::optional<std::vector<std::int64_t>> messages = rowids(*named, "message");
    std::optional<std::vector<std::int64_t>> parts = rowids(*named, "part");
    if (!sessions || !messages || !parts) return std::nullopt;
    position.leavesStored = true;
    position.leavesSchemaCookie = cookie->get<std::uint32_t>();
    position.namedSinceLeaves = {std::move(*sessions), std::move(*messages), std::move(*parts)};
  }
  if (!position.log && !position.leavesStored) return std::nullopt;
  return position;
}

}  // namespace orvanel::knowledge
