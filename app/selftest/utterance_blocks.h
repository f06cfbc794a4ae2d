// Recorded utterances: the samples of a WAV file cut into the 100 ms blocks the
// microphone feeder streams.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvanel::app::selftest {

// 100 ms of 24 kHz mono 16-bit audio.
inline constexpr std::size_t kMicBlockBytes = 4800;
// A larger recording counts as unusable.
inline constexpr std::size_t kMaxUtteranceBytes = 64 * 1024 * 1024;

// The bytes after the first "data" and its 4-byte length field, in blocks of
// kMicBlockBytes (the last may be shorter). Fails when there is no "data" or the file ends
// before the samples begin. The format is not checked.
Result<std::vector<std::string>> wavSampleBlocks(std::string_view file);

// Reads `folder`/`name`.wav (at most kMaxUtteranceBytes) and cuts it into blocks. Fails with
// "missing <name>.wav" when the file is missing, unreadable, too large or has no samples.
Result<std::vector<std::string>> readUtterance(const std::string& folder, const std::string& name);

}  // namespace orvanel::app::selftest
