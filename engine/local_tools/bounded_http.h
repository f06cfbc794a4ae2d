// BoundedHTTP: one plain HTTP GET, bounded in size and time. No proxy, cookies, stored
// credentials or cache; redirects are followed only within the requested origin, and only a
// 2xx answer counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// Where a URL points. Two URLs have the same origin when all three fields are equal.
struct HTTPOrigin {
  std::string scheme;  // "http" or "https", lowercased
  std::string host;    // lowercased; an IPv6 address keeps its brackets
  int port = 0;        // the explicit port, else 443 for https and 80 for http

  // The origin of an absolute http(s) URL; nothing without one of the two schemes, with an
  // empty host, or with a port that is not a number from 0 to 65535.
  static std::optional<HTTPOrigin> of(std::string_view url);

  bool operator==(const HTTPOrigin&) const = default;
};

// The time limits of one fetch (tests shorten them).
struct FetchLimits {
  std::int64_t transferMilliseconds = 30000;  // libcurl's own limit over every request
  std::int64_t deadlineMilliseconds = 35000;  // our limit on the whole fetch
  int maximumRedirects = 20;
};

class BoundedHTTP {
 public:
  // The body of `url` (decoded as its Content-Encoding says), at most `maximumBytes` (>= 1)
  // long. Errors: "invalid_url" for a URL without an origin; "response_too_large" when the
  // declared length or the body exceeds the cap; "http_status_error" for a final status
  // outside 200-299 (a redirect without a target included); "cross_origin_redirect_forbidden";
  // "fetch_timeout" past the deadline; "fetch_failed" with libcurl's text for a transfer
  // error or after too many redirects.
  static ToolResult<std::string> fetch(const std::string& url, std::int64_t maximumBytes,
                                       const FetchLimits& limits = {});
};

}  // namespace orvanel::engine
