// Carrying a folder of the older "~/Library/..." layout over to its XDG place at first use,
// so that nothing kept there is lost on the move.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel {

// What a carry-over did.
enum class CarryOverOutcome {
  kNothingToDo,  // no older folder, or the new one exists already
  kMoved,        // renamed in one step (one file system), then made 0700
  kCopied,       // copied, published, and the older folder removed
  kFailed,       // the older folder stays where it was, in use (see userFolder)
};

struct CarryOver {
  CarryOverOutcome outcome = CarryOverOutcome::kNothingToDo;
  std::string message;  // for kFailed: "carry over FORMER to CURRENT: what failed: why"
};

// Moves the folder `former` to `current` when `current` does not exist and `former` does.
// Missing parents of `current` are made (0700). The move is one exclusive rename when both
// lie on one file system (and `copyOnly` is false). Otherwise it is a copy that no crash can
// lose: the older folder is first renamed beside itself to ".NAME.carried-over", copied by
// descriptors without following links into ".NAME.carry-over" beside `current` (regular
// files, folders and links, each file synced, modes kept; sockets, FIFOs and devices are
// left out), every copied folder synced, published by an exclusive rename, and only then is
// the set-aside older folder removed; the copy carries the mark ".orvanel-carried-over"
// from before its publication until then. A run interrupted anywhere is completed or rolled
// back by the next call: a staged copy is removed, a set-aside folder is removed when
// `current` exists with the mark and put back otherwise, a mark left alone is removed. A
// failure puts the older folder back in its place. Empty parents of the older folder below
// its root ("Library/Application Support", "Library") are removed; nothing else there is
// touched.
//
// Concurrent calls for one `current` are serialised by an exclusive flock on the open
// folder above it, held for the whole carry-over.
CarryOver carryOverFormerFolder(const UserFolder& former, const UserFolder& current,
                                bool copyOnly = false);

// Carries the older folder of each role over to its XDG place for `home` (roles without
// an older folder are skipped), and calls `report` with the message of each that failed.
// ORVANEL_TEST_MODE=1 together with ORVANEL_TEST_CARRY_OVER_COPY=1 makes every carry-over a
// copy, so that tests reach the copy on one file system.
void carryOverFormerFolders(std::initializer_list<UserFolderRole> roles,
                            const Environment& environment, const std::string& home,
                            const std::function<void(const std::string&)>& report);

}  // namespace orvanel
