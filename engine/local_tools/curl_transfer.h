// The libcurl side of the bounded fetch. libcurl and the TLS, Kerberos, LDAP and SSH
// libraries it pulls in live in a module of their own, loaded at the first fetch, so that
// the commands that never fetch don't map them at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// One request of a fetch: what is asked and what came back.
struct HTTPExchange {
  std::string url;  // the URL requested
  std::int64_t maximumBytes = 0;
  std::chrono::steady_clock::time_point deadline;
  std::string body;
  std::optional<LocalToolError> error;
  std::optional<std::string> location;  // the Location header of the answer so far
  std::optional<std::string> redirect;  // the resolved target of a 3xx answer

  void record(LocalToolError failure) {
    if (!error) error = std::move(failure);
  }
};

// What the module offers.
struct CurlTransferModule {
  // One GET of `url` within `timeoutMilliseconds`, without proxy, netrc or redirects. Fills
  // the exchange: the body up to its cap, the first reason to stop, a redirect's resolved
  // target ("" for a target that is no URL). Answers libcurl's failure text when the
  // transfer failed for a reason the exchange did not record.
  std::optional<std::string> (*performRequest)(const std::string& url, HTTPExchange& exchange,
                                               std::int64_t timeoutMilliseconds);
  // Whether libcurl reads the text as a URL.
  bool (*parsesURL)(const std::string& url);
};

// The module "liborvanel_curl_transfer.so" beside the running program, loaded at the
// first call and kept until the process ends; every later call gets the same answer. The
// error, a sentence, says why it could not be loaded.
Result<const CurlTransferModule*> curlTransferModule();

}  // namespace orvanel::engine

// The module's one exported symbol.
extern "C" const orvanel::engine::CurlTransferModule* orvanel_curl_transfer_module();
