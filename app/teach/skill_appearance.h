// SkillAppearance: how a taught skill looks in the app's pages, and which skill folders
// are archived copies rather than skills.
#pragma once

#include <string_view>

namespace orvanel::app {

class SkillAppearance {
 public:
  // True when a skill folder's name ends in a dot followed by exactly ten ASCII digits
  // (an archived copy, e.g. "invoice.1734000000"); "invoice.123" is a skill.
  static bool isArchive(std::string_view folderName);
};

}  // namespace orvanel::app
