// Fuzzes the reading of an application's icon from a desktop entry that another program
// wrote: it must answer without crashing, and an answer is a non-empty piece of one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/teach/skill_appearance.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view input = fuzz::text(data, size);
  for (const std::string_view name : {"Mail", ""}) {
    if (const std::optional<std::string> icon = app::desktopEntryIcon(input, name)) {
      fuzz::require(!icon->empty(), "an icon is named");
      fuzz::require(icon->find('\n') == std::string::npos, "the icon is one line");
      fuzz::require(input.find(*icon) != std::string_view::npos, "the icon comes from the text");
    }
  }
  return 0;
}
