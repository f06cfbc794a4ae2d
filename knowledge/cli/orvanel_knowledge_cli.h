// OrvanelKnowledgeCLI: the entry of the knowledge commands (memory, sessions, sync).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace orvanel::knowledge {

// The protocol name of every knowledge document.
inline constexpr std::string_view kKnowledgeProtocol = "orvanel.knowledge.v1";

class OrvanelKnowledgeCLI {
 public:
  // Runs one knowledge command. Prints everything itself: a result document on standard
  // output (returns 0) or an error document on standard error (returns 2).
  static int run(const std::vector<std::string>& arguments, const Environment& environment);
};

}  // namespace orvanel::knowledge
