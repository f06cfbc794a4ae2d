// The URL splitter is our own so that the scheme is compared exactly as written.
#include "engine/browser/loopback_url.h"

#include <cctype>

#include "base/ascii_case.h"

namespace orvanel::engine {
namespace {

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::uint16_t defaultPort(std::string_view scheme) {
  return (scheme == "https" || scheme == "wss") ? 443 : 80;
}

}  // namespace

std::string LoopbackURL::target() const {
  std::string out = path.empty() ? "/" : path;
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string LoopbackURL::hostHeader() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<LoopbackURL> splitURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  LoopbackURL url;
  url.scheme = std::string(text.substr(0, schemeEnd));
  if (!validScheme(url.scheme)) return std::nullopt;

  std::string_view rest = text.substr(schemeEnd + 3);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  const std::size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }

  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      portText = after.substr(1);
      hasPort = true;
    }
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  url.host = asciiLowercased(host);

  url.port = defaultPort(url.scheme);
  if (hasPort && !portText.empty()) {
    if (portText.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(value);
  }

  const std::size_t question = tail.find('?');
  url.path = std::string(tail.substr(0, question));
  if (question != std::string_view::npos) url.query = std::string(tail.substr(question + 1));
  return url;
}

bool isLoopbackHost(std::string_view host) {
  const std::string h = asciiLowercased(host);
  return h == "127.0.0.1" || h == "localhost" || h == "::1" || h == "[::1]";
}

CDPResult<LoopbackURL> loopbackBaseURL(std::string_view text) {
  std::optional<LoopbackURL> url = splitURL(text);
  if (!url || !isLoopbackHost(url->host) || (url->scheme != "http" && url->scheme != "https")) {
    return cdpError(kCDPEndpointNotLoopback, "CDP endpoint must be HTTP(S) loopback");
  }
  return *std::move(url);
}

CDPResult<LoopbackURL> loopbackWebSocketURL(std::string_view text) {
  std::optional<LoopbackURL> url = splitURL(text);
  if (!url || !isLoopbackHost(url->host) || (url->scheme != "ws" && url->scheme != "wss")) {
    return cdpError(kCDPWebSocketNotLoopback, "CDP WebSocket endpoint must be loopback");
  }
  return *std::move(url);
}

}  // namespace orvanel::engine
