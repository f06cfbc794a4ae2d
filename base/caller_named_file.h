// Files that a request names for a program to write (a screenshot, an export, a bundle): a
// new file at an absolute path, never one that exists, never through a link at the last
// component, and never where the program keeps its own records. The program says which
// paths are its own; the rule is the same for every writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvanel {

// A refused or failed write: the result envelope's code and message.
struct CallerNamedFileError {
  std::string code;
  std::string message;
};

// The first of `privatePaths` (absolute paths) that the absolute `path` lies on or below,
// compared lexically normalised as written and with the links of the existing folders of
// both resolved, so that no spelling (a "..", a "//", a linked folder) leads past it;
// nothing when it lies in none. The one rule by which the engine's own files are kept out
// of a caller's reach, for a writer and for an operation that takes a file away.
std::optional<std::string> privatePathHolding(const std::string& path,
                                              const std::vector<std::string>& privatePaths);

// The lexically normalised `path` when a request may have something made there: it is
// absolute and privatePathHolding finds it in none of `privatePaths`. Fails with
// "invalid_path": "<what> must be an absolute path", or "<what> may not be one of the
// engine's own files". Creates nothing. For a writer that makes a folder or checks what
// exists with codes of its own, and walks to it without links by a rule of its own.
Result<std::string, CallerNamedFileError> checkCallerNamedPath(
    const std::string& path, std::string_view what, const std::vector<std::string>& privatePaths);

// checkCallerNamedPath; then "invalid_path" with "<what> path component is unsafe: " and
// the refusal of linkOnTheWayTo (base/link_free_folder.h: "dir (errno 20): /shared/dir is a
// link: put a real folder in its place") when a folder on the way that exists is a link or
// no folder below the system's part of the path; then `writeFailedCode` with "create
// <path>: File exists" when anything, a link included, is at the path already. What
// writeCallerNamedFile refuses before it writes, for a writer with work to do first (a download):
// the write itself checks again.
Result<std::string, CallerNamedFileError> checkCallerNamedFile(
    const std::string& path, std::string_view what, std::string_view writeFailedCode,
    const std::vector<std::string>& privatePaths);

// Writes `bytes` to the new file `path` after the checks of checkCallerNamedFile but the
// last (createFileExclusively: owner-only, missing folders made owner-only, no link
// followed on the way) and answers the lexically normalised path written. Fails with
// those checks' errors, or with `writeFailedCode` and the system's error ("create /p:
// File exists" for anything already at the path) when the write fails. `what` names the path in
// messages ("capture output").
Result<std::string, CallerNamedFileError> writeCallerNamedFile(
    const std::string& path, std::string_view bytes, std::string_view what,
    std::string_view writeFailedCode, const std::vector<std::string>& privatePaths);

}  // namespace orvanel
