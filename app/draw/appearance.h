// The desktop's appearance as the views that follow light and dark read it: whether
// applications should prefer a dark theme, and the theme's name. A plain value; the toolkit's
// adapter reads it from the desktop and hands it in.
#pragma once

#include <string>

namespace orvanel::app::draw {

struct Appearance {
  bool preferDark = false;
  std::string themeName;
};

}  // namespace orvanel::app::draw
