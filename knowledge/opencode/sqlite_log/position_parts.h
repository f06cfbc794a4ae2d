// How a LogPosition is made from the main file's status and the log's frames, shared by
// the reader of positions and the reader of changes.
#pragma once

#include <sys/stat.h>

#include "knowledge/opencode/sqlite_log/log_frames.h"
#include "knowledge/opencode/sqlite_log/log_position.h"

namespace orvanel::knowledge::sqlite_log {

// The main file's fields of a position.
LogPosition mainFilePosition(const struct stat& mainFile);

// The position after the first `frames` frames of `log` (which holds at least as many).
LogPosition positionAfter(const struct stat& mainFile, const LogFrames& log, std::size_t frames);

}  // namespace orvanel::knowledge::sqlite_log
