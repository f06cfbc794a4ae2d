// Driving the GTK loop from a test that runs without a loop of its own.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

namespace orvanel::app::testing {

// Runs the GTK loop until `done` holds, at most five seconds; false when time ran out.
inline bool spinGtkUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

}  // namespace orvanel::app::testing
