// Fuzzes the readers of what the real desktop learns about applications from files it does
// not own: desktop entries' StartupWMClass and a process's environment block. Each must
// answer without crashing, and an answer is one line of the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/desktop/x11/desktop_files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view input = fuzz::text(data, size);
  if (const std::optional<std::string> wmClass = platform::x11::startupWMClassOf(input)) {
    fuzz::require(wmClass->find('\n') == std::string::npos, "the class is one line");
    fuzz::require(input.find(*wmClass) != std::string_view::npos, "the class comes from the text");
  }
  if (const std::optional<std::string> value =
          platform::x11::environmentValueOf(input, "GIO_LAUNCHED_DESKTOP_FILE")) {
    fuzz::require(value->find('\0') == std::string::npos, "the value is one entry");
  }
  if (const std::optional<std::string> id = platform::x11::desktopIdOfPath(std::string(input))) {
    fuzz::require(!id->empty() && id->find('/') == std::string::npos, "an id is a file name");
  }
  return 0;
}
