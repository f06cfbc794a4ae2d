// Tesseract's OpenMP parallel regions run on the thread that enters them, without GCC's
// OpenMP runtime. The recognizer keeps every region to one thread, yet the runtime still
// makes a team for each region and ends it with a futex wake; tesseract opens one per step
// of its line network, thousands per line of text, and those calls alone cost about as much
// as the reading itself on a virtual machine.
#pragma once

#include <cstdint>

namespace orvanel::platform {

// Points tesseract's own imports of the runtime's region entry points (GOMP_parallel,
// GOMP_parallel_sections, GOMP_sections_next, GOMP_sections_end_nowait) at the functions
// below, which run a region as a team of one thread, as the OpenMP model allows for any
// region. Nothing else in the process changes: other libraries keep the runtime, and a
// section construct that tesseract starts outside these regions still goes to it.
// Returns whether tesseract's imports now point at them; false, with nothing changed, when
// tesseract or the runtime is not loaded or tesseract imports none of them. Safe to call
// more than once and from any thread; call it before tesseract reads anything.
bool runTesseractRegionsInline();

// How many regions the functions below have run in this process.
std::uint64_t inlineRegionsRun();

// The replacements, with the runtime's signatures. A region runs `body(data)` once on the
// calling thread; inside a sections region, sectionsNext hands out 1, 2, … `count` and then
// 0, each region keeping its own count, so regions nest.
void inlineParallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
void inlineParallelSections(void (*body)(void*), void* data, unsigned threads, unsigned count, unsigned flags);
unsigned inlineSectionsNext();
void inlineSectionsEndNowait();

}  // namespace orvanel::platform
