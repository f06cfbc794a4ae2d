// The libcurl module of the bounded fetch: one request at a time, with the caps and the
// deadline checked as the answer arrives, before a byte beyond them is kept.
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "engine/local_tools/curl_transfer.h"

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

// One request in flight: libcurl's handle and the caller's exchange.
struct Transfer {
  CURL* easy = nullptr;
  HTTPExchange* exchange = nullptr;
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
  auto* transfer = static_cast<Transfer*>(context);
  HTTPExchange* exchange = transfer->exchange;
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
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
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
  curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > exchange->maximumBytes) {
    exchange->error = responseTooLarge();
    return 0;
  }
  return length;
}

size_t onBody(char* bytes, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  HTTPExchange* exchange = transfer->exchange;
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
  auto* transfer = static_cast<Transfer*>(context);
  HTTPExchange* exchange = transfer->exchange;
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

std::optional<std::string> performCurlRequest(const std::string& url, HTTPExchange& exchange,
                                              std::int64_t timeoutMilliseconds) {
  initializeCurlOnce();
  std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
  if (!easy) return "libcurl could not start a transfer";
  Transfer transfer{easy.get(), &exchange};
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
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK || exchange.error || exchange.redirect) return std::nullopt;
  return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
}

bool curlParsesURL(const std::string& url) {
  struct URLRelease {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  std::unique_ptr<CURLU, URLRelease> handle(curl_url());
  return handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

}  // namespace
}  // namespace orvanel::engine

extern "C" __attribute__((visibility("default"))) const orvanel::engine::CurlTransferModule*
orvanel_curl_transfer_module() {
  static const orvanel::engine::CurlTransferModule module{&orvanel::engine::performCurlRequest,
                                                          &orvanel::engine::curlParsesURL};
  return &module;
}

