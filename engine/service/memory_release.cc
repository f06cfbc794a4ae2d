// Freed memory handed back through the allocator in use.
#include "engine/service/memory_release.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The address checker's allocator keeps freed blocks in a quarantine and its own arenas;
// this drains the one and returns the other's free pages.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace orvanel::engine {

void releaseFreedMemory() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
  ::malloc_trim(0);
}

}  // namespace orvanel::engine
