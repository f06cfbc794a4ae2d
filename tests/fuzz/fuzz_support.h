// What the fuzz harnesses share: the input as text or words, a scratch folder that lives as
// long as the process, and a check that aborts on a broken promise, so that both the
// libFuzzer build and the replay build report it as a crash with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/testing/temp_directory.h"

namespace orvanel::fuzz {

// The machine's own clock: what a fuzzed store or log is dated and timed by, as in a real run.
inline const Clock& machineClock() {
  static const SystemClock clock;
  return clock;
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces of `input` between `separator` bytes, empty pieces kept.
inline std::vector<std::string> split(std::string_view input, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find(separator, start);
    pieces.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Aborts with `what` when `holds` is false: a harness's own check of a parser's contract.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// One private folder for the whole run, removed at exit; under TMPDIR, which the callers
// (ctest and bench/fuzz) point into the build folder.
inline const test_support::TempDirectory& scratch() {
  static const test_support::TempDirectory folder("orvanel-fuzz-");
  return folder;
}

// Writes `content` to the scratch file `name` (replacing it) and returns its path.
inline std::string scratchFile(std::string_view name, std::string_view content) {
  return scratch().write(name, content);
}

}  // namespace orvanel::fuzz
