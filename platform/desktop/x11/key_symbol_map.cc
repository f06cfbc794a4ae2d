#include "platform/desktop/x11/key_symbol_map.h"

// Xlib's header comes last and alone (this file is kept out of the unity build): its macros
// would rewrite the project's names. Only its case table is used; no display is needed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvanel::platform::x11 {

unsigned long KeySymbolsAt::symbol(int group, bool shifted) const {
  const bool known = group >= 0 && static_cast<std::size_t>(group) < symbols.size();
  return symbols[known ? static_cast<std::size_t>(group) : 0][shifted ? 1 : 0];
}

KeySymbolMap::KeySymbolMap(int minKeycode, int maxKeycode)
    : minKeycode_(minKeycode),
      maxKeycode_(maxKeycode),
      keys_(maxKeycode >= minKeycode ? static_cast<std::size_t>(maxKeycode - minKeycode + 1) : 0) {}

void KeySymbolMap::setKey(int keycode, const Symbols& symbols) {
  if (keycode < minKeycode_ || keycode > maxKeycode_) return;
  keys_[static_cast<std::size_t>(keycode - minKeycode_)] = symbols;
}

bool KeySymbolMap::applyCoreChange(int firstKeycode, int keysymsPerKeycode, std::span<const unsigned long> keysyms) {
  if (keysymsPerKeycode <= 0 || keysyms.size() % static_cast<std::size_t>(keysymsPerKeycode) != 0) return false;
  const std::size_t width = static_cast<std::size_t>(keysymsPerKeycode);
  const std::size_t count = keysyms.size() / width;
  if (count == 0 || firstKeycode < minKeycode_ ||
      static_cast<long>(firstKeycode) + static_cast<long>(count) - 1 > maxKeycode_) {
    return false;
  }
  for (std::size_t key = 0; key < count; ++key) {
    const std::span<const unsigned long> row = keysyms.subspan(key * width, width);
    Symbols symbols{};
    std::size_t groups = 0;
    for (std::size_t group = 0; group < symbols.size(); ++group) {
      const unsigned long plain = 2 * group < row.size() ? row[2 * group] : 0;
      const unsigned long shifted = 2 * group + 1 < row.size() ? row[2 * group + 1] : 0;
      if (plain == 0 && shifted == 0) continue;
      groups = group + 1;
      symbols[group] = {plain, shifted};
      if (shifted == 0) {
        KeySym lower = 0;
        KeySym upper = 0;
        XConvertCase(plain, &lower, &upper);
        symbols[group] = lower != upper ? std::array{lower, upper} : std::array{plain, plain};
      }
    }
    // Groups past the key's last are read as its earlier ones, in turn (the server wraps the
    // group of a key that has fewer).
    for (std::size_t group = groups; groups > 0 && group < symbols.size(); ++group) {
      symbols[group] = symbols[group % groups];
    }
    keys_[static_cast<std::size_t>(firstKeycode - minKeycode_) + key] = symbols;
  }
  return true;
}

KeySymbolsAt KeySymbolMap::symbolsAt(int keycode, bool press, std::uint32_t timeMs) const {
  KeySymbolsAt at{keycode, press, timeMs, {}};
  if (keycode >= minKeycode_ && keycode <= maxKeycode_) at.symbols = keys_[static_cast<std::size_t>(keycode - minKeycode_)];
  return at;
}

}  // namespace orvanel::platform::x11
