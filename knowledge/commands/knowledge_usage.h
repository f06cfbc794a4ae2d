// The knowledge command line's usage text and the help document that carries it.
#pragma once

#include <string_view>

#include "base/json.h"

namespace orvanel::knowledge {

// The 47-line usage text, without a final line break: one line per command row, in the
// table's order, between a fixed heading and a fixed closing note.
std::string_view knowledgeUsageText();

// {"ok": true, "protocol", "help": the usage text, "remote": false}; not a result envelope.
Json helpDocument();

}  // namespace orvanel::knowledge
