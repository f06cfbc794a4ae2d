// The staged copies that durable writers make beside the file they publish: ".NAME." and a
// suffix of a fixed shape. A writer killed between staging and publishing leaves its copy
// behind; the next writer of the same file removes it.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel {

// How a writer names its staged copies of NAME: ".NAME." followed by `length` characters,
// each one that `accepts` takes, then `ending`.
struct StagedCopyShape {
  std::size_t length;
  bool (*accepts)(char);
  std::string_view ending = "";
};

// mkostemp's "XXXXXX": six letters or digits.
extern const StagedCopyShape kTemporaryFileSuffix;
// A random UUID in its text form: 36 hexadecimal digits and hyphens.
extern const StagedCopyShape kUuidSuffix;
// A random UUID followed by ".tmp".
extern const StagedCopyShape kUuidTemporarySuffix;

// Waits for the exclusive flock on the open folder `folder`, which every writer of staged
// copies in it holds from staging to publication until its descriptor closes; then removes
// the copies of `name` in that folder that have `shape`, are regular files and belong to
// this user: under the lock none of them is still being written. Errors are ignored: a
// copy that stays costs only space.
void lockFolderAndRemoveAbandonedCopies(int folder, std::string_view name, StagedCopyShape shape);

// The same removal for a writer that already holds a lock which every writer of `name` holds
// from staging to publication (a lock file of its own, say).
void removeAbandonedCopies(int folder, std::string_view name, StagedCopyShape shape);

}  // namespace orvanel
