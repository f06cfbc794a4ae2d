// Fuzzes the simulated desktop's scene reader with the input as a scene file's text. The
// scene is only validated, never loaded into a desktop: nothing it names is opened.
#include <cstddef>
#include <cstdint>

#include "platform/desktop/sim/scene_loader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)orvanel::platform::sim::parseScene(orvanel::fuzz::text(data, size), "/fuzz/scene.json");
  return 0;
}
