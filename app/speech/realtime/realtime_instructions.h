// The speech model's instructions and tool catalogue: the fixed base text, the teaching
// block, the taught-skill list and the eleven function tools every setup carries.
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

// The eleven tools, in catalogue order; built once on first use. Safe from any thread.
const Json& realtimeTools();

}  // namespace orvanel::app
