// Fuzzes the Claude transcript reader with the input as a Claude transcript file.
#include "tests/fuzz/transcript_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvanel::fuzz::fuzzTranscript(data, size, orvanel::knowledge::Provider::kClaude,
                                       "claude/project/fuzz.jsonl");
}
