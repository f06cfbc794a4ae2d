// The speech model's instructions: the fixed base text, the teaching block and the
// taught-skill list.
#pragma once

#include <string>

#include "base/json.h"

namespace orvanel::app {

// The base instructions, 3,990 bytes without a final line feed.
const std::string& realtimeBaseInstructions();
// The teaching block, one line of 1,164 bytes; appended after two line feeds.
const std::string& realtimeTeachingInstructions();

// The taught-skill list for the instructions: empty for no skills, otherwise the heading
// (which begins with two line feeds) and one "- name (when_to_use)" line per skill.
// Entries that are not objects print as a line with empty values.
std::string realtimeSkillsText(const Json& skills);

// Base text, then `skillsText`, then, while teaching, two line feeds and the teaching block.
std::string realtimeInstructions(const std::string& skillsText, bool teaching);

}  // namespace orvanel::app
