// KeySymbolMap: a copy of an X display's keyboard map, kept up to date by applying each core
// keyboard-mapping change as the server received it, so that the symbols of a key event are
// read from the map as it was when the server made the event, not when a reader gets to it.
//
// Not thread-safe: one thread keeps the copy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>


namespace orvanel::platform::x11 {

// One key event as the server made it, with the key's symbols at that moment.
struct KeySymbolsAt {
  int keycode = 0;
  bool press = true;
  std::uint32_t timeMs = 0;  // the server's time of the event
  // The symbol of each keyboard group (up to four), without and with Shift; 0 for none.
  std::array<std::array<unsigned long, 2>, 4> symbols{};

  // The symbol in `group` (group 1 when out of range), with or without Shift; 0 for none.
  unsigned long symbol(int group, bool shifted) const;
};

class KeySymbolMap {
 public:
  using Symbols = std::array<std::array<unsigned long, 2>, 4>;

  // A map of the codes `minKeycode` to `maxKeycode` (the server's range), every key without
  // symbols.
  KeySymbolMap(int minKeycode, int maxKeycode);

  int minKeycode() const { return minKeycode_; }
  int maxKeycode() const { return maxKeycode_; }

  // Sets one key's symbols as the server resolves them (each group, without and with Shift);
  // codes outside the range are ignored.
  void setKey(int keycode, const Symbols& symbols);

  // Applies a core keyboard-mapping change: `keysyms` holds `keysymsPerKeycode` symbols for
  // each code from `firstKeycode` on, in the core order (group 1 plain and shifted, group 2
  // plain and shifted, then groups 3 and 4). The codes are given the symbols the server's
  // keyboard extension derives from that row: a missing shifted symbol is the plain one's
  // capital where it has one, else the plain one; groups without symbols at the end are read
  // as the key's earlier groups, in turn. A change reaching outside the range, or with fewer
  // symbols than it claims, is one the server refuses: it is ignored, and so answers false.
  bool applyCoreChange(int firstKeycode, int keysymsPerKeycode, std::span<const unsigned long> keysyms);

  // The key event `keycode` (pressed or released) at server time `timeMs` with the key's
  // symbols now; no symbols for a code outside the range.
  KeySymbolsAt symbolsAt(int keycode, bool press, std::uint32_t timeMs) const;

 private:
  int minKeycode_;
  int maxKeycode_;
  std::vector<Symbols> keys_;
};

}  // namespace orvanel::platform::x11
