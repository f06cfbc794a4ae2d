// Files that a request names for the engine to write (a screenshot, an export): a new
// file at an absolute path, never one that exists, never through a link at the last
// component, and never where the engine keeps its own records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/result.h"

namespace orvanel::engine {

// A refused or failed write: the result envelope's code and message.
struct CallerNamedFileError {
  std::string code;
  std::string message;
};

// The paths no request may have written, lexically normalised: the audit log, its lock
// and its older generations, and the knowledge store's folder (with everything below it).
std::vector<std::string> enginePrivatePaths(const Environment& environment);

// Writes `bytes` to the new file `path` (createFileExclusively: owner-only, missing folders
// made owner-only) and answers the lexically normalised path written. Fails with
// "invalid_path" when `path` is not absolute ("<what> must be an absolute path") or lies on
// or below one of enginePrivatePaths, also when reached through a linked folder ("<what>
// may not be one of the engine's own files"); with `writeFailedCode` and the system's
// error ("create /p: File exists" for anything already at the path) when the write fails.
// `what` names the path in messages ("capture output").
Result<std::string, CallerNamedFileError> writeCallerNamedFile(const std::string& path,
                                                               std::string_view bytes,
                                                               std::string_view what,
                                                               std::string_view writeFailedCode,
                                                               const Environment& environment);

}  // namespace orvanel::engine
