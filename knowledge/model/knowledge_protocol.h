// The protocol name that every knowledge document carries.
#pragma once

#include <string_view>

namespace orvanel::knowledge {

inline constexpr std::string_view kKnowledgeProtocol = "orvanel.knowledge.v1";

}  // namespace orvanel::knowledge
