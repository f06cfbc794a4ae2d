// A scope in which the C library's heap keeps freed buffers of a few MiB for the next
// allocation instead of handing them back to the kernel. A carrier import reads, opens and
// decodes one part after another, each through several buffers of 2 to 5 MiB; without the
// scope every one of them is a fresh mapping whose every page costs a page fault, which took
// more than half of an import's time. Leaving the scope sets the heap's thresholds to the
// library's fixed defaults and hands the free memory back.
#pragma once

namespace orvanel::knowledge {

class LargeBufferReuse {
 public:
  LargeBufferReuse();
  ~LargeBufferReuse();
  LargeBufferReuse(const LargeBufferReuse&) = delete;
  LargeBufferReuse& operator=(const LargeBufferReuse&) = delete;
};

}  // namespace orvanel::knowledge
