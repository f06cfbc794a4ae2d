// Full case mapping through ICU.
#include "app/draw/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvanel::app::draw {

std::string upperCased(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result the same on every machine; under Turkish rules "i" would
  // become a dotted capital.
  unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  // ICU appends to the string, so `out` has to start empty.
  unicode.toUTF8String(out);
  return out;
}

}  // namespace orvanel::app::draw
