// The stored form of an OpenCode read's position.
#include "knowledge/opencode/opencode_read_position.h"

#include <array>
#include <string_view>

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
  // The compact JSON text of {"digest", "message", "part", "session"}, written directly:
  // keys in the order a JSON object's dump sorts them, and values that need no escape
  // (a leaves text holds digits, lowercase hexadecimal, ':', '-' and blanks only).
  const std::string message = text(roots.message);
  const std::string part = text(roots.part);
  const std::string session = text(roots.session);
  std::string out;
  out.reserve(message.size() + part.size() + session.size() + 80);
  out += R"({"digest":")";
  out += kLeafDigestName;
  out += R"(","message":")";
  out += message;
  out += R"(","part":")";
  out += part;
  out += R"(","session":")";
  out += session;
  out += R"("})";
  return out;
}

namespace {

// The three leaves texts of a leavesText text exactly as leavesText writes it: a text
// of tens of thousands of leaves is read without a JSON parser. Nothing for any other
// form (another order, blanks, escapes), which a JSON parser then reads.
std::optional<std::array<std::string_view, 3>> writtenLeavesTexts(std::string_view text) {
  const std::string_view parts[] = {R"({"digest":"xxh3-128","message":")", R"(","part":")",
                                    R"(","session":")", R"("})"};
  static_assert(std::string_view(kLeafDigestName) == "xxh3-128");
  std::array<std::string_view, 3> values;
  std::string_view rest = text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (rest.substr(0, parts[i].size()) != parts[i]) return std::nullopt;
    rest.remove_prefix(parts[i].size());
    if (i == 3) break;
    const std::size_t end = rest.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    values[i] = rest.substr(0, end);
    if (values[i].find('\\') != std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  if (!rest.empty()) return std::nullopt;
  return values;
}

}  // namespace

bool OpenCodeReadPosition::readLeaves(const std::string& text) {
  // The texts by table name: message, part, session; read in place when written as
  // leavesText writes them.
  std::array<std::string_view, 3> texts;
  std::array<std::string, 3> decoded;  // what a JSON parser read otherwise
  if (const std::optional<std::array<std::string_view, 3>> written = writtenLeavesTexts(text)) {
    texts = *written;
  } else {
    const Json value = Json::parse(text, nullptr, false);
    if (!value.is_object()) return false;
    // Digests taken by another hash (or before the name was kept) compare with nothing.
    if (const auto digest = value.find("digest");
        digest == value.end() || *digest != kLeafDigestName) {
      return false;
    }
    const char* names[] = {"message", "part", "session"};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto found = value.find(names[i]);
      if (found == value.end() || !found->is_string()) return false;
      decoded[i] = found->get<std::string>();
      texts[i] = decoded[i];
    }
  }
  sqlite_log::TableLeaves tables;
  const std::pair<std::size_t, std::int64_t> order[] = {
      {2, roots.session}, {0, roots.message}, {1, roots.part}};
  for (const auto& [index, rootPage] : order) {
    std::optional<sqlite_log::TableLeafDigests> table =
        sqlite_log::parseLeafDigestsText(texts[index]);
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
