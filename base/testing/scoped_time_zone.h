// ScopedTimeZone: runs a test in a time zone of its choosing and gives the process back the
// TZ it had (set or unset) when the scope ends.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace orvanel::test_support {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = ::getenv("TZ")) saved_ = previous;
    use(zone);
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Moves to another zone inside the scope.
  void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace orvanel::test_support
