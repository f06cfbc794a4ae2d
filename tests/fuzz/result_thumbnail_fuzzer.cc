// Fuzzes the home panel's result thumbnails, which decode whatever file a chat thread's
// result names. A thumbnail is either nothing or a PNG data address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/presence/result_thumbnail.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = orvanel::fuzz::scratchFile("result", orvanel::fuzz::text(data, size));
  const std::string thumbnail = orvanel::app::presence::makeResultThumbnail(path);
  orvanel::fuzz::require(thumbnail.empty() || thumbnail.rfind("data:image/png;base64,", 0) == 0,
                         "a thumbnail that is not a PNG data address");
  return 0;
}
