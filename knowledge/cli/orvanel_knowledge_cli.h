// OrvanelKnowledgeCLI: the entry of the knowledge commands (memory, sessions, sync) and
// the one place that turns a knowledge run into process output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "knowledge/model/knowledge_protocol.h"

namespace orvanel::knowledge {

class OrvanelKnowledgeCLI {
 public:
  // Runs one knowledge command. With no words or a first word "help", "--help" or "-h"
  // prints the help document and touches nothing. Otherwise builds the configuration from
  // `environment`, starts the runtime and executes the words. Prints exactly one JSON
  // document (pretty, keys sorted, one final line feed): the result on standard output
  // (returns 0) or the error on standard error (returns 2). A result that cannot be
  // written as JSON is reported as the error knowledge_failed. Never throws.
  static int run(const std::vector<std::string>& arguments, const Environment& environment);

  // The usage text, unchanged.
  static std::string_view help();
};

}  // namespace orvanel::knowledge
