// Waking an application that exposes its windows but not what is inside them. Chromium (and
// Electron) load the accessibility bridge when they start with the session's accessibility on,
// and then hand out each window's children only once an assistive technology has asked them
// something a screen reader asks and simpler clients do not (an element's attributes or
// relations); until then a window reports a child and gives none.
#pragma once

#include <atspi/atspi.h>

namespace orvanel::platform::x11 {

// Whether the element reports children and hands out none of them (each index answers no
// element). False for an element without children and when any child is given.
bool reportsOnlyMissingChildren(AtspiAccessible* accessible);

// Asks the element its attributes and its relations, as a screen reader does first; the
// answers are dropped. Errors are ignored: an application that cannot answer stays as it is.
void askAsAScreenReader(AtspiAccessible* accessible);

}  // namespace orvanel::platform::x11
