// DevTools addresses: a small strict URL splitter and the loopback checks every HTTP
// endpoint and page WebSocket address passes before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/browser/cdp_error.h"

namespace orvanel::engine {

struct LoopbackURL {
  std::string scheme;      // exactly as written
  std::string host;        // lower-cased; an IPv6 literal without its brackets
  std::uint16_t port = 0;  // as written, else the scheme's default
  std::string path;        // as written, possibly empty
  std::string query;       // after "?", without it; empty when absent

  // The request target: the path ("/" when empty), then "?" and the query when present.
  std::string target() const;
  // The Host header: host and port, an IPv6 literal in brackets.
  std::string hostHeader() const;
};

// Splits scheme://[userinfo@]host[:port][/path][?query][#fragment]. Nothing when the text
// is not of that shape (no scheme, no host, a bad port, blanks or control characters).
std::optional<LoopbackURL> splitURL(std::string_view text);

// True for the hosts "127.0.0.1", "localhost", "::1" and "[::1]" (compared lower-cased).
bool isLoopbackHost(std::string_view host);

// The endpoint as a URL when its scheme is exactly "http" or "https" and its host is
// loopback; else Orvanel.CDP 4 "CDP endpoint must be HTTP(S) loopback".
CDPResult<LoopbackURL> loopbackBaseURL(std::string_view text);

// The same for page WebSocket addresses with the schemes "ws" and "wss"; else
// Orvanel.CDP 15 "CDP WebSocket endpoint must be loopback".
CDPResult<LoopbackURL> loopbackWebSocketURL(std::string_view text);

}  // namespace orvanel::engine
