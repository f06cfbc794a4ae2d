// Fuzzes the account's readers of outside text: addresses the app is opened with (sign-in
// callbacks), the configured service address, the stored items' JSON and the service's
// token answers. Each must answer without crashing, and what it accepts must keep the
// promises the account relies on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/account/account_values.h"
#include "base/json_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  using namespace orvanel::app::account;
  const std::string_view input = fuzz::text(data, size);

  if (parseCallback(input)) {
    fuzz::require(input.substr(0, 33) == "orvanel-corvantis://auth-callback", "a callback has the callback address");
    fuzz::require(input.find('#') == std::string_view::npos, "a callback has no fragment");
  }

  if (const std::optional<ServiceBase> base = parseServiceBase(input)) {
    fuzz::require(input.substr(0, 8) == "https://", "a service address is https");
    fuzz::require(input.find_first_of("?#@") == std::string_view::npos, "no query, fragment or user");
    const std::string address = endpoint(*base, "otp", {{"redirect_to", kRedirect}});
    fuzz::require(address.find("/auth/v1/otp?redirect_to=") != std::string::npos, "the endpoint path");
    fuzz::require(!itemAccount(base, kSessionItem).empty(), "an item name");
  }

  if (const std::optional<Session> session = decodeSession(input)) {
    const std::optional<Session> again = decodeSession(encodeSession(*session));
    fuzz::require(again && again->accessToken == session->accessToken &&
                      again->refreshToken == session->refreshToken && again->email == session->email,
                  "a decoded session encodes to itself");
  }
  if (const std::optional<Pending> pending = decodePending(input)) {
    const std::optional<Pending> again = decodePending(encodePending(*pending));
    fuzz::require(again && again->verifier == pending->verifier, "a decoded verifier encodes to itself");
  }

  Result<Json> parsed = parseJsonDocument(input);
  if (parsed.ok()) {
    if (const std::optional<TokenAnswer> answer = readTokenAnswer(parsed.value())) {
      fuzz::require(!answer->accessToken.empty() && !answer->refreshToken.empty() && answer->expiresIn > 0,
                    "a token answer has its tokens and a positive expiry");
    }
  }
  return 0;
}
