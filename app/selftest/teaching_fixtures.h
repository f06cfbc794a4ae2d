// What the teaching chain reads back from disk: the skill the last demonstration produced
// and the frames its recording sampled.
#pragma once

#include <cstddef>
#include <string>

#include "app/core/log/app_log.h"
#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel::app::selftest {

// CORVANTIS_SKILLS_DIR when set, else "skills" in `data`, the app's data folder
// (ProgramFolders::data).
std::string skillsDirectory(const Environment& environment, const UserFolder& data);

// Among the entries of `skillsFolder` whose names hold no ".", the one created last (an
// entry without a creation time counts as the oldest): logs "selftest learned: " and the
// first 600 characters of its skill.json, and is true when one of its "inputs" objects has an
// "example" text containing "hello" in any case. False without such an entry or document.
bool learnedSkillHasInput(const std::string& skillsFolder, const Trace& trace);

// The lines of the last recording's (by name, ascending) events.jsonl that hold
// "\"source\":\"sample\""; 0 when there is no recording or its log cannot be read.
std::size_t sampledFrames(const std::string& teachFolder);

// After a skill was taught again: logs "selftest skills after re-teach: " and the entry names
// of `skillsFolder`, and is true when exactly one entry holds no "." and does not begin with
// "selftest-" (one skill, no duplicate) and at least one entry holds a "." (a revision).
bool skillUpdatedInPlace(const std::string& skillsFolder, const Trace& trace);

}  // namespace orvanel::app::selftest
