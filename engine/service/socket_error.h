// SocketError: how the local service and its client report a failure: an errno value, a
// service error of the "Orvanel" domain, or a JSON encoding or parsing error.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/result.h"

namespace orvanel::engine {

struct SocketError {
  enum class Domain { kPosix, kOrvanel, kJson };

  // Service errors of the "Orvanel" domain.
  static constexpr int kPathTooLong = 1;
  static constexpr int kInvalidResponse = 2;
  static constexpr int kAlreadyServing = 3;
  static constexpr int kNotASocket = 7;
  static constexpr int kNotOwnerOnly = 8;
  // The descriptor limit leaves too few to serve; the description says how many are needed.
  static constexpr int kTooFewDescriptors = 9;

  Domain domain = Domain::kPosix;
  int code = 0;
  // The platform's text for an errno, the service error's description, or the parser's
  // message.
  std::string description;

  static SocketError posix(int error) {
    return {Domain::kPosix, error, std::generic_category().message(error)};
  }
  static SocketError orvanel(int code);
  static SocketError json(std::string message) { return {Domain::kJson, 0, std::move(message)}; }

  bool isPosix(int error) const { return domain == Domain::kPosix && code == error; }
  bool isOrvanel(int serviceCode) const {
    return domain == Domain::kOrvanel && code == serviceCode;
  }
};

inline SocketError SocketError::orvanel(int code) {
  const char* description = "";
  switch (code) {
    case kPathTooLong:
      description = "socket path is too long";
      break;
    case kInvalidResponse:
      description = "invalid response";
      break;
    case kAlreadyServing:
      description = "a service is already accepting connections at the socket path";
      break;
    case kNotASocket:
      description = "refusing non-socket path";
      break;
    case kNotOwnerOnly:
      description = "socket must be owner-owned and owner-only";
      break;
  }
  return {Domain::kOrvanel, code, description};
}

// A value or the SocketError that prevented it.
template <typename T>
using SocketResult = Result<T, SocketError>;

}  // namespace orvanel::engine
