// UTF-16 results of ICU's C functions, whose buffers the caller sizes: the programs call
// ICU through its C API only, so that the library can be bound on first use.
#pragma once

#include <unicode/utypes.h>

#include <optional>
#include <string>

namespace orvanel {

// Runs `call(destination, capacity, &status)`, an ICU C function that writes UTF-16 units
// and returns the length it needs (the usual preflighting contract), with a buffer grown
// once to that length when the first was too small. Returns the units, or nothing when
// ICU reports a failure.
template <typename Call>
std::optional<std::u16string> icuUnits(Call call, std::size_t guess) {
  std::u16string units(guess == 0 ? 1 : guess, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(units.data(), static_cast<int32_t>(units.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    units.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = call(units.data(), static_cast<int32_t>(units.size()), &status);
  }
  // A result of exactly the buffer's size comes back unterminated, which is fine here.
  if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(length));
  return units;
}

}  // namespace orvanel
