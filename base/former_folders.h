// Carrying a folder of the older "~/Library/..." layout over to its XDG place at first use,
// so that nothing kept there is lost on the move.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/user_folders.h"

namespace orvanel {

// What a carry-over did.
enum class CarryOverOutcome {
  kNothingToDo,  // no older folder, or the new one exists already
  kMoved,        // renamed in one step (one file system); made 0700 before
  kCopied,       // copied, published, and the older folder (or files) removed
  kFailed,       // the older folder (or files) stay where they were, in use (see userFolder)
  kLeftAlone,    // what stood at the older place is not the user's own: it stays where it
                 // is, untouched, and `current` was made new (empty, 0700)
};

// The points at which a test may hold a carry-over, so that another run can come between.
enum class CarryOverPoint {
  kBetweenLooks,      // the first look, taken without the lock, found no set-aside folder
                      // and is about to look for the older folder itself
  kBeforePublishing,  // the folder, or the copy of the folder or files, is ready and about
                      // to be renamed to its new place
};

// A test's hold, called at each point a carry-over reaches; an empty one holds nothing.
using CarryOverHold = std::function<void(CarryOverPoint)>;

struct CarryOver {
  CarryOverOutcome outcome = CarryOverOutcome::kNothingToDo;
  // For kFailed: "carry over FORMER to CURRENT: what failed: why; the older folder stays in
  // use" ("the older files stay in use" for files). When CURRENT exists all the same (made
  // meanwhile by a run that took no lock, which later runs use): "...; CURRENT was made
  // meanwhile and is in use, not the older folder, which is left where it is: move what it
  // holds into CURRENT to use it" ("the older files, which are left where they are: move
  // them"); when a set-aside folder could not be put back: "...; the older folder stays
  // set aside as PATH, out of use" (the next run puts it back when it can). For kLeftAlone: "carry over FORMER to
  // CURRENT: PATH is a link; it is left where it is and a new folder is used" ("is not a
  // folder", "is not a file", "is another user's"; several entries are joined by ", " and
  // "they are left where they are"). Empty otherwise. A kCopied carry-over of files that
  // left some entry alone says so too.
  std::string message;
};

// Moves the folder `former` to `current` when `current` does not exist and `former` does.
// Only the user's own folder moves: every component of `former.relative` is opened without
// following a link and must be a real directory owned by the effective user. Anything else
// there (a file, a link, another user's folder, a link above it into another user's tree)
// is left untouched and reported once (kLeftAlone): `current` is made new, so the next call
// finds it and does nothing.
//
// Missing parents of `current` are made (0700). The older folder is made 0700 before it
// moves, so that whatever step a crash stops, the folder is owner-only in both places. The
// move is one exclusive rename when both lie on one file system (and `copyOnly` is false).
// Otherwise it is a copy that no crash can lose: the older folder is first renamed beside
// itself to ".NAME.carried-over", copied by descriptors without following links into
// ".NAME.carry-over" beside `current` (regular files, folders and links, each file synced,
// modes kept; sockets, FIFOs and devices are left out), every copied folder synced,
// published by an exclusive rename, and only then is the set-aside older folder removed;
// the copy carries the mark ".orvanel-carried-over" from before its publication until
// then (a renamed folder carries it until its emptied parents are removed). A run
// interrupted anywhere is completed or rolled back by the next call: a staged copy is
// removed, a set-aside folder is removed when `current` exists with the mark and put back
// otherwise, and a `current` found with the mark is made 0700 again and its mark removed
// (the mark stays while an emptied folder cannot be removed for a passing reason). A
// failure puts the older folder back in its place. Empty parents of the older folder below
// its root ("Library/Application Support", "Library") are removed, passing over those
// already gone, never through a link and only the user's own; nothing else there is
// touched.
//
// Concurrent calls for one `current` are serialised by an exclusive flock on the open
// folder above it, held for the whole carry-over, and each decides what to do under it: a
// call that finds neither the older folder nor its set-aside name takes the lock too (when
// the folder above `current` exists) and looks again, so that it never returns while
// another call has the folder set aside, and its caller never makes a new, empty folder
// that would hide the older one.
CarryOver carryOverFormerFolder(const UserFolder& former, const UserFolder& current,
                                bool copyOnly = false, const CarryOverHold& hold = {});

// Carries the entries of the older folder `former` into the existing folder `current`,
// when another older folder was carried there already (two roles with one XDG place). Each
// entry moves by a rename that replaces nothing, or across file systems (or with
// `copyOnly`) as a copy staged beside it in `current`, published by an exclusive rename
// and only then removed from `former`; `former` and its emptied parents below its root are
// removed once it is empty. An entry whose name `current` holds already stays where it is
// and is named (kLeftAlone: "carry over FORMER to CURRENT: ENTRY already has its name in
// CURRENT; it is left where it is"), as is a `former` that is not the user's own. Without
// a `current`, this is carryOverFormerFolder. A failure says what failed, "the older
// folder stays where it is" (kFailed). Serialised with the other carry-overs by the lock
// above `current`.
CarryOver mergeFormerFolder(const UserFolder& former, const UserFolder& current, bool copyOnly = false);

// Carries the files of the shared older folder `former` whose names `isOwn` takes over to
// the folder `current`, when `current` does not exist: the files are copied into
// ".NAME.carry-over" beside `current` (modes kept, each synced), which is marked, made
// 0700, synced and published by an exclusive rename; only then are the older files
// removed, then the folders the carry-over emptied (`former` and its parents below its
// root), then the mark. Everything else in `former` stays. A name `isOwn` takes that is
// not the user's own regular file, and a `former` that is not the user's own folder
// (as for carryOverFormerFolder), is left where it is and reported (kLeftAlone, or kCopied
// with a message when other files moved), and `current` is made new. Interrupted runs are
// completed or rolled back by the next call as for carryOverFormerFolder. A failure
// leaves every older file in its place.
CarryOver carryOverFormerFiles(const UserFolder& former, const UserFolder& current,
                               bool (*isOwn)(std::string_view name), const CarryOverHold& hold = {});

// Carries the older folder of each role over to its XDG place for `home` (roles without
// an older folder are skipped; the app's preferences by carryOverFormerFiles with
// isAppPreferencesFileName; a role whose XDG place an earlier role of the list has, by
// mergeFormerFolder), and calls `report` with the message of each that failed or left
// something alone.
// ORVANEL_TEST_MODE=1 together with ORVANEL_TEST_CARRY_OVER_COPY=1 makes every carry-over of
// a folder a copy, so that tests reach the copy on one file system; together with
// ORVANEL_TEST_CARRY_OVER_HOLD="between-looks:PATH" or "before-publishing:PATH" every
// carry-over that reaches that point makes the file PATH.held and waits until something
// exists at PATH, for at most 30 s, so that a test can let another run come between.
void carryOverFormerFolders(std::initializer_list<UserFolderRole> roles,
                            const Environment& environment, const std::string& home,
                            const std::function<void(const std::string&)>& report);

}  // namespace orvanel
