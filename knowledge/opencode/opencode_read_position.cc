// The stored form of an OpenCode read's position.
#include "knowledge/opencode/opencode_read_position.h"

namespace orvanel::knowledge {
namespace {

std::optional<std::int64_t> root(const Json& roots, const char* name) {
  const auto found = roots.find(name);
  if (found == roots.end() || !found->is_number_integer()) return std::nullopt;
  const std::int64_t value = found->get<std::int64_t>();
  if (value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::string OpenCodeReadPosition::toText() const {
  Json value{{"log", log.toJson()},
             {"roots",
              Json{{"session", roots.session}, {"message", roots.message}, {"part", roots.part}}}};
  return value.dump();
}

std::optional<OpenCodeReadPosition> OpenCodeReadPosition::fromText(const std::string& text) {
  const Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto log = value.find("log");
  const auto roots = value.find("roots");
  if (log == value.end() || roots == value.end() || !roots->is_object()) return std::nullopt;
  std::optional<sqlite_log::LogPosition> position = sqlite_log::LogPosition::fromJson(*log);
  const std::optional<std::int64_t> session = root(*roots, "session");
  const std::optional<std::int64_t> message = root(*roots, "message");
  const std::optional<std::int64_t> part = root(*roots, "part");
  if (!position || !session || !message || !part) return std::nullopt;
  return OpenCodeReadPosition{*position, OpenCodeTableRoots{*session, *message, *part}};
}

}  // namespace orvanel::knowledge
