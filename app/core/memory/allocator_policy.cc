// glibc's malloc tuning for a process that parses large messages repeatedly.
#include "app/core/memory/allocator_policy.h"

#include <malloc.h>

namespace orvanel::app {

void applyAllocatorPolicy() {
  // Failures leave glibc's defaults, which are correct, only slower.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace orvanel::app
