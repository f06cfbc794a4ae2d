// The account's values and text forms. The service address is checked on its own text as
// well as through libcurl's parser, because the parser normalises what matters here (an
// empty path reads as "/", an empty query as none).
#include "app/account/account_values.h"

#include <curl/curl.h>
#include <openssl/sha.h>

#include <memory>
#include <vector>

#include "base/base64.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::account {
namespace {

struct CurlUrlRelease {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextRelease {
  void operator()(char* text) const { curl_free(text); }
};

// An absent part and a failed read both give none, because libcurl reports a missing user or
// password as an error. The text libcurl allocates is copied, and owned frees it.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlTextRelease> owned(raw);
  return std::string(raw);
}

std::string escapeQueryPart(const std::string& text) {
  std::unique_ptr<char, CurlTextRelease> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one query name or value ("+" stays "+"); none for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: for "%41" i + 2 is 2 and the size is 3, so it passes, while "%4"
    // is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2B" gives 2 and 11, so 2 * 16 + 11 = 43, which is "+".
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The result points into object, which must outlive it. A member of the wrong type is treated as
// absent, so a quoted "3600" does not pass for a number.
const Json* typedMember(const Json& object, std::string_view key, bool number) {
  const Json* value = jsonMember(object, key);
  if (value == nullptr) return nullptr;
  if (number ? !value->is_number() : !value->is_string()) return nullptr;
  return value;
}

std::optional<Json> parsedObject(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  return std::move(parsed).value();
}

std::string written(const Json& value) {
  Result<std::string> text = writeJson(value);
  return text.ok() ? text.value() : std::string();
}

}  // namespace

const char* stageName(SignInStage stage) {
  switch (stage) {
    case SignInStage::kWaitingGoogle: return "waitingGoogle";
    case SignInStage::kEmailSent: return "emailSent";
    case SignInStage::kSigningIn: return "signingIn";
  }
  return "signingIn";
}

std::optional<SignInStage> stageNamed(std::string_view name) {
  // Names are compared with stageName(), so the two directions cannot drift apart, but a new stage
  // has to be added to this list to be found.
  for (SignInStage stage : {SignInStage::kWaitingGoogle, SignInStage::kEmailSent, SignInStage::kSigningIn}) {
    if (name == stageName(stage)) return stage;
  }
  return std::nullopt;
}

const char* stateKindName(StateKind kind) {
  switch (kind) {
    case StateKind::kSignedIn: return "signedIn";
    case StateKind::kSignedOut: return "signedOut";
    case StateKind::kSigningIn: return "signingIn";
    case StateKind::kUnavailable: return "unavailable";
  }
  return "unavailable";
}

// Seconds as a double, counted from kStoredDateEpoch instead of 1970. Stored items hold dates on
// this scale, so changing it would shift the expiry of sessions already saved.
double storedDate(WallTime time) {
  const std::chrono::duration<double> since1970 = time.time_since_epoch();
  return since1970.count() - kStoredDateEpoch;
}

std::string encodeSession(const Session& session) {
  return written(Json{{"accessToken", session.accessToken},
                      {"refreshToken", session.refreshToken},
                      {"expiresAt", session.expiresAt},
                      {"email", session.email}});
}

// The names must match those in encodeSession(). One missing or mistyped member spoils the whole
// item, so a Session is never half filled; whether it has expired is left to the caller.
std::optional<Session> decodeSession(std::string_view text) {
  const std::optional<Json> object = parsedObject(text);
  if (!object) return std::nullopt;
  const Json* access = typedMember(*object, "accessToken", false);
  const Json* refresh = typedMember(*object, "refreshToken", false);
  const Json* expires = typedMember(*object, "expiresAt", true);
  const Json* email = typedMember(*object, "email", false);
  if (!access || !refresh || !expires || !email) return std::nullopt;
  return Session{access->get<std::string>(), refresh->get<std::string>(), expires->get<double>(),
                 email->get<std::string>()};
}

std::string encodePending(const Pending& pending) {
  return written(Json{{"verifier", pending.verifier}, {"created", pending.created}});
}

std::optional<Pending> decodePending(std::string_view text) {
  const std::optional<Json> object = parsedObject(text);
  if (!object) return std::nullopt;
  const Json* verifier = typedMember(*object, "verifier", false);
  const Json* created = typedMember(*object, "created", true);
  if (!verifier || !created) return std::nullopt;
  return Pending{verifier->get<std::string>(), created->get<double>()};
}

// Accepts an https address that is just a host, with an optional port and at most one "/" at its
// end. The prefix test is case-sensitive, so a scheme in capitals is refused before libcurl sees
// it.
std::optional<ServiceBase> parseServiceBase(std::string_view url) {
  static constexpr std::string_view kPrefix = "https://";
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  // A "?" or "#" anywhere starts a query or a fragment, empty ones included.
  if (url.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  const std::string_view rest = url.substr(kPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (!path.empty() && path != "/") return std::nullopt;
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::unique_ptr<CURLU, CurlUrlRelease> parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (urlPart(parsed.get(), CURLUPART_SCHEME) != "https") return std::nullopt;
  if (urlPart(parsed.get(), CURLUPART_USER) || urlPart(parsed.get(), CURLUPART_PASSWORD)) return std::nullopt;
  std::optional<std::string> host = urlPart(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  // libcurl gives an IPv6 host in square brackets; they are taken off so that itemAccount() gets
  // the bare host.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return ServiceBase{text, *host};
}

std::string itemAccount(const std::optional<ServiceBase>& base, std::string_view item) {
  // The host is part of the item's name, so a session saved for one host is not found for another.
  // Host "h" and item "x" give "h.x"; changing this form would lose track of items already stored.
  const std::string host = base && !base->host.empty() ? base->host : "unconfigured";
  return host + "." + std::string(item);
}

std::string endpoint(const ServiceBase& base, std::string_view name,
                     const std::map<std::string, std::string>& query) {
  std::string address = base.text;
  // parseServiceBase() keeps the text as given, with or without its "/". Taking it off avoids a
  // "//" before the path, and one is enough since a longer path was refused there.
  if (!address.empty() && address.back() == '/') address.pop_back();
  address += "/auth/v1/";
  address += name;
  // std::map keeps the names in byte order.
  bool first = true;
  for (const auto& [key, value] : query) {
    // For "token" with grant_type set to pkce the address ends in "token?grant_type=pkce". An
    // empty map adds no "?".
    address += first ? '?' : '&';
    first = false;
    address += escapeQueryPart(key);
    address += '=';
    address += escapeQueryPart(value);
  }
  return address;
}

// Uses the alphabet that needs no escaping in an address and drops the padding: 32 bytes make 44
// base64 characters, one of them "=", so 43 remain.
std::string base64Url(std::string_view bytes) {
  std::string text = base64Encode(bytes);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '+') {
      out.push_back('-');
    } else if (c == '/') {
      out.push_back('_');
    } else if (c != '=') {
      out.push_back(c);
    }
  }
  return out;
}

std::string verifierFrom(std::string_view randomBytes) { return base64Url(randomBytes); }

// Hashes the verifier's text, not the random bytes behind it, because in PKCE the service hashes
// the text it is sent later and compares. The text handed in here must therefore be exactly the
// one stored.
std::string challengeOf(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// None means the address is not taken as a callback, and handle() then returns false. A broken
// escape or a repeated name leads there too, so a caller never gets a half-read callback.
std::optional<Callback> parseCallback(std::string_view url) {
  static constexpr std::string_view kPrefix = "orvanel-corvantis://auth-callback";
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = url.substr(kPrefix.size());
  // Right after the host only the query may follow: a "/" (path), ":" (port), "@" (the
  // host was a user name), "#" or anything else means another address.
  if (!rest.empty() && rest.front() != '?') return std::nullopt;
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  Callback callback;
  int codes = 0;
  int errors = 0;
  int descriptions = 0;
  if (!rest.empty()) rest.remove_prefix(1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (item.empty()) continue;
    // Split before decoding, so an escaped "=" or "&" stays inside its value: "code=a%3Db" gives
    // "a=b". Without "=" the whole item is the name and the value is none, unlike "code=", whose
    // value is empty.
    const std::size_t equals = item.find('=');
    const std::optional<std::string> name = percentDecoded(item.substr(0, equals));
    if (!name) return std::nullopt;
    std::optional<std::string> value;
    if (equals != std::string_view::npos) {
      value = percentDecoded(item.substr(equals + 1));
      if (!value) return std::nullopt;
    }
    // Other names are ignored, though a broken escape in one of them has already refused the
    // address.
    if (*name == "code") {
      ++codes;
      callback.code = value;
    } else if (*name == "error") {
      ++errors;
      callback.error = value;
    } else if (*name == "error_description") {
      ++descriptions;
      callback.description = value;
    }
  }
  // Counted because a second "code" simply overwrites the first above; "code=a&code=b" is refused
  // instead of the last one winning.
  if (codes > 1 || errors > 1 || descriptions > 1) return std::nullopt;
  return callback;
}

std::optional<TokenAnswer> readTokenAnswer(const Json& answer) {
  const Json* access = typedMember(answer, "access_token", false);
  const Json* refresh = typedMember(answer, "refresh_token", false);
  const Json* expires = typedMember(answer, "expires_in", true);
  const Json* user = jsonMember(answer, "user");
  if (!access || !refresh || !expires || !user || !user->is_object()) return std::nullopt;
  const Json* email = typedMember(*user, "email", false);
  if (!email) return std::nullopt;
  TokenAnswer values{access->get<std::string>(), refresh->get<std::string>(), email->get<std::string>(),
                     expires->get<double>()};
  // Written as !(x > 0) so that NaN is refused along with zero and negative times. An empty e-mail
  // passes.
  if (values.accessToken.empty() || values.refreshToken.empty() || !(values.expiresIn > 0)) return std::nullopt;
  return values;
}

std::optional<std::string> configuration(const ConfigurationSource& source, const std::string& key,
                                         const std::string& bundleKey) {
  if (source.value) {
    // An empty string is a value too and is returned; the bundle is asked when source.value is
    // unset or gives none.
    if (std::optional<std::string> value = source.value(key)) return value;
  }
  if (source.bundleString) return source.bundleString(bundleKey);
  return std::nullopt;
}

}  // namespace orvanel::app::account
