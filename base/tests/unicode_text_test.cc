// Composing text into NFC and trimming Unicode White_Space.
#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(UnicodeText, NfcComposesCanonicallyEquivalentText) {
  struct Case {
    std::string text, composed;
  };
  const std::vector<Case> cases = {
      {"plain ascii", "plain ascii"},
      {"e\u0301cole", "\u00e9cole"},                // a combining accent composes
      {"\u00e9cole", "\u00e9cole"},                 // already composed
      {"\u212b", "\u00c5"},                         // the Angstrom sign is a singleton
      {"q\u0307\u0323", "q\u0323\u0307"},           // marks put in canonical order
      {"\ufb01", "\ufb01"},                         // compatibility forms stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nfcNormalized(c.text), c.composed);
  }
}

TEST(UnicodeText, TrimmingRemovesWhiteSpaceOfEveryKindAtBothEnds) {
  struct Case {
    std::string text, trimmed;
  };
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {" \n\t\r\v\f", ""},
      {"\u0085\u00a0x\u2028\u2029\u3000", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is not White_Space
      {"", ""},
      {" \xff ", "\xff"},                  // a broken byte is never trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimmedWhiteSpace(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace orvanel
