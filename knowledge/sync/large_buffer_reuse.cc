// Heap thresholds raised for the length of a scope.
#include "knowledge/sync/large_buffer_reuse.h"

#include <malloc.h>

namespace orvanel::knowledge {
namespace {

// Buffers up to this size come from the heap rather than a mapping of their own.
constexpr int kReusedBufferBytes = 32 << 20;
// Free memory at the heap's top kept for reuse, up to this much.
constexpr int kKeptFreeBytes = 64 << 20;
// The library's own fixed thresholds.
constexpr int kDefaultThreshold = 128 << 10;

}  // namespace

LargeBufferReuse::LargeBufferReuse() {
  (void)::mallopt(M_MMAP_THRESHOLD, kReusedBufferBytes);
  (void)::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
}

LargeBufferReuse::~LargeBufferReuse() {
  (void)::mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
  (void)::mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
  (void)::malloc_trim(0);
}

}  // namespace orvanel::knowledge
