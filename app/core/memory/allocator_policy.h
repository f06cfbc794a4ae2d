// The app's allocator policy: the action service sends lines of several MiB, and the
// default policy hands every such buffer back to the system on free, so each line paid
// for fresh pages again.
#pragma once

namespace orvanel::app {

// Keeps blocks up to 64 MiB in the heap and trims it only past 256 MiB of free space.
// Call once at the start of main, before any thread starts.
void applyAllocatorPolicy();

}  // namespace orvanel::app
