// Moving the X keyboard focus the way any client of the X server may, behind the window
// manager's back: for tests of what notices such a move.
#pragma once

#include <cstdint>

namespace orvanel::platform::x11 {

// Gives the keyboard focus of the display in DISPLAY to `window` through a connection of
// its own; true once the server has done it.
bool focusWindowDirectly(std::int64_t window);

}  // namespace orvanel::platform::x11
