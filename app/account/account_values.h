// The account's values and their text forms: states and stages, the stored session and
// sign-in verifier with their JSON, the service address and its endpoints, PKCE values, the
// callback address and the token answer. Pure functions; nothing here talks to the outside.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"

namespace orvanel::app::account {

// The address the service sends the user back to, and the app is opened with.
inline constexpr char kRedirect[] = "orvanel-corvantis://auth-callback";
// The secret items' service attribute: the app's bundle identifier + ".session".
inline constexpr char kItemService[] = "org.orvanel.corvantis.session";
// The item names.
inline constexpr char kSessionItem[] = "session";
inline constexpr char kPendingItem[] = "pending";

// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored dates.
inline constexpr double kStoredDateEpoch = 978307200.0;

enum class StateKind { kSignedIn, kSignedOut, kSigningIn, kUnavailable };

// The account's state; `email` only means something for kSignedIn.
struct AccountState {
  StateKind kind = StateKind::kUnavailable;
  std::string email;
  friend bool operator==(const AccountState& a, const AccountState& b) {
    return a.kind == b.kind && (a.kind != StateKind::kSignedIn || a.email == b.email);
  }
};

enum class SignInStage { kWaitingGoogle, kEmailSent, kSigningIn };
// "waitingGoogle", "emailSent", "signingIn".
const char* stageName(SignInStage stage);
std::optional<SignInStage> stageNamed(std::string_view name);
// "signedIn", "signedOut", "signingIn", "unavailable".
const char* stateKindName(StateKind kind);

// A session as stored; `expiresAt` is seconds since 2001-01-01 00:00:00 UTC.
struct Session {
  std::string accessToken;
  std::string refreshToken;
  double expiresAt = 0;
  std::string email;
};

// A sign-in verifier as stored; `created` is seconds since 2001-01-01 00:00:00 UTC.
struct Pending {
  std::string verifier;
  double created = 0;
};

// Wall time as seconds since 2001-01-01 00:00:00 UTC, with fraction.
double storedDate(WallTime time);

// The items' JSON. Decoding needs every member with its JSON type (a string, a number) and
// ignores others; nothing when the text is not such an object.
std::string encodeSession(const Session& session);
std::optional<Session> decodeSession(std::string_view text);
std::string encodePending(const Pending& pending);
std::optional<Pending> decodePending(std::string_view text);

// An accepted service address: "https", a host, an optional port, no user, password,
// query or fragment, and a path that is empty or "/".
struct ServiceBase {
  std::string text;  // as configured
  std::string host;  // as the address gives it (IPv6 without brackets)
};
std::optional<ServiceBase> parseServiceBase(std::string_view url);

// The item's account attribute: "<host>.<item>", or "unconfigured.<item>" without a base.
std::string itemAccount(const std::optional<ServiceBase>& base, std::string_view item);

// The address of "auth/v1/<name>" below the base, with the query sorted by name and each
// name and value percent-encoded except A-Z a-z 0-9 "-" "." "_" "~".
std::string endpoint(const ServiceBase& base, std::string_view name,
                     const std::map<std::string, std::string>& query);

// Base64 with "+" as "-", "/" as "_" and no "=".
std::string base64Url(std::string_view bytes);
// The verifier made of random bytes (32 of them give 43 characters).
std::string verifierFrom(std::string_view randomBytes);
// Base64URL of the SHA-256 of the verifier's bytes: 43 characters.
std::string challengeOf(std::string_view verifier);

// A parsed callback address; each member is none when absent or without "=".
struct Callback {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> description;
  friend bool operator==(const Callback&, const Callback&) = default;
};
// The callback in `url`, or none when it is not "orvanel-corvantis://auth-callback" with
// no user, password, port, path or fragment, a well-formed query and at most one each of
// "code", "error" and "error_description".
std::optional<Callback> parseCallback(std::string_view url);

// A token answer's values; none when a rule is broken (tokens non-empty strings, "user"
// an object with a string "email", "expires_in" a number above 0).
struct TokenAnswer {
  std::string accessToken;
  std::string refreshToken;
  std::string email;
  double expiresIn = 0;
};
std::optional<TokenAnswer> readTokenAnswer(const Json& answer);

// Where the account's configuration comes from: the app's configuration value (non-empty,
// or none) and the bundle's Info.plist strings (an empty one included).
struct ConfigurationSource {
  std::function<std::optional<std::string>(const std::string&)> value;
  std::function<std::optional<std::string>(const std::string&)> bundleString;
};
// The value for `key`, else the Info.plist string under `bundleKey`, else none.
std::optional<std::string> configuration(const ConfigurationSource& source, const std::string& key,
                                         const std::string& bundleKey);

}  // namespace orvanel::app::account
