// Files that a request names for a program to write (a screenshot, an export, a bundle): a
// new file at an absolute path, never one that exists, never through a link at the last
// component, and never where the program keeps its own records. The program says which
// paths are its own; the rule is the same for every writer.
#pragma once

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

// The lexically normalised `path` when a request may have something made there: it is
// absolute and lies neither on nor below one of `privatePaths` (absolute paths), compared
// as written and with the links of the existing folders of both resolved, so that a linked
// folder cannot lead a write in. Fails with "invalid_path": "<what> must be an absolute
// path", or "<what> may not be one of the engine's own files". Creates nothing. For a
// writer that makes a folder or checks what exists with codes of its own.
Result<std::string, CallerNamedFileError> checkCallerNamedPath(
    const std::string& path, std::string_view what, const std::vector<std::string>& privatePaths);

// checkCallerNamedPath, then `writeFailedCode` with "create <path>: File exists" when
// anything, a link included, is at the path already. What writeCallerNamedFile refuses
// before it writes, for a writer with work to do first (a download): the write itself
// checks again.
Result<std::string, CallerNamedFileError> checkCallerNamedFile(
    const std::string& path, std::string_view what, std::string_view writeFailedCode,
    const std::vector<std::string>& privatePaths);

// Writes `bytes` to the new file `path` after checkCallerNamedPath (createFileExclusively:
// owner-only, missing folders made owner-only) and answers the lexically normalised path
// written. Fails with checkCallerNamedPath's errors, or with `writeFailedCode` and the
// system's error ("create /p: File exists" for anything already at the path) when the
// write fails. `what` names the path in messages ("capture output").
Result<std::string, CallerNamedFileError> writeCallerNamedFile(
    const std::string& path, std::string_view bytes, std::string_view what,
    std::string_view writeFailedCode, const std::vector<std::string>& privatePaths);

}  // namespace orvanel
