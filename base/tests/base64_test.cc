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
  for (const char* text : {"Zg", "Zg=", "Z===", "Zg=a", "Z g=", "Zm9v\n", "Zm9v!A==", "=Zm9"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64Decode(text), std::nullopt);
  }
}

}  // namespace
}  // namespace orvanel
