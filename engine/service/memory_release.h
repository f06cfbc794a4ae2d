// Gives the memory a large answer needed back to the system once the answer is gone, so a
// long-lived service does not keep the peak of its largest reply for the rest of its life.
#pragma once

#include <cstddef>

namespace orvanel::engine {

// Replies at least this long are followed by releaseFreedMemory() once they are sent.
inline constexpr std::size_t kReleaseAfterReplyBytes = 1048576;

// Returns the free pages of every allocator arena to the system (and, in a build with the
// address checker, drains its quarantine of freed blocks first). Takes no lock of ours;
// any thread. Costs time in proportion to the heap, so it is for after large replies only.
void releaseFreedMemory();

}  // namespace orvanel::engine
