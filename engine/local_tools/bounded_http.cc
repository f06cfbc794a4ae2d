// The bounded fetch over libcurl. Redirects are followed here rather than by libcurl, so
// that each target's origin is checked before anything is sent to it; the caps are checked
// as the answer arrives, before a byte beyond them is kept.
#include "engine/local_tools/bounded_http.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/ascii_case.h"
#include "engine/local_tools/curl_transfer.h"

namespace orvanel::engine {
namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// Parses a URL into a comparable origin and uses that to drive a GET hop by hop. The fetch takes
// the origin of the requested URL once, then sends one request per pass of its loop. A pass ends
// in an error, in the body, or in a redirect target that becomes the next URL. The start time and
// the deadline are set before the first pass, so all hops draw on the same time.
std::optional<HTTPOrigin> HTTPOrigin::of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HTTPOrigin origin;
  origin.scheme = asciiLowercased(url.substr(0, colon));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information ends at the last '@', so "user:pw@host:81" leaves "host:81" and the
  // password's colon is not taken for the port's.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after the "]".
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const std::size_t portColon = authority.find(':');
             portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = asciiLowercased(host);
  origin.port = origin.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(),
                                        [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    origin.port = std::stoi(std::string(port));
    if (origin.port > 65535) return std::nullopt;
  }
  return origin;
}

ToolResult<std::string> BoundedHTTP::fetch(const std::string& url, std::int64_t maximumBytes,
                                           const FetchLimits& limits) {
  const std::optional<HTTPOrigin> origin = HTTPOrigin::of(url);
  if (!origin) return LocalToolError{"invalid_url", "fetch requires an http or https URL with a host"};
  const Result<const CurlTransferModule*> curl = curlTransferModule();
  if (!curl) return LocalToolError{"fetch_failed", curl.error()};
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point deadline = start + std::chrono::milliseconds(limits.deadlineMilliseconds);
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    HTTPExchange exchange;
    exchange.url = current;
    exchange.maximumBytes = maximumBytes;
    exchange.deadline = deadline;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    // Time spent on earlier hops is taken off: 12000 ms into a limit of 30000 leaves 18000. The
    // floor of 1 matters because libcurl reads a timeout of 0 as no limit.
    const std::int64_t remaining = std::max<std::int64_t>(1, limits.transferMilliseconds - elapsed);
    const std::optional<std::string> failure = curl.value()->performRequest(current, exchange, remaining);
    // An error recorded in the exchange is more specific than the transfer's own failure text, so
    // it is looked at first.
    if (exchange.error) return *exchange.error;
    if (failure) return LocalToolError{"fetch_failed", *failure};
    if (!exchange.redirect) return std::move(exchange.body);
    // The comparison is with the origin first requested, not the previous hop. A step from http to
    // https is refused too, as is a target without a valid origin.
    if (HTTPOrigin::of(*exchange.redirect) != origin) {
      return LocalToolError{"cross_origin_redirect_forbidden",
                            "fetch refuses redirects outside the requested origin"};
    }
    // With a maximum of 20, the twentieth redirect is still followed and the twenty-first fails,
    // so at most 21 requests are sent.
    if (redirects >= limits.maximumRedirects) {
      return LocalToolError{"fetch_failed", "too many HTTP redirects"};
    }
    current = *exchange.redirect;
  }
}

}  // namespace orvanel::engine
