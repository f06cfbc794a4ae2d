// Fuzzes the origin reading of URLs, which the fetch applies to every redirect target a
// server names: an origin it answers has an http(s) scheme, a lowercase non-empty host and a
// port in range, and reading the URL with its scheme in capitals answers the same origin.
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "engine/local_tools/bounded_http.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvanel::engine::HTTPOrigin;
  const std::string url(orvanel::fuzz::text(data, size));
  const std::optional<HTTPOrigin> origin = HTTPOrigin::of(url);
  if (!origin) return 0;
  orvanel::fuzz::require(origin->scheme == "http" || origin->scheme == "https", "another scheme");
  orvanel::fuzz::require(!origin->host.empty(), "an empty host");
  for (const char c : origin->host) {
    orvanel::fuzz::require(!(c >= 'A' && c <= 'Z'), "a host with capitals");
  }
  orvanel::fuzz::require(origin->port >= 0 && origin->port <= 65535, "a port out of range");
  std::string upper = url;
  for (std::size_t i = 0; i < upper.size() && upper[i] != ':'; ++i) {
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  }
  orvanel::fuzz::require(HTTPOrigin::of(upper) == origin, "the scheme's case changes the origin");
  return 0;
}
