// The core keyboard-mapping change request (ChangeKeyboardMapping) as the X server's protocol
// recorder hands it over: the request's bytes in the sending client's byte order.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace orvanel::platform::x11 {

struct CoreKeyboardChange {
  int firstKeycode = 0;
  int keysymsPerKeycode = 0;
  std::vector<unsigned long> keysyms;  // keysymsPerKeycode for each code from firstKeycode on
};

// The change `request` asks for; `swapped` when the client's byte order is not this
// process's. Nothing for another request, or for one whose length the server refuses. The
// long form of the length (BIG-REQUESTS) is read too.
std::optional<CoreKeyboardChange> decodeCoreKeyboardChange(std::span<const unsigned char> request, bool swapped);

}  // namespace orvanel::platform::x11
