/*
 * Pins the pure value functions behind sign-in: service addresses, keychain-style item names,
 * endpoint URLs, PKCE strings, stored dates, stored JSON, callback URLs, token answers and
 * configured settings. Most tests walk a table of cases, and SCOPED_TRACE names the failing row,
 * since the checks inside a loop share one source line. The tests share no state, so they can run
 * in any order. Refusal is expressed as an empty optional throughout, which the tables keep
 * distinct from a value that is present but empty.
 */
#include "app/account/account_values.h"

#include <gtest/gtest.h>

#include "app/account/default_account.h"
#include "base/json_reader.h"

namespace orvanel::app::account {
namespace {

TEST(AccountValues, AcceptsOnlyPlainHttpsServiceAddresses) {
  struct Case {
    const char* url;
    std::optional<std::string> host;  // none: refused
  };
  const Case cases[] = {
      {"https://h", "h"},
      {"https://h/", "h"},
      {"https://h:8443", "h"},
      {"https://127.0.0.1:5000/", "127.0.0.1"},
      {"https://[::1]:9/", "::1"},
      {"http://127.0.0.1:1", std::nullopt},
      {"https://h/x", std::nullopt},
      {"https://h//", std::nullopt},
      {"https://h?q=1", std::nullopt},
      {"https://h/?", std::nullopt},
      {"https://h#f", std::nullopt},
      {"https://u@h", std::nullopt},
      {"https://u:p@h", std::nullopt},
      {"HTTPS://h", std::nullopt},
      {"https://", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<ServiceBase> base = parseServiceBase(c.url);
    // This has to be an ASSERT: if a URL that should be refused were parsed, the comparison below
    // would dereference an empty c.host.
    ASSERT_EQ(base.has_value(), c.host.has_value());
    if (base) {
      EXPECT_EQ(base->host, *c.host);
    }
  }
}

TEST(AccountValues, ItemNamesCarryTheServiceHost) {
  EXPECT_EQ(itemAccount(parseServiceBase("https://a.example:8443/"), kSessionItem), "a.example.session");
  EXPECT_EQ(itemAccount(parseServiceBase("https://b.example"), kPendingItem), "b.example.pending");
  EXPECT_EQ(itemAccount(std::nullopt, kSessionItem), "unconfigured.session");
  EXPECT_EQ(itemAccount(std::nullopt, kPendingItem), "unconfigured.pending");
}

TEST(AccountValues, EndpointsSortAndEncodeTheirQuery) {
  struct Case {
    const char* base;
    const char* name;
    std::map<std::string, std::string> query;
    const char* expected;
  };
  // The map orders keys by byte value, so "B" precedes "a b" and the expected text is stable
  // however the query was written. Letters, digits and "-_.~" stay as they are; other bytes are
  // percent-encoded one by one, so a space becomes %20 rather than "+", and the two UTF-8 bytes of
  // "é" become %C3%A9. A trailing slash on the base must not double the one before "auth".
  const Case cases[] = {
      {"https://h", "otp", {{"redirect_to", kRedirect}},
       "https://h/auth/v1/otp?redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback"},
      {"https://h:1/", "otp", {{"redirect_to", kRedirect}},
       "https://h:1/auth/v1/otp?redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback"},
      {"https://h", "token", {{"grant_type", "pkce"}}, "https://h/auth/v1/token?grant_type=pkce"},
      {"https://h",
       "authorize",
       {{"redirect_to", kRedirect}, {"provider", "google"}, {"code_challenge_method", "s256"}, {"code_challenge", "a-_~."}},
       "https://h/auth/v1/authorize?code_challenge=a-_~.&code_challenge_method=s256&provider=google"
       "&redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback"},
      {"https://h", "x", {{"B", "2"}, {"a b", "c&d=e+f/é"}},
       "https://h/auth/v1/x?B=2&a%20b=c%26d%3De%2Bf%2F%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(endpoint(*parseServiceBase(c.base), c.name, c.query), c.expected);
  }
}

// These are the octets, verifier and challenge from RFC 7636, Appendix B. The challenge is the
// SHA-256 of the verifier's text, not of the original octets, written in the same unpadded
// URL-safe Base64.
TEST(AccountValues, PkceMatchesThePublishedExample) {
  const unsigned char octets[32] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
  // The array has no terminating zero, so the length must be passed explicitly.
  const std::string verifier = verifierFrom(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(challengeOf(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Bytes whose Base64 holds "+", "/" and padding.
  const std::string edgy(32, '\xfb');
  const std::string text = verifierFrom(edgy);
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters; standard Base64
  // would add one "=" to reach 44.
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Three 0xfb bytes split into the 6-bit values 62, 63, 47 and 59, which map to "-", "_", "v" and
  // "7".
  EXPECT_EQ(text.substr(0, 4), "-_v7");
}

// 978307200 is the Unix time of 2001-01-01 00:00:00 UTC, so it maps to zero. The second value lies
// 61,500 ms later and must keep its half second instead of being cut to 61.
TEST(AccountValues, StoredDatesCountFrom2001) {
  EXPECT_DOUBLE_EQ(storedDate(WallTime(std::chrono::seconds(978307200))), 0.0);
  EXPECT_DOUBLE_EQ(storedDate(WallTime(std::chrono::milliseconds(978307261500))), 61.5);
}

TEST(AccountValues, SessionItemsRoundTripAndDecodeStrictly) {
  const Session session{"at", "rt", 812345678.25, "a@b.c"};
  const std::optional<Session> back = decodeSession(encodeSession(session));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->accessToken, "at");
  EXPECT_EQ(back->refreshToken, "rt");
  EXPECT_DOUBLE_EQ(back->expiresAt, 812345678.25);
  EXPECT_EQ(back->email, "a@b.c");

  struct Case {
    const char* text;
    bool decodes;
  };
  // The four members are required with their exact JSON types, while unknown ones are ignored. A
  // number may be whole or fractional, but true and "1" are not converted. An empty email is
  // accepted, whereas null or a missing one fails the whole decode.
  const Case cases[] = {
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"email":"e"})", true},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5,"email":"","extra":[1]})", true},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":"1","email":"e"})", false},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":true,"email":"e"})", false},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"email":null})", false},
      {R"({"accessToken":"a","refreshToken":"r","expiresAt":1})", false},
      {R"({"accessToken":1,"refreshToken":"r","expiresAt":1,"email":"e"})", false},
      {R"([{"accessToken":"a","refreshToken":"r","expiresAt":1,"email":"e"}])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeSession(c.text).has_value(), c.decodes);
  }
}

TEST(AccountValues, PendingItemsRoundTripAndDecodeStrictly) {
  const std::optional<Pending> back = decodePending(encodePending(Pending{"v", 12.5}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->verifier, "v");
  EXPECT_DOUBLE_EQ(back->created, 12.5);
  // Reading the text with the general JSON parser fixes the stored member names. A round trip
  // alone would still pass if encoder and decoder were renamed together, yet items already stored
  // would stop decoding.
  Result<Json> written = parseJsonDocument(encodePending(Pending{"v", 12.5}));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value(), (Json{{"verifier", "v"}, {"created", 12.5}}));

  EXPECT_TRUE(decodePending(R"({"verifier":"v","created":0,"other":"x"})"));
  EXPECT_FALSE(decodePending(R"({"verifier":"v"})"));
  EXPECT_FALSE(decodePending(R"({"verifier":"v","created":"0"})"));
  EXPECT_FALSE(decodePending(R"({"verifier":7,"created":0})"));
}

TEST(AccountValues, CallbacksAreRecognisedExactly) {
  struct Case {
    const char* url;
    std::optional<Callback> expected;
  };
  // No value means the URL is not an acceptable callback; an empty Callback means it is one that
  // carries nothing. "code" without "=" counts as absent, but "code=" gives an empty string. "%2B"
  // decodes to "+" and a literal "+" stays a plus, so "a%2Bb+c" becomes "a+b+c". Repeating a
  // recognised parameter refuses the URL, while a repeated unknown one such as x does not.
  const Case cases[] = {
      {"orvanel-corvantis://auth-callback?code=abc", Callback{"abc", std::nullopt, std::nullopt}},
      {"orvanel-corvantis://auth-callback", Callback{}},
      {"orvanel-corvantis://auth-callback?", Callback{}},
      {"orvanel-corvantis://auth-callback?code=a%2Bb+c&x=1&x=2", Callback{"a+b+c", std::nullopt, std::nullopt}},
      {"orvanel-corvantis://auth-callback?code", Callback{}},
      {"orvanel-corvantis://auth-callback?code=", Callback{"", std::nullopt, std::nullopt}},
      {"orvanel-corvantis://auth-callback?error=access_denied&error_description=No%20way",
       Callback{std::nullopt, "access_denied", "No way"}},
      {"orvanel-corvantis://auth-callback?code=c&error=e", Callback{"c", "e", std::nullopt}},
      {"orvanel-corvantis://auth-callback?code=a&code=b", std::nullopt},
      {"orvanel-corvantis://auth-callback?error=a&error=b", std::nullopt},
      {"orvanel-corvantis://auth-callback?error_description=a&error_description=b", std::nullopt},
      {"orvanel-corvantis://auth-callback/?code=a", std::nullopt},
      {"orvanel-corvantis://auth-callback/x?code=a", std::nullopt},
      {"orvanel-corvantis://auth-callback:80?code=a", std::nullopt},
      {"orvanel-corvantis://auth-callback@evil?code=a", std::nullopt},
      {"orvanel-corvantis://u@auth-callback?code=a", std::nullopt},
      {"orvanel-corvantis://auth-callback?code=a#f", std::nullopt},
      {"orvanel-corvantis://auth-callbacks?code=a", std::nullopt},
      {"orvanel-corvantis://settings", std::nullopt},
      {"Orvanel-Corvantis://auth-callback?code=a", std::nullopt},
      {"https://auth-callback?code=a", std::nullopt},
      {"orvanel-corvantis://auth-callback?code=%zz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parseCallback(c.url), c.expected);
  }
}

TEST(AccountValues, TokenAnswersNeedEveryValue) {
  const Json good = {{"access_token", "a"},
                     {"refresh_token", "r"},
                     {"expires_in", 3600},
                     {"token_type", "bearer"},
                     {"user", {{"email", "e@x"}, {"id", 1}}}};
  // The extra token_type and id members must not get in the way of reading the answer.
  const std::optional<TokenAnswer> read = readTokenAnswer(good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->accessToken, "a");
  EXPECT_EQ(read->refreshToken, "r");
  EXPECT_EQ(read->email, "e@x");
  EXPECT_DOUBLE_EQ(read->expiresIn, 3600);

  struct Case {
    const char* what;
    const char* pointer;
    Json value;  // null removes the member
    bool valid;
  };
  // Each row changes one member of the good answer, so a refusal can be traced to that change
  // alone. Both tokens must be non-empty and the expiry a number above zero, with 0.5 still
  // accepted; the e-mail may be empty but must be a string inside a user object.
  const Case cases[] = {
      {"empty e-mail", "/user/email", "", true},
      {"fractional expiry", "/expires_in", 0.5, true},
      {"empty access token", "/access_token", "", false},
      {"empty refresh token", "/refresh_token", "", false},
      {"zero expiry", "/expires_in", 0, false},
      {"negative expiry", "/expires_in", -5, false},
      {"text expiry", "/expires_in", "10", false},
      {"no user", "/user", nullptr, false},
      {"user not an object", "/user", "e@x", false},
      {"no e-mail", "/user/email", nullptr, false},
      {"numeric e-mail", "/user/email", 5, false},
      {"no access token", "/access_token", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row keeps one row's change from leaking into the next.
    Json answer = good;
    const Json::json_pointer pointer(c.pointer);
    if (c.value.is_null()) {
      // For "/user/email" the parent is "/user" and the erased key is "email". For "/user" the
      // parent is the empty pointer, which addresses the whole answer.
      answer[pointer.parent_pointer()].erase(pointer.back());
    } else {
      answer[pointer] = c.value;
    }
    EXPECT_EQ(readTokenAnswer(answer).has_value(), c.valid);
  }
  EXPECT_FALSE(readTokenAnswer(Json::array()));
}

// The configuration as the app builds it: the bundle decides the build kind.
Config configWith(const std::string& bundle, Environment environment, InfoPlist plist,
                  std::optional<std::string> dotEnv = std::nullopt) {
  ConfigInputs inputs;
  inputs.bundle = bundle;
  inputs.environment = std::move(environment);
  // This reads inputs.environment because the parameter was moved from on the line above, so the
  // two assignments cannot be swapped.
  inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, "/home/u");
  inputs.pid = 1;
  // Both readers ignore the path they are asked for and return the fixed content, so no real file
  // influences the result. An empty dotEnv stands for there being no such file.
  inputs.readInfoPlist = [plist = std::move(plist)](const std::string&) { return plist; };
  inputs.readDotEnv = [dotEnv = std::move(dotEnv)](const std::string&) { return dotEnv; };
  inputs.storedVoice = [] { return std::nullopt; };
  return Config::build(std::move(inputs));
}

TEST(AccountValues, ConfigurationFallsBackToTheInfoPlistNames) {
  constexpr char kDevelopment[] = "/r/packages/mac/build/OrvanelCorvantis.app";
  constexpr char kRelease[] = "/Applications/OrvanelCorvantis.app";
  struct Case {
    const char* name;
    Config config;
    std::optional<std::string> url;
    std::optional<std::string> key;
  };
  // A development build looks in the environment, then .env, then the plist under the Orvanel
  // names, and an empty variable counts as unset. A release build ignores the environment and
  // reads the plist, first under the variables' names. An empty string under a fallback name is
  // returned as it is, not turned into no value, while a value that is not a string, such as true,
  // gives none.
  const Case cases[] = {
      {"development: environment first",
       configWith(kDevelopment, {{"SUPABASE_URL", "https://env"}, {"SUPABASE_ANON_KEY", "k"}},
                  {{"OrvanelSupabaseURL", std::string("https://plist")}}),
       "https://env", "k"},
      {"development: .env next", configWith(kDevelopment, {}, {}, "SUPABASE_URL=https://dot\nSUPABASE_ANON_KEY=d"),
       "https://dot", "d"},
      {"development: the fallback names",
       configWith(kDevelopment, {{"SUPABASE_URL", ""}},
                  {{"OrvanelSupabaseURL", std::string("https://plist")},
                   {"OrvanelSupabaseAnonKey", std::string("pk")}}),
       "https://plist", "pk"},
      {"development: nothing", configWith(kDevelopment, {}, {}), std::nullopt, std::nullopt},
      {"release: the plist under the variables' names",
       configWith(kRelease, {{"SUPABASE_URL", "https://env"}},
                  {{"SUPABASE_URL", std::string("https://rel")}, {"SUPABASE_ANON_KEY", std::string("rk")},
                   {"OrvanelSupabaseURL", std::string("https://fallback")}}),
       "https://rel", "rk"},
      {"release: an empty fallback string ends the search",
       configWith(kRelease, {}, {{"OrvanelSupabaseURL", std::string("")}, {"OrvanelSupabaseAnonKey", true}}), "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configuredServiceURL(c.config), c.url);
    EXPECT_EQ(configuredServiceKey(c.config), c.key);
  }
}

}  // namespace
}  // namespace orvanel::app::account
