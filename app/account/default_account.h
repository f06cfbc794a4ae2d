// The account as the app and the probe make it: configuration from the app's Config, the
// libcurl transport, the login keyring and the user's default browser.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/account/account.h"
#include "app/account/curl_account_client.h"
#include "app/core/paths/config.h"

namespace orvanel::app::account {

// The account's address and key: "SUPABASE_URL" / "SUPABASE_ANON_KEY" through the app's
// configuration, else the Info.plist strings "OrvanelSupabaseURL" / "OrvanelSupabaseAnonKey".
std::optional<std::string> configuredServiceURL(const Config& config);
std::optional<std::string> configuredServiceKey(const Config& config);

// Opens the address with the desktop's default handler of its scheme (GIO).
bool openInDefaultBrowser(const std::string& url);

// The account with its own transport. The transport is made first and goes last, so the
// account's last request is cancelled before the worker stops.
class DefaultAccount {
 public:
  // `loop` must outlive the account; `environment` gives SSL_CERT_FILE.
  DefaultAccount(const Config& config, MainLoop& loop, Trace trace, const Environment& environment);
  Account& account() { return *account_; }
  const Account& account() const { return *account_; }
  CurlAccountClient& client() { return client_; }

 private:
  CurlAccountClient client_;
  std::unique_ptr<Account> account_;
};

}  // namespace orvanel::app::account
