// Partial copies: the hidden files a verified copy writes beside its destination before it
// publishes them under the destination's name. Each name carries its owner's process id
// and start time, so that a later copy or move into the same folder can tell the partials
// of an owner that has ended (removed) from those of one still at work (left alone).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// True when `owner` has ended: no process carries its id, the one that does is a zombie,
// or it started at another time (the id was reused). A process whose record cannot be
// read but which answers a probe counts as still at work.
bool partialCopyOwnerEnded(const PartialCopyOwner& owner, const platform::ProcessTable& table);

// Removes from the open folder `folder` every partial copy that is a regular file of this
// user and whose owner has ended. A live owner's partial, another user's, and an entry of
// another shape or kind stay. Errors are ignored: a partial that stays costs only space,
// and the next copy or move into the folder tries again.
void removeAbandonedPartialCopies(int folder, const platform::ProcessTable& table);

}  // namespace orvanel::engine
