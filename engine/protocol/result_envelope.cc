// Envelopes are plain JSON objects; these helpers keep their shape in one place.
#include "engine/protocol/result_envelope.h"

#include <string>

#include "base/json_writer.h"

namespace orvanel::engine {

Json ok(Json payload) {
  if (!payload.is_object()) payload = Json::object();
  payload["ok"] = true;
  payload["protocol"] = std::string(kLocalProtocol);
  return payload;
}

Json failure(std::string_view code, std::string_view message) {
  return Json{{"ok", false},
              {"protocol", std::string(kLocalProtocol)},
              {"error", Json{{"code", std::string(code)}, {"message", std::string(message)}}}};
}

CommandOutcome jsonOutcome(const Json& value, int status) {
  Result<std::string> text = writeJson(value);
  if (!text) return CommandOutcome{"", "json_error: " + text.error() + "\n", 1};
  return CommandOutcome{text.value() + "\n", "", status};
}

bool isOk(const Json& envelope) {
  if (!envelope.is_object()) return false;
  const auto it = envelope.find("ok");
  return it != envelope.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace orvanel::engine
