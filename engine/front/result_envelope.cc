// Envelopes are plain JSON objects; these helpers keep their shape in one place.
#include "engine/front/result_envelope.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json_writer.h"
#include "engine/front/process_output.h"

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

void printJSON(const Json& value) {
  Result<std::string> text = writeJson(value);
  if (!text) {
    writeStandardError("json_error: " + text.error() + "\n");
    exitProcess(1);
  }
  writeStandardOutput(text.value());
  writeStandardOutput("\n");
}

bool isOk(const Json& envelope) {
  if (!envelope.is_object()) return false;
  const auto it = envelope.find("ok");
  return it != envelope.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace orvanel::engine
