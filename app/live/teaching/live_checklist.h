// LiveChecklist: a skill learned or revised, as the teaching card shows it.
#pragma once

#include <string>
#include <vector>

namespace orvanel::app {

struct LiveChecklist {
  std::string name;
  std::vector<std::string> inputs;
  std::vector<std::string> steps;
  std::vector<std::string> questions;
  std::vector<std::string> inferred;
};

}  // namespace orvanel::app
