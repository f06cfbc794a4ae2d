// Fuzzes what the screen note reads from outside: the engine's recognition answer, and a
// note handed to the voice shortening. Neither may crash; recognized text stays within
// 16,000 characters, the voice text within 4,000, and neither splits a character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/screen/grapheme_cut.h"
#include "app/screen/screen_note.h"
#include "app/screen/screen_text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  using namespace orvanel::app::screen;
  const std::string input(fuzz::text(data, size));
  if (const std::optional<std::string> text = recognizedText(input)) {
    fuzz::require(graphemeCount(*text) <= 16000, "recognized text within its limit");
  }
  const std::string voice = voiceText(input);
  fuzz::require(graphemeCount(voice) <= 4000, "voice text within its limit");
  const std::string prefix = graphemePrefix(input, 7);
  fuzz::require(input.compare(0, prefix.size(), prefix) == 0, "a cut keeps the text's start");
  return 0;
}
