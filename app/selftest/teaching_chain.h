// The teaching chain: after "connects", a demonstration in the text editor is recorded and
// learned, recalled with a new value, offered among near options, and taught again.
#pragma once

#include <string>

#include "app/selftest/self_test.h"
#include "app/selftest/teaching_desktop.h"

namespace orvanel::app::selftest {

struct TeachingFolders {
  std::string skills;      // where learned skills are kept (skillsDirectory)
  std::string recordings;  // where demonstrations are recorded (the recorder's root)
};

// The folder of the decoy skill the chain writes into the skills folder and removes again.
inline constexpr char kDecoySkill[] = "selftest-notes-decoy";

// The decoy skill's skill.json, compact.
std::string decoySkillDocument();

// Runs the chain's checks in order; it ends in finish(). `desktop` must outlive the run.
void runTeachingChain(SelfTest& test, TeachingDesktop& desktop, TeachingFolders folders);

}  // namespace orvanel::app::selftest
