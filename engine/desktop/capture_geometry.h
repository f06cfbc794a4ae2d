// Capture geometry: a region text becomes a rectangle, a rectangle becomes a bounded screen
// picture, and the displays together give the desktop's bounds. Every rectangle is in
// global points, origin at the top-left corner of the main display, y growing downwards.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

inline constexpr double maximumCapturePixels = 32'000'000;
inline constexpr double maximumCaptureDimension = 16'384;

// The error of the capture helpers: a failure code and its English message.
struct CaptureGeometryError {
  std::string code;
  std::string message;
};

// CaptureGeometryError(code: "...", message: "..."), the form callers report whole.
std::string describe(const CaptureGeometryError& error);

// A value of the capture helpers or their error.
template <typename T>
using CaptureResult = Result<T, CaptureGeometryError>;

// "x,y,width,height": pieces split at commas with empty ones dropped, trimmed of tabs and
// Unicode space separators (not line breaks), each read whole as a C-locale strtod number
// (hexadecimal and the words for infinity and not-a-number included; a piece that still
// starts with white space is no number), pieces that are no number skipped. Exactly four
// numbers, all finite, width and height above zero; else "invalid_region". No text gives
// no rectangle. Nothing is rounded.
CaptureResult<std::optional<platform::Rect>> parseCaptureRegion(
    const std::optional<std::string>& text);

// The smallest rectangle with whole-number edges that holds the given one: floor of the
// origin, ceil of the far edges, in doubles, so that an overflow shows as a non-finite size.
platform::Rect integralRect(const platform::Rect& rect);

struct CapturedImage {
  platform::RgbaImage image;
  platform::Rect bounds;  // the integral area actually captured
};

// The picture of the area (the main display when none; an empty rectangle when there is no
// main display), after the finiteness and size limits; then the picture's own limits.
// Codes: "invalid_region" ("capture bounds are not finite"), "capture_region_too_large",
// "capture_failed" (no image), "capture_result_too_large".
CaptureResult<CapturedImage> captureImage(platform::Desktop& desktop,
                                          const std::optional<platform::Rect>& region);

// The platform's null rectangle: it contains no point, and uniting with it gives the other.
struct DesktopRect {
  bool null = true;
  platform::Rect rect;
  bool contains(const platform::Point& point) const;
};

// The union of the active displays, gaps included; the main display's bounds when there
// are none and a main display exists; the null rectangle otherwise.
DesktopRect desktopBounds(platform::Desktop& desktop);

}  // namespace orvanel::engine
