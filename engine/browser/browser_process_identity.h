// Which processes belong to an isolated profile, which belong to a launch's process group,
// when a process counts as alive and whether an owner receipt still describes its live
// process. Every answer is read fresh from the process table; nothing is kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser/browser_profile.h"
#include "platform/processes/process_table.h"

namespace orvanel::engine {

// What identifies a live process across pid reuse.
struct BrowserProcessIdentity {
  pid_t processGroup = 0;
  std::int64_t startSeconds = 0;
  std::int64_t startMicroseconds = 0;
};

// "--user-data-dir=" followed by the profile path.
std::string browserProfileArgument(std::string_view profilePath);

// True when the raw argument block carries `argument` as one whole argument: either
// between zero bytes of a block of separate arguments, or, for a block that is one string
// with a single final zero byte (a process that retitled itself), between blanks of that
// string. A longer argument that merely begins with it never counts.
bool argumentBlockCarries(std::string_view block, std::string_view argument);

// Not a zombie by its status record, and a signal-0 probe succeeds or is refused for
// permission. Pids below 1 are never alive.
bool browserProcessIsAlive(const platform::ProcessTable& table, pid_t pid);
// The group and start time of a live, non-zombie process.
std::optional<BrowserProcessIdentity> browserProcessIdentity(const platform::ProcessTable& table,
                                                             pid_t pid);
// The processes that carry the profile argument, in the table's order; with an executable,
// only those that run exactly that program. Status records are read first, then the program
// and the arguments of the processes that remain.
std::vector<pid_t> browserProfileProcesses(const platform::ProcessTable& table,
                                           std::string_view profilePath,
                                           const std::optional<std::string>& executable);
// The non-zombie members of the group.
std::vector<pid_t> browserProcessGroupMembers(const platform::ProcessTable& table, pid_t group);
// The receipt's owner is alive with the receipt's group, start time, program and profile
// argument. A receipt without a start time never matches.
bool browserOwnerMatchesProcess(const platform::ProcessTable& table,
                                const BrowserOwnerState& receipt);

}  // namespace orvanel::engine
