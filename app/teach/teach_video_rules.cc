// Pixel sizes, segment names, restarts, previews and events of the screen video.
#include "app/teach/teach_video_rules.h"

#include <cmath>
#include <cstdio>

namespace orvanel::app {
namespace {

constexpr double kScaleWithoutScreen = 2.0;
constexpr double kPreviewGap = 0.33;
constexpr int kFramesPerSecond = 5;

int evenPixels(double points, double scale) {
  const auto pixels = static_cast<long long>(std::trunc(points * scale));
  return static_cast<int>(pixels & ~1LL);
}

}  // namespace

TeachPixelSize teachVideoPixelSize(const platform::Rect& points, std::optional<double> scale) {
  const double factor = scale.value_or(kScaleWithoutScreen);
  return TeachPixelSize{evenPixels(points.width, factor), evenPixels(points.height, factor)};
}

std::string teachSegmentName(int number) {
  // The longest int takes 11 characters, 22 with the rest of the name, so the buffer fits any
  // number. Three digits are a minimum: 1000 gives "screen-1000.mp4".
  char name[32];
  std::snprintf(name, sizeof name, "screen-%03d.mp4", number);
  return name;
}

bool teachPreviewDue(double now, std::optional<double> lastPreview) {
  // The gap must be exceeded, not just reached. After a preview at 0, a picture at 0.2 s gives
  // none and one at 0.4 s does.
  return !lastPreview || now - *lastPreview > kPreviewGap;
}

Json teachVideoEvent(const std::string& segment, TeachPixelSize size) {
  return Json{{"kind", "video"},
              {"segment", segment},
              {"fps", kFramesPerSecond},
              {"width", size.width},
              {"height", size.height}};
}

Json teachVideoStartedEvent(const std::string& segment) {
  return Json{{"kind", "video_started"}, {"segment", segment}};
}

Json teachVideoInterruptedNote(const std::string& error) {
  return Json{{"kind", "note"}, {"text", "video interrupted (" + error + "); new segment"}};
}

}  // namespace orvanel::app
