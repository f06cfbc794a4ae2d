// Fuzzes the PNG decoder, which reads the framebuffer picture a scene names. A decoded
// picture must hold exactly its width times height pixels.
#include <cstddef>
#include <cstdint>

#include "platform/image/png_codec.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvanel::Result<orvanel::platform::RgbaImage> image =
      orvanel::platform::decodePng(orvanel::fuzz::text(data, size));
  if (image.ok()) {
    const orvanel::platform::RgbaImage& picture = image.value();
    orvanel::fuzz::require(
        picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height * 4,
        "the pixel buffer does not match the picture's size");
  }
  return 0;
}
