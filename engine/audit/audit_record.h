// The redacted record the audit log keeps of one audited operation: what ran and on
// which target, never the text, values or scripts it carried.
#pragma once

#include <ctime>
#include <string_view>

#include "base/json.h"

namespace orvanel::engine {

// Builds the record of `phase` from the request and the response (an empty object for an
// intent). Only the listed keys of the request reach the record, and only with the
// expected kind of value: texts under text keys, finite numbers (or booleans) under number
// keys; "text", "value", "expression" and "message_template" become their SHA-256 digest
// text and UTF-8 length, "recipient" its digest text alone. "ok", "status" and
// "error_code" come from the response; "ts" is `now` in UTC with whole seconds.
Json buildAuditRecord(const Json& request, const Json& response, std::string_view phase,
                      long processId, std::time_t now);

}  // namespace orvanel::engine
