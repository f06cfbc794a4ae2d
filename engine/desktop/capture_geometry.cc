// Region parsing, bounded capture and desktop bounds.
#include "engine/desktop/capture_geometry.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace orvanel::engine {
namespace {

// The tab and the Unicode space separators (general category Zs), in UTF-8.
constexpr std::array<std::string_view, 18> kTrimmed = {
    "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Strips both ends until a full pass removes nothing. One pass follows the table's order, so a
// space followed by a tab needs two: the first removes the space, the second the tab. Whole UTF-8
// sequences are compared, so a multi-byte separator is removed entirely or not at all.
std::string_view trimmedPiece(std::string_view piece) {
  bool changed = true;
  while (changed && !piece.empty()) {
    changed = false;
    for (std::string_view space : kTrimmed) {
      if (piece.starts_with(space)) {
        piece.remove_prefix(space.size());
        changed = true;
      }
      if (piece.ends_with(space)) {
        piece.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return piece;
}

// Created once on first use and kept for the life of the process. Numbers are read with it so that
// the user's locale, which may use a decimal comma, cannot change how "1.5" is parsed.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::optional<double> strtodNumber(std::string_view piece) {
  // An empty piece has to be refused here: strtod would consume nothing, end would equal the end
  // of the text, and the piece would pass as 0.
  if (piece.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(piece.front());
  // strtod would skip leading white space and line breaks; a piece may not start with them.
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  // A string_view need not end in a null character, which strtod requires, hence the copy.
  const std::string text(piece);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  // The whole piece must be consumed, so "12px" is no number although strtod would read 12 from
  // it.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

CaptureGeometryError invalidRegion() {
  return CaptureGeometryError{"invalid_region",
                              "region must be finite x,y,width,height with positive size"};
}

}  // namespace

std::string describe(const CaptureGeometryError& error) {
  return "CaptureGeometryError(code: \"" + error.code + "\", message: \"" + error.message + "\")";
}

CaptureResult<std::optional<platform::Rect>> parseCaptureRegion(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<platform::Rect>();
  std::vector<double> numbers;
  std::string_view rest(*text);
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma left, substr takes the whole rest, which is how the last piece is read
    // before the loop breaks.
    const std::string_view piece = rest.substr(0, comma);
    if (!piece.empty()) {
      if (std::optional<double> number = strtodNumber(trimmedPiece(piece))) numbers.push_back(*number);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Counts what was parsed, not the pieces: "10,,20,300,200" still gives four numbers, while
  // "10,20,300" gives three and fails.
  if (numbers.size() != 4) return invalidRegion();
  for (double number : numbers) {
    // Besides the spelled-out infinity and not-a-number, this catches overflow: strtod turns
    // "1e999" into infinity.
    if (!std::isfinite(number)) return invalidRegion();
  }
  if (!(numbers[2] > 0) || !(numbers[3] > 0)) return invalidRegion();
  return std::optional<platform::Rect>(
      platform::Rect{numbers[0], numbers[1], numbers[2], numbers[3]});
}

// Rounds the edges, not the size. With x 10.5 and width 5 the edges go from 10.5 and 15.5 to 10
// and 16, giving width 6; rounding the width alone would lose the last half point.
platform::Rect integralRect(const platform::Rect& rect) {
  const double left = std::floor(rect.x);
  const double top = std::floor(rect.y);
  const double right = std::ceil(rect.x + rect.width);
  const double bottom = std::ceil(rect.y + rect.height);
  return platform::Rect{left, top, right - left, bottom - top};
}

CaptureResult<CapturedImage> captureImage(platform::Desktop& desktop,
                                          const std::optional<platform::Rect>& region) {
  const platform::Rect area =
      integralRect(region ? *region : desktop.mainDisplayBounds().value_or(platform::Rect{}));
  // Finite input can still fail here: x and width of 1e308 each add up to infinity in
  // integralRect. The test for positive sizes also stops the empty rectangle used when there is no
  // main display, and it makes the division below valid.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) ||
      !std::isfinite(area.height) || !(area.width > 0) || !(area.height > 0)) {
    return CaptureGeometryError{"invalid_region", "capture bounds are not finite"};
  }
  // Dividing compares the area without forming the product. 8000 by 4000 is exactly the limit and
  // passes; 16384 by 16384 meets both dimension limits but fails here, as only about 1953 columns
  // fit that height.
  if (area.width > maximumCaptureDimension || area.height > maximumCaptureDimension ||
      area.width > maximumCapturePixels / area.height) {
    return CaptureGeometryError{
        "capture_region_too_large",
        "capture region exceeds the 32 megapixel or 16384 pixel dimension limit"};
  }
  std::optional<platform::RgbaImage> image = desktop.captureScreen(area);
  if (!image) return CaptureGeometryError{"capture_failed", "the X server returned no image"};
  // The returned picture is measured again because its pixel size is not taken for granted from
  // the requested area.
  const std::int64_t limit = static_cast<std::int64_t>(maximumCaptureDimension);
  // Replaces a zero height by 1 so that the division below is defined.
  const std::int64_t height = image->height == 0 ? 1 : image->height;
  if (image->width > limit || image->height > limit ||
      image->width > static_cast<std::int64_t>(maximumCapturePixels) / height) {
    return CaptureGeometryError{"capture_result_too_large",
                                "the X server returned an oversized image"};
  }
  return CapturedImage{std::move(*image), area};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: at x 0 and
// width 1920, 1919.5 is inside and 1920 is outside. Displays side by side therefore never both
// hold a point on their shared edge.
bool DesktopRect::contains(const platform::Point& point) const {
  return !null && point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
         point.y < rect.y + rect.height;
}

DesktopRect desktopBounds(platform::Desktop& desktop) {
  const std::vector<platform::Rect> displays = desktop.activeDisplays();
  DesktopRect bounds;
  if (displays.empty()) {
    if (std::optional<platform::Rect> main = desktop.mainDisplayBounds()) {
      bounds.null = false;
      bounds.rect = *main;
    }
    return bounds;
  }
  for (const platform::Rect& display : displays) {
    // The first display is taken as it is. Uniting it with the default rectangle instead would
    // pull that rectangle's origin into the bounds.
    if (bounds.null) {
      bounds.null = false;
      bounds.rect = display;
      continue;
    }
    const double left = std::min(bounds.rect.x, display.x);
    const double top = std::min(bounds.rect.y, display.y);
    const double right = std::max(bounds.rect.x + bounds.rect.width, display.x + display.width);
    const double bottom = std::max(bounds.rect.y + bounds.rect.height, display.y + display.height);
    // The far edges are turned back into a size. Displays of 1920 by 1080 at 0,0 and 1280 by 1024
    // at 1920,-200 give left 0, top -200, right 3200 and bottom 1080, so the result is 3200 by
    // 1280.
    bounds.rect = platform::Rect{left, top, right - left, bottom - top};
  }
  return bounds;
}

}  // namespace orvanel::engine
