// The bounded fetch over libcurl. Redirects are followed here rather than by libcurl, so
// that each target's origin is checked before anything is sent to it; the caps are checked
// as the answer arrives, before a byte beyond them is kept.
#include "engine/local_tools/bounded_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace orvanel::engine {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lowered;
}

LocalToolError responseTooLarge() { return {"response_too_large", "response exceeds --max-bytes"}; }

// The state of one request: what arrived and the first reason to stop.
struct Exchange {
  CURL* easy = nullptr;
  std::string url;  // the URL requested
  std::int64_t maximumBytes = 0;
  SteadyClock::time_point deadline;
  std::string body;
  std::optional<LocalToolError> error;
  std::optional<std::string> location;  // the Location header of the answer so far
  std::optional<std::string> redirect;  // the resolved target of a 3xx answer

  void record(LocalToolError failure) {
    if (!error) error = std::move(failure);
  }
};

// Whether `line` is the header `name` (given in lower case), and its value trimmed.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (asciiLower(line.substr(0, name.size())) != name) return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  const std::size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string_view();
  const std::size_t last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

// `reference` resolved against the absolute `base`; nothing when either is no URL.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
  struct URLRelease {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  std::unique_ptr<CURLU, URLRelease> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* resolved = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
  std::string text(resolved);
  curl_free(resolved);
  return text;
}

// Called once per header line; the blank line ends a header block. Returning anything but
// `size` aborts the transfer.
size_t onHeader(char* line, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const size_t length = size * count;
  const std::string_view text(line, length);
  if (text.starts_with("HTTP/")) {
    exchange->location.reset();  // a new answer (after an interim one) starts
    return length;
  }
  if (text != "\r\n" && text != "\n") {
    if (const std::optional<std::string_view> value = headerValue(text, "location")) {
      if (!value->empty()) exchange->location = std::string(*value);
    }
    return length;
  }
  long status = 0;
  curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // an interim answer; the final one follows
  if (status >= 300 && status <= 399 && exchange->location) {
    // A target that is no URL has no origin: it is refused like one on another origin.
    exchange->redirect = resolveReference(exchange->url, *exchange->location).value_or("");
    return 0;
  }
  if (status > 299) {
    exchange->record({"http_status_error", "fetch returned HTTP status " + std::to_string(status)});
    return 0;
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > exchange->maximumBytes) {
    exchange->error = responseTooLarge();
    return 0;
  }
  return length;
}

size_t onBody(char* bytes, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const size_t length = size * count;
  if (exchange->error || exchange->redirect) return 0;
  if (exchange->body.size() + length > static_cast<std::uint64_t>(exchange->maximumBytes)) {
    exchange->error = responseTooLarge();
    return 0;
  }
  exchange->body.append(bytes, length);
  return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(context);
  if (SteadyClock::now() < exchange->deadline) return 0;
  exchange->record({"fetch_timeout", "fetch exceeded the 35 second deadline"});
  return 1;
}

struct EasyRelease {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

void initializeCurlOnce() {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialized;
}

// One GET of `url`. Fills the exchange; answers libcurl's failure text when the transfer
// failed for a reason the exchange did not record.
std::optional<std::string> performRequest(const std::string& url, Exchange& exchange,
                                          std::int64_t timeoutMilliseconds) {
  std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
  if (!easy) return "libcurl could not start a transfer";
  exchange.easy = easy.get();
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty proxy and "*" for no-proxy keep libcurl from reading any proxy variable.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMilliseconds));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  const CURLcode code = curl_easy_perform(handle);
  exchange.easy = nullptr;
  if (code == CURLE_OK || exchange.error || exchange.redirect) return std::nullopt;
  return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
}

}  // namespace

std::optional<HTTPOrigin> HTTPOrigin::of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HTTPOrigin origin;
  origin.scheme = asciiLower(url.substr(0, colon));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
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
  origin.host = asciiLower(host);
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
  initializeCurlOnce();
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point deadline = start + std::chrono::milliseconds(limits.deadlineMilliseconds);
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    Exchange exchange;
    exchange.url = current;
    exchange.maximumBytes = maximumBytes;
    exchange.deadline = deadline;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    const std::int64_t remaining = std::max<std::int64_t>(1, limits.transferMilliseconds - elapsed);
    const std::optional<std::string> failure = performRequest(current, exchange, remaining);
    if (exchange.error) return *exchange.error;
    if (failure) return LocalToolError{"fetch_failed", *failure};
    if (!exchange.redirect) return std::move(exchange.body);
    if (HTTPOrigin::of(*exchange.redirect) != origin) {
      return LocalToolError{"cross_origin_redirect_forbidden",
                            "fetch refuses redirects outside the requested origin"};
    }
    if (redirects >= limits.maximumRedirects) {
      return LocalToolError{"fetch_failed", "too many HTTP redirects"};
    }
    current = *exchange.redirect;
  }
}

}  // namespace orvanel::engine
