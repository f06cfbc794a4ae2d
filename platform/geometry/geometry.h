// Points, sizes and rectangles in global desktop points: origin at the top-left corner of
// the main display, y growing downwards.
#pragma once

namespace orvanel::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace orvanel::platform
