// The visible-text walk: the text of a window read breadth-first through the accessibility
// tree under a read budget, at most 120 elements, 2,000 characters per value and 10,000 in
// all. Secure text fields and their children give nothing.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app::screen {

// Runs within AXReadBudget::within(clock, budget, …) on the calling thread; "" without a
// window.
std::string visibleText(platform::Desktop& desktop, const Clock& clock,
                        const std::optional<platform::Element>& window, double budget);

}  // namespace orvanel::app::screen
