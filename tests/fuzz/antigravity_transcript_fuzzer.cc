// Fuzzes the Antigravity transcript reader with the input as a Antigravity transcript file.
#include "tests/fuzz/transcript_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvanel::fuzz::fuzzTranscript(data, size, orvanel::knowledge::Provider::kAntigravity,
                                       "ag/fuzz/.system_generated/logs/transcript.jsonl");
}
