// The store's one time text: ISO 8601 in UTC with whole seconds and the suffix "Z".
#pragma once

#include <chrono>
#include <string>

namespace orvanel::knowledge {

// "2026-01-31T12:00:05Z" (fractions of a second dropped).
std::string isoTimestamp(std::chrono::system_clock::time_point time);

}  // namespace orvanel::knowledge
