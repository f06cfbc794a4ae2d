// Partial copies: the hidden files a verified copy writes beside its destination before it
// publishes them under the destination's name. A copy holds an exclusive flock on its open
// partial for as long as it works, so that a later copy or move into the same folder can
// tell the partials of a copy that has ended (no lock held: removed) from those of one still
// at work (locked: left alone). A lock is judged the same from every PID namespace that
// shares the folder, where a process id is not. Each name also carries its writer's process
// id and start time, for whoever looks at the folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "platform/processes/process_table.h"

namespace orvanel::engine {

// The name prefix of every partial copy.
inline constexpr std::string_view kPartialCopyPrefix = ".orvanel-copy-";

// The process that writes a partial copy: its id and its start time, which together name
// one process even after the id is reused.
struct PartialCopyOwner {
  pid_t pid = 0;
  std::int64_t startSeconds = 0;
  std::int64_t startMicroseconds = 0;
  bool operator==(const PartialCopyOwner&) const = default;
};

// This process as `table` shows it; the start time stays 0 when the table cannot read it.
PartialCopyOwner thisProcessAsOwner(const platform::ProcessTable& table);

// A new name for a partial copy of `owner`: the prefix, then "PID-SECONDS.MICROSECONDS-"
// and a random UUID. Nothing when no random token can be drawn.
std::optional<std::string> partialCopyName(const PartialCopyOwner& owner);

// The owner that `name` names, when `name` has exactly the shape partialCopyName makes;
// nothing for any other name (the partials of older versions, which name no owner,
// included).
std::optional<PartialCopyOwner> partialCopyOwner(std::string_view name);

// A new owner-only partial copy named by partialCopyName in the open folder `folder`, open
// for writing and locked (flock LOCK_EX) for as long as the descriptor stays open; its name
// goes to `name`. A partial that a clean-up takes in the moment between its creation and
// its lock is given up for a fresh name. On a file system without flock the partial is
// made unlocked (no clean-up can judge it either, so none removes it). Fails (an invalid
// descriptor, errno set) when no partial can be created.
UniqueFd createLockedPartialCopy(int folder, const PartialCopyOwner& owner, std::string& name);

// Removes from the open folder `folder` every partial copy (a name of partialCopyName's
// shape) that is a regular file of this user and on which a non-blocking flock succeeds:
// nobody holds it open locked, so its copy has ended. A locked partial, one that cannot
// be opened or locked (its owner cannot be judged), another user's, and an entry of
// another shape or kind stay. Errors are ignored: a partial that stays costs only space,
// and the next copy or move into the folder tries again.
void removeAbandonedPartialCopies(int folder);

}  // namespace orvanel::engine
