// The two parts of one engine screenshot, timed in-process on the desktop the environment
// names (an X display): the grab of the main display (the desktop's captureScreen, as the
// engine's "capture" makes it) and the PNG encode of that picture. bench/capture runs it
// beside the whole child and a plain `import` of the same screen.
//
//   capture_parts ROUNDS   prints "grab MS", "encode MS" (medians) and "bytes N", one a line
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/desktop/desktop_selection.h"
#include "platform/image/png_codec.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvanel;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Result<std::unique_ptr<platform::Desktop>> desktop =
      platform::desktopFromEnvironment(currentEnvironment(), platform::DesktopOptions{});
  if (!desktop.ok()) {
    std::fprintf(stderr, "capture_parts: %s\n", desktop.error().c_str());
    return 1;
  }
  const std::optional<platform::Rect> bounds = desktop.value()->mainDisplayBounds();
  if (!bounds) {
    std::fprintf(stderr, "capture_parts: the desktop names no main display\n");
    return 1;
  }
  std::vector<double> grabs;
  std::vector<double> encodes;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto grabStart = std::chrono::steady_clock::now();
    std::optional<platform::RgbaImage> image = desktop.value()->captureScreen(*bounds);
    grabs.push_back(millisecondsSince(grabStart));
    if (!image) {
      std::fprintf(stderr, "capture_parts: the grab gave no picture\n");
      return 1;
    }
    const auto encodeStart = std::chrono::steady_clock::now();
    Result<std::string> png = platform::encodePng(*image);
    encodes.push_back(millisecondsSince(encodeStart));
    if (!png.ok()) {
      std::fprintf(stderr, "capture_parts: %s\n", png.error().c_str());
      return 1;
    }
    bytes = png.value().size();
  }
  std::printf("grab %.2f\nencode %.2f\nbytes %zu\n", median(grabs), median(encodes), bytes);
  return 0;
}
