// Fuzzes what the input operations read from a request's texts: key chords, Base64 clipboard
// payloads and text cut into characters for typing. Each reader must answer without
// crashing, and the pieces it gives back must rebuild the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/base64.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/desktop/key_chords.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  const std::string_view input = fuzz::text(data, size);
  const std::string text = validUtf8(input);
  (void)platform::parseKeyChord(input);
  if (const std::optional<std::string> decoded = base64Decode(input)) {
    fuzz::require(base64Decode(base64Encode(*decoded)) == decoded, "decoded bytes round-trip");
  }
  std::string joined;
  for (std::string_view cluster : graphemeClusters(text)) {
    fuzz::require(!cluster.empty(), "no empty character");
    fuzz::require(utf8FromUnits(utf16Units(cluster)) == cluster, "UTF-16 round trip");
    joined += cluster;
  }
  fuzz::require(joined == text, "the characters rebuild the text");
  return 0;
}
