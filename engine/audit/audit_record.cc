// The record table: which request keys are copied, which are digested, and which are
// taken from the response.
#include "engine/audit/audit_record.h"

#include <array>
#include <cmath>
#include <string>

#include "base/sha256.h"

namespace orvanel::engine {
namespace {

// Turns one request and its response into a flat JSON record for the audit log. The key tables
// decide what is copied and what is digested; after them come the recipient's digest, the
// response's outcome, and the phase, process id and time the caller passes in. Request and
// response members are type-checked before use, so a malformed request still yields a record, with
// fallback values where a member is unusable.
constexpr std::array<const char*, 10> kTextKeys = {
    "app",       "bundle_id", "cdp_url", "key", "output", "position", "snapshot_id",
    "target_id", "target_url_contains", "verb"};

constexpr std::array<const char*, 11> kNumberKeys = {
    "duration_ms", "dx", "dy", "from_x", "from_y", "height", "to_x", "to_y", "width", "x", "y"};

constexpr std::array<const char*, 4> kDigestedKeys = {"expression", "message_template", "text",
                                                     "value"};

// JSON has no spelling for NaN or infinity, so a float must be finite; booleans and integers need
// no such test.
bool isFiniteNumberOrBoolean(const Json& value) {
  if (value.is_boolean() || value.is_number_integer()) return true;
  return value.is_number_float() && std::isfinite(value.get<double>());
}

std::string utcTimestamp(std::time_t now) {
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace

Json buildAuditRecord(const Json& request, const Json& response, std::string_view phase,
                      long processId, std::time_t now) {
  Json record = Json::object();
  for (const char* key : kTextKeys) {
    if (const Json* value = jsonMember(request, key); value && value->is_string()) record[key] = *value;
  }
  for (const char* key : kNumberKeys) {
    if (const Json* value = jsonMember(request, key); value && isFiniteNumberOrBoolean(*value)) {
      record[key] = *value;
    }
  }
  // A "text" of "é" gives "text_sha256" and a "text_utf8_bytes" of 2, since size() counts bytes
  // and not characters.
  for (const char* key : kDigestedKeys) {
    const Json* value = jsonMember(request, key);
    if (!value || !value->is_string()) continue;
    const std::string& text = value->get_ref<const std::string&>();
    record[std::string(key) + "_sha256"] = sha256(text);
    record[std::string(key) + "_utf8_bytes"] = static_cast<std::uint64_t>(text.size());
  }
  if (const Json* recipient = jsonMember(request, "recipient"); recipient && recipient->is_string()) {
    record["recipient_sha256"] = sha256(recipient->get_ref<const std::string&>());
  }
  // "error_code" appears only when the response holds an error object, and is "" when that object
  // has no text code. An intent, built with an empty response, therefore has no "error_code", "ok"
  // false and "status" "".
  if (const Json* error = jsonMember(response, "error"); error && error->is_object()) {
    const Json* code = jsonMember(*error, "code");
    record["error_code"] = code && code->is_string() ? *code : Json("");
  }
  const Json* ok = jsonMember(response, "ok");
  record["ok"] = ok && ok->is_boolean() ? *ok : Json(false);
  const Json* status = jsonMember(response, "status");
  record["status"] = status && status->is_string() ? *status : Json("");
  const Json* operation = jsonMember(request, "op");
  record["operation"] = operation && operation->is_string() ? *operation : Json("unknown");
  record["phase"] = std::string(phase);
  record["process_id"] = static_cast<std::int64_t>(processId);
  record["ts"] = utcTimestamp(now);
  return record;
}

}  // namespace orvanel::engine
