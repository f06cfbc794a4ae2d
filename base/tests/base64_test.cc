#include "base/base64.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), std::optional<std::string>(bytes));
  }
  const std::string binary("\0\xff\x10\n", 4);
  EXPECT_EQ(base64Decode(base64Encode(binary)), std::optional<std::string>(binary));
}

TEST(Base64, RefusesAnythingButStrictPaddedText) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zg=a", "Zm9v Yg==", "Zm9v\nYg==", "Zm-v",
                           "Zm_v", "=Zg="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64Decode(text), std::nullopt);
  }
}

}  // namespace
}  // namespace orvanel
