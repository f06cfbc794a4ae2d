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

}  // namespace orvanel::knowledge
