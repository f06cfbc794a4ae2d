/*
 * Cuts a recording into microphone-sized blocks by finding the first "data" marker and slicing
 * what follows; readUtterance adds the bounded file read and reports each failure as a missing
 * file.
 */
#include "app/selftest/utterance_blocks.h"

#include <algorithm>

#include "app/core/files/bounded_file.h"

namespace orvanel::app::selftest {

Result<std::vector<std::string>> wavSampleBlocks(std::string_view file) {
  const std::size_t marker = file.find("data");
  if (marker == std::string_view::npos) return Error{"no data chunk"};
  // Skips the 4 marker bytes and the 4-byte length, so a marker at 36 puts the first sample at 44.
  // The length itself is not read.
  const std::size_t begin = marker + 8;
  if (begin > file.size()) return Error{"the file ends before its samples"};
  std::vector<std::string> blocks;
  for (std::size_t at = begin; at < file.size(); at += kMicBlockBytes) {
    blocks.emplace_back(file.substr(at, std::min(kMicBlockBytes, file.size() - at)));
  }
  return blocks;
}

Result<std::vector<std::string>> readUtterance(const std::string& folder, const std::string& name) {
  const std::string fileName = name + ".wav";
  const std::optional<std::string> bytes =
      readBoundedFile(folder + "/" + fileName, kMaxUtteranceBytes);
  if (!bytes) return Error{"missing " + fileName};
  Result<std::vector<std::string>> blocks = wavSampleBlocks(*bytes);
  if (!blocks.ok()) return Error{"missing " + fileName};
  return blocks;
}

}  // namespace orvanel::app::selftest
