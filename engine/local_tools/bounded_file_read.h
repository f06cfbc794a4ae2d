// The two file readers of the local tools. Both open below a ConfinedRoot, so neither
// leaves the root; neither follows a link in the last component of the path, and neither
// blocks on a FIFO or a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/local_tools/confined_root.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/source_scan_budget.h"

namespace orvanel::engine {

// The per-file limit every scan passes to boundedText.
inline constexpr std::int64_t kScanFileByteLimit = 2'000'000;

// `path` is the root's path or lies below it (see ConfinedRoot::openBelow).
//
// The file's text when it is a regular file of at most `maximumBytes` bytes holding valid
// UTF-8; nothing when it cannot be opened, is not regular, is too large (also when it grew
// while being read) or is not valid UTF-8. Every byte read counts against the budget,
// even when the file is then skipped. Fails with "source_scan_timeout" when the budget's
// deadline passes before or during the read, and "source_scan_byte_limit" when the read
// would pass the budget's byte limit.
ToolResult<std::optional<std::string>> boundedText(const ConfinedRoot& root,
                                                   const std::string& path,
                                                   SourceScanBudget& budget,
                                                   std::int64_t maximumBytes);

// The file's bytes, without a budget. Fails with "file_unavailable" ("file could not be
// opened without following links", also for a path that would leave the root / "path is
// not a regular file"), "file_too_large"
// ("file exceeds --max-bytes") or "file_read_failed" ("file could not be read").
ToolResult<std::string> boundedFileData(const ConfinedRoot& root, const std::string& path,
                                        std::int64_t maximumBytes);

}  // namespace orvanel::engine
