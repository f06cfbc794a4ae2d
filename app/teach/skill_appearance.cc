#include "app/teach/skill_appearance.h"

namespace orvanel::app {

bool SkillAppearance::isArchive(std::string_view folderName) {
  constexpr std::size_t kDigits = 10;
  if (folderName.size() < kDigits + 1) return false;
  const std::string_view tail = folderName.substr(folderName.size() - kDigits);
  for (const char c : tail) {
    if (c < '0' || c > '9') return false;
  }
  // Exactly ten: the character before the digits is the dot, not an eleventh digit.
  return folderName[folderName.size() - kDigits - 1] == '.';
}

}  // namespace orvanel::app
