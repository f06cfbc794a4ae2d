#include "base/base64.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// RFC 4648, section 10.
TEST(Base64, MatchesTheRfcVectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), std::optional<std::string>(bytes));
    std::string framed = "{\"";
    base64Append(framed, bytes);
    EXPECT_EQ(framed, std::string("{\"") + text) << "appending keeps what was there";
  }
}

TEST(Base64, KeepsNulAndHighBytes) {
  const std::string bytes("\0\xff\x80z", 4);
  EXPECT_EQ(base64Decode(base64Encode(bytes)), std::optional<std::string>(bytes));
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zg=a", "Z g=", "Zm9v\n", "Zm9v!A==", "=Zm9",
                           // every length that is not a multiple of four
                           "Z", "Zm9vY", "Zm9vYg", "Zm9vYmE",
                           // padding anywhere but at the end, or too much of it
                           "====", "Zg==Zm9v", "Zm=v", "Zm9v====",
                           // white space and line breaks at either end or inside
                           " Zm9v", "Zm9v ", "Zm9v\r\nYg==", "Zm9v\tYg==", "\nZm9v",
                           // other alphabets and foreign characters
                           "Zm-_", "Zm9v\xc3\xa9" "A=", "Zm9\x01"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64Decode(text), std::nullopt);
  }
}

TEST(Base64, DecodesWhereTheTextLies) {
  // The text sits after a few bytes of its buffer and is decoded to the buffer's start, to
  // its own start and into a buffer of its own; every way gives what base64Decode gives.
  for (const char* text : {"", "Zg==", "Zm8=", "Zm9vYmFy", "AP+Aeg==", "Zm9vYmFyZm9vYmFyZm9vYmFy"}) {
    SCOPED_TRACE(text);
    const std::optional<std::string> expected = base64Decode(text);
    for (std::size_t lead : {0u, 1u, 7u}) {
      std::string buffer = std::string(lead, '#') + text;
      const std::string_view view(buffer.data() + lead, buffer.size() - lead);
      for (std::size_t at : {std::size_t{0}, lead}) {
        std::string copy = buffer;
        const std::string_view here(copy.data() + lead, view.size());
        const std::optional<std::size_t> length = base64DecodeTo(here, copy.data() + at);
        ASSERT_TRUE(length.has_value());
        EXPECT_EQ(std::string(copy.data() + at, *length), *expected) << "lead " << lead << ", at " << at;
      }
    }
  }
  std::string refused = "Zm9v!A==";
  EXPECT_EQ(base64DecodeTo(refused, refused.data()), std::nullopt);
}

}  // namespace
}  // namespace orvanel
