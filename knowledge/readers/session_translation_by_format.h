// A session translated to a format named by its text, through the encoder of that
// format's provider row.
#pragma once

#include <string>

#include "base/json.h"
#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge::SessionTranslation {

// The records of `format` (an array; one document for "opencode"); unsupported_format
// "Unsupported translation format" for any other name (compared exactly).
KnowledgeResult<Json> translate(const std::string& format, const Json& session,
                                const Json& lineage);

}  // namespace orvanel::knowledge::SessionTranslation
