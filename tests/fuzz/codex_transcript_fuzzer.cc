// Fuzzes the Codex transcript reader with the input as a Codex transcript file.
#include "tests/fuzz/transcript_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return orvanel::fuzz::fuzzTranscript(data, size, orvanel::knowledge::Provider::kCodex,
                                       "codex/2026/01/01/rollout-fuzz.jsonl");
}
