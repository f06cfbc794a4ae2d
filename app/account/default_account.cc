// The account with every default seam.
#include "app/account/default_account.h"

#include <gio/gio.h>

#include "app/account/keyring_items.h"

namespace orvanel::app::account {
namespace {

ConfigurationSource sourceOf(const Config& config) {
  ConfigurationSource source;
  // Both functions hold `config` by reference, so the source must not outlive it; the callers
  // below use it up within one expression.
  source.value = [&config](const std::string& key) { return config.value(key); };
  source.bundleString = [&config](const std::string& key) -> std::optional<std::string> {
    const auto found = config.infoPlist().find(key);
    // An entry that is not a string counts as absent, while an empty string is passed on as found.
    if (found == config.infoPlist().end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
  };
  return source;
}

std::optional<std::string> trustFileOf(const Environment& environment) {
  std::optional<std::string> file = lookup(environment, "SSL_CERT_FILE");
  // An empty SSL_CERT_FILE counts as unset, so the client keeps the default certificates instead
  // of being given an empty path.
  if (file && file->empty()) return std::nullopt;
  return file;
}

}  // namespace

std::optional<std::string> configuredServiceURL(const Config& config) {
  return configuration(sourceOf(config), "SUPABASE_URL", "OrvanelSupabaseURL");
}

std::optional<std::string> configuredServiceKey(const Config& config) {
  return configuration(sourceOf(config), "SUPABASE_ANON_KEY", "OrvanelSupabaseAnonKey");
}

bool openInDefaultBrowser(const std::string& url) {
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return launched != FALSE;
}

DefaultAccount::DefaultAccount(const Config& config, MainLoop& loop, Trace trace, const Environment& environment)
    : client_(loop, trustFileOf(environment)) {
  AccountSetup setup;
  setup.url = configuredServiceURL(config);
  setup.key = configuredServiceKey(config);
  // Account receives the address of a member, so this object must stay where it is; the client's
  // deleted copy constructor also keeps DefaultAccount from being copied or moved.
  setup.client = &client_;
  setup.loop = &loop;
  setup.read = readKeyringItem;
  setup.write = writeKeyringItem;
  setup.openBrowser = openInDefaultBrowser;
  setup.trace = std::move(trace);
  account_ = std::make_unique<Account>(std::move(setup));
}

}  // namespace orvanel::app::account
