/*
 * Builds results from a value or from an error and checks that each reports the side it was given,
 * then checks how errno values become message text.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/system_error.h"

namespace orvanel {
namespace {

struct DomainError {
  int code = 0;
};

TEST(Result, AStringValueAndAMessageErrorStayApart) {
  // Both sides hold text here, so only the Error wrapper tells a failure from a value.
  Result<std::string> value = std::string("text");
  Result<std::string> failed = Error{"open /a: No such file or directory"};
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "text");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "open /a: No such file or directory");
}

TEST(Result, CarriesADomainErrorAndAStatusWithoutValue) {
  Result<int, DomainError> failed = DomainError{7};
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 7);
  // A Status built from nothing means success; only an error makes it fail.
  Status<DomainError> done;
  EXPECT_TRUE(done.ok());
  Status<DomainError> refused = DomainError{3};
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, 3);
  Status<> plain = Error{"no"};
  EXPECT_EQ(plain.error(), "no");
}

TEST(Result, ConvertsAValueThatIsNotYetItsType) {
  Result<std::string, DomainError> converted("text");
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted.value(), "text");
}

TEST(ErrnoMessage, PutsTheContextBeforeThePlatformText) {
  EXPECT_EQ(errnoMessage("open /a", ENOENT), "open /a: No such file or directory");
  // With an empty context the ": " separator is left out too.
  EXPECT_EQ(errnoMessage("", EACCES), "Permission denied");
  // lastErrnoMessage takes its code from errno, so no call that may change errno can come in
  // between.
  errno = ENOSPC;
  EXPECT_EQ(lastErrnoMessage("write x"), "write x: No space left on device");
}

}  // namespace
}  // namespace orvanel
