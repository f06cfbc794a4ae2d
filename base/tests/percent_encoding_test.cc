/*
 * Checks that percentEncodePath leaves unreserved characters and slashes alone and writes other
 * bytes as a percent sign with two uppercase hex digits.
 */
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel {
namespace {

TEST(PercentEncoding, KeepsUnreservedCharactersAndSlashesAndEncodesEveryOtherByte) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // Encoding goes byte by byte, so the two bytes of an accented letter become two escapes. The
  // explicit length of 8 keeps the text after the zero byte.
  for (const Case& c : {
           Case{"", ""},
           Case{"/home/me/a-b_c.d~e/Z9", "/home/me/a-b_c.d~e/Z9"},
           Case{"/a b/c?d#e%f", "/a%20b/c%3Fd%23e%25f"},
           Case{"x+y=z&w;v:u@t", "x%2By%3Dz%26w%3Bv%3Au%40t"},
           Case{"caf\xc3\xa9", "caf%C3%A9"},
           Case{std::string("nul\0byte", 8), "nul%00byte"},
           Case{"\x7f\xff", "%7F%FF"},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(percentEncodePath(c.path), c.expected);
  }
}

}  // namespace
}  // namespace orvanel
