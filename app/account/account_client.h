// AccountClient: the transport of the account's requests, one HTTPS POST each. The real
// client is libcurl on a worker thread (curl_account_client.h); tests script answers with
// FakeAccountClient.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanel::app::account {

// One POST: its address, the service's anon key for the "apikey" field, and the JSON body
// sent with "Content-Type: application/json".
struct AccountRequest {
  std::string url;
  std::string apiKey;
  std::string body;
};

// What came back. `transportFailed` covers every failure below HTTP (connect, TLS, time-out,
// cancellation, an over-long answer); otherwise `status` is the HTTP status (0 when the
// answer was not HTTP) and `body` its text.
struct AccountAnswer {
  bool transportFailed = false;
  long status = 0;
  std::string body;
};

using AccountRequestId = std::uint64_t;

class AccountClient {
 public:
  virtual ~AccountClient() = default;
  // Starts the request. `done` runs later on the loop thread, exactly once, also for a
  // cancelled request (as a transport failure), unless the client is destroyed first.
  // Called on the loop thread.
  virtual AccountRequestId send(AccountRequest request, std::function<void(AccountAnswer)> done) = 0;
  // Cancels a request that has not finished; unknown or finished ids are ignored.
  virtual void cancel(AccountRequestId id) = 0;
};

}  // namespace orvanel::app::account
