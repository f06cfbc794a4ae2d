// The notice's body text: its font and width, and how many lines a body takes in them.
// Main thread only.
#pragma once

#include <string>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace orvanel::app::presence {

// The body's font size and the width it wraps at, in points.
inline constexpr double kNoticeBodySize = 17;
inline constexpr double kNoticeBodyWidth = 420;

// A layout of `body` in the body's font, wrapped by words at the body's width; the caller
// releases it (g_object_unref).
PangoLayout* noticeBodyLayout(cairo_t* cr, const std::string& body);

// The lines `body` takes wrapped by words at the body's width in its font (0 when empty).
int noticeBodyLines(const std::string& body);

}  // namespace orvanel::app::presence
