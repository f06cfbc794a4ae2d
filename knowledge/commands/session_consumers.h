// Shared pieces of the session consumers (raw reads, export, launch plans, telemetry):
// commands whose results carry their own small envelope instead of the knowledge one.
#pragma once

#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_protocol.h"

namespace orvanel::knowledge {

// {"ok": true, "protocol", "remote": false, "operation"}: the envelope of a consumer's
// result, without "source_owned" and "local_only".
inline Json consumerEnvelope(const std::string& operation) {
  return Json{{"ok", true},
              {"protocol", std::string(kKnowledgeProtocol)},
              {"remote", false},
              {"operation", operation}};
}

// The member as text, or "" when it is absent or not text.
inline std::string textMember(const Json& object, const char* name) {
  const Json* value = jsonMember(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace orvanel::knowledge
