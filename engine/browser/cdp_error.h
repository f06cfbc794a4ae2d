// Errors of browser control: DevTools errors of the "Orvanel.CDP" domain, errors of the
// platform's networking and of the JSON parser, and the request failures of a DevTools
// session that tell whether the request reached the browser.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/result.h"
namespace orvanel::engine {

inline constexpr int kCDPRequestTimedOut = 1;
inline constexpr int kCDPNoResponse = 2;
inline constexpr int kCDPErrorReply = 3;
inline constexpr int kCDPEndpointNotLoopback = 4;
inline constexpr int kCDPInvalidTargetList = 5;
inline constexpr int kCDPDiscoveryTimedOut = 6;
inline constexpr int kCDPDiscoveryStatus = 7;
inline constexpr int kCDPEndpointRequired = 10;
inline constexpr int kCDPPageNotUnique = 11;
inline constexpr int kCDPPageException = 12;
inline constexpr int kCDPProfileOutsideHome = 13;
inline constexpr int kCDPPortFile = 14;
inline constexpr int kCDPWebSocketNotLoopback = 15;
inline constexpr int kCDPDiscoveryRedirect = 16;
inline constexpr int kCDPDiscoveryNotHTTP = 17;
inline constexpr int kCDPDiscoveryTooLarge = 18;
inline constexpr int kCDPResponseTooLarge = 19;
inline constexpr int kCDPFrameIdentity = 20;
inline constexpr int kCDPIsolatedWorld = 21;
inline constexpr int kCDPNoRetainedIdentity = 22;
inline constexpr int kCDPSignInSensitivePage = 23;
inline constexpr int kCDPEndpointNotOwned = 24;

struct CDPError {
  // 0 for an error of the platform or the JSON parser, else the "Orvanel.CDP" code.
  int code = 0;
  std::string message;
  // Set for a DevTools request that failed at the transport or timed out; requestSent
  // then says whether the request text reached the socket.
  bool requestFailure = false;
  bool requestSent = false;

  // "Orvanel.CDP error <code>: <message>" for a DevTools error, else the message itself.
  std::string text() const;
};

CDPError cdpError(int code, std::string message);
CDPError platformError(std::string message);

// A value or a CDPError; never throws.
template <typename T>
using CDPResult = Result<T, CDPError>;

// The success value of an operation that returns nothing.
struct Done {};

}  // namespace orvanel::engine
