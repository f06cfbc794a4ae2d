#include "app/account/account.h"

#include <gtest/gtest.h>

#include <set>

#include "app/account/fake_account_client.h"
#include "app/core/loop/fake_main_loop.h"
#include "base/json_reader.h"

namespace orvanel::app::account {
namespace {

constexpr char kBase[] = "https://svc.test";
// Written out instead of built with itemAccount, so a change in naming shows up here: host
// "svc.test", a dot, then the item name. Stored items are found by this name, so a new scheme
// would leave existing ones behind.
constexpr char kSessionName[] = "svc.test.session";
constexpr char kPendingName[] = "svc.test.pending";

// The full sentences, with typographic apostrophes, because the tests compare whole strings. A
// wording changed in Account has to be changed here too.
constexpr char kReadSavedAccount[] = "Couldn’t read your saved account. Unlock your login keyring and try again.";
constexpr char kSaveSecurely[] = "Couldn’t save sign-in securely. Unlock your login keyring and try again.";
constexpr char kOpenSignIn[] =
    "Couldn’t open the sign-in page: no program here opens web links. Use an email link instead.";
constexpr char kEnterEmail[] = "Enter your email address.";
constexpr char kCheckInbox[] = "Check your inbox. Open the link on this computer.";
constexpr char kNotCompleted[] = "Sign-in wasn’t completed. Request a new link or try Google again.";
constexpr char kReadSignIn[] = "Couldn’t read sign-in securely. Request a new link on this computer.";
constexpr char kExpiredSignIn[] = "This sign-in has expired. Request a new link on this computer.";
constexpr char kTooLong[] = "Sign-in took too long. Try again or use an email link.";
constexpr char kCancelled[] = "Sign-in cancelled. Try Google again or use an email link.";
constexpr char kSessionExpired[] = "Your session expired. Sign in again.";
constexpr char kRemoveSaved[] = "Couldn’t remove your saved account. Unlock your login keyring and sign out again.";
constexpr char kTooMany[] = "Too many sign-in attempts. Wait a few minutes, then try again.";
constexpr char kSignInFailed[] = "Sign-in failed. Try a new link, or check that this sign-in provider is enabled.";
constexpr char kUnavailable[] = "Account service is unavailable. Check your connection and try again.";

std::string tokenAnswer(const std::string& access, const std::string& refresh, double expiresIn,
                        const std::string& email) {
  // Holds the values readTokenAnswer requires, plus "token_type", which is not among them and must
  // not disturb the reading.
  return Json{{"access_token", access},
              {"refresh_token", refresh},
              {"expires_in", expiresIn},
              {"token_type", "bearer"},
              {"user", {{"email", email}}}}
      .dump();
}

Json bodyOf(const AccountRequest& request) {
  Result<Json> parsed = parseJsonDocument(request.body);
  // A body that is not JSON becomes a null value, so the comparison in the test fails instead of
  // the helper.
  return parsed.ok() ? parsed.value() : Json();
}

// One account on the fake loop, with in-memory items, a scripted client, a recording
// browser, and a log of every trace line and change.
class Bench {
 public:
  explicit Bench(std::optional<std::string> url = std::string(kBase), std::optional<std::string> key = "anon",
                 double signInTimeout = 180) {
    make(std::move(url), std::move(key), signInTimeout);
  }

  void make(std::optional<std::string> url, std::optional<std::string> key, double signInTimeout = 180) {
    // An earlier account is destroyed before its successor is set up, so the two never share the
    // client and loop.
    account.reset();
    AccountSetup setup;
    setup.url = std::move(url);
    setup.key = std::move(key);
    setup.client = &client;
    setup.loop = &loop;
    setup.signInTimeout = signInTimeout;
    setup.read = [this](const std::string& name) -> Result<std::optional<std::string>> {
      ++reads;
      // Refusal goes by item name, so a test can make the verifier unreadable while the session
      // still reads, or the reverse.
      if (refuseRead.count(name)) return Error{"locked"};
      const auto found = items.find(name);
      if (found == items.end()) return std::optional<std::string>();
      return std::optional<std::string>(found->second);
    };
    setup.write = [this](const std::string& name, const std::optional<std::string>& text) -> Status<> {
      ++writes;
      // Storing and removing are refused separately: a test can block a new verifier and still let
      // the old one be cleared.
      if (text ? refuseStore : refuseClear) return Error{"locked"};
      if (text) {
        items[name] = *text;
      } else {
        items.erase(name);
      }
      return {};
    };
    setup.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      return browserStarts;
    };
    setup.random = [this](std::size_t count) -> std::optional<std::string> {
      if (!randomWorks) return std::nullopt;
      // The bytes of one draw are equal and the value rises with each draw: 1 in the first, 2 in
      // the second. Successive verifiers therefore differ, yet are the same in every run.
      return std::string(count, static_cast<char>(++draws));
    };
    setup.trace = [this](std::string_view line) { traces.emplace_back(line); };
    account = std::make_unique<Account>(std::move(setup));
    // Attached after construction, so `changes` records what happens from here on.
    account->onChange = [this] { changes.push_back(describe()); };
  }

  // "state[:email] stage message"
  std::string describe() const {
    const AccountState& state = account->state();
    std::string text = stateKindName(state.kind);
    if (state.kind == StateKind::kSignedIn) text += ":" + state.email;
    // The stage is printed in every state, and an empty message leaves a trailing space. A fresh
    // configured account therefore reads "signedOut signingIn ".
    return text + " " + stageName(account->signInStage()) + " " + account->message();
  }

  // Uses the fake clock and the unit of the stored dates, so it can be compared directly with
  // `expiresAt` and `created`.
  double now() const { return storedDate(loop.clock().wallNow()); }

  void storeSession(double expiresIn, const std::string& email = "old@x", const std::string& refresh = "rt-old") {
    // Put straight into the map, past the write function, so it works while storing is refused and
    // does not count in `writes`. A negative `expiresIn` makes a session that has already expired.
    items[kSessionName] = encodeSession(Session{"at-old", refresh, now() + expiresIn, email});
  }
  void storePending(double age, const std::string& verifier = "stored-verifier") {
    // The age is subtracted from now: an age of 3600 gives a verifier made exactly one hour ago.
    items[kPendingName] = encodePending(Pending{verifier, now() - age});
  }

  // Runs the loop and answers the latest request.
  void replyLast(long status, std::string body = {}) {
    // The first run lets waiting tasks send their requests, so that "latest" is the right one; the
    // second delivers the posted answer. A failed ASSERT here leaves this helper but not the
    // calling test.
    loop.runUntilIdle();
    ASSERT_FALSE(client.sent().empty());
    client.reply(client.sent().size() - 1, status, std::move(body));
    loop.runUntilIdle();
  }
  void replyLastTransportFailure() {
    loop.runUntilIdle();
    ASSERT_FALSE(client.sent().empty());
    client.replyTransportFailure(client.sent().size() - 1);
    loop.runUntilIdle();
  }
  const AccountRequest& last() const { return client.sent().back().request; }
  std::size_t requestCount() const { return client.sent().size(); }

  // Signs in through the e-mail link and the callback, ending signed in as `email`.
  void signIn(const std::string& email = "a@b.c", double expiresIn = 3600) {
    // Sends two requests, the e-mail link and the code exchange, so request counts in tests that
    // use this helper start from 2.
    account->emailLink(email);
    replyLast(200);
    ASSERT_TRUE(account->handle("orvanel-corvantis://auth-callback?code=c1"));
    replyLast(200, tokenAnswer("at-1", "rt-1", expiresIn, email));
    ASSERT_EQ(account->state(), (AccountState{StateKind::kSignedIn, email}));
  }

  void clearLogs() {
    traces.clear();
    changes.clear();
  }

  // The order of the members matters. The client refers to the loop, and the account uses the
  // client, the items and the logs, so the account is declared last and destroyed first.
  FakeMainLoop loop;
  FakeAccountClient client{loop};
  std::map<std::string, std::string> items;
  std::set<std::string> refuseRead;
  bool refuseStore = false;
  bool refuseClear = false;
  int reads = 0;
  int writes = 0;
  std::vector<std::string> opened;
  bool browserStarts = true;
  bool randomWorks = true;
  int draws = 0;
  std::vector<std::string> traces;
  std::vector<std::string> changes;
  std::unique_ptr<Account> account;
};

TEST(Account, FirstStateFollowsTheConfigurationSilently) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> key;
    StateKind expected;
  };
  // An explicit port and a bare "/" are accepted, while http or a longer path is not. An empty key
  // counts the same as no key.
  const Case cases[] = {
      {"https://h", "k", StateKind::kSignedOut},       {"https://h:8443/", "k", StateKind::kSignedOut},
      {"http://h", "k", StateKind::kUnavailable},      {"https://h/x", "k", StateKind::kUnavailable},
      {"https://h", "", StateKind::kUnavailable},      {"https://h", std::nullopt, StateKind::kUnavailable},
      {std::nullopt, "k", StateKind::kUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)") + " / " + c.key.value_or("(none)"));
    Bench bench(c.url, c.key);
    EXPECT_EQ(bench.account->state().kind, c.expected);
    EXPECT_TRUE(bench.traces.empty());
    EXPECT_TRUE(bench.changes.empty());
  }
}

TEST(Account, UnconfiguredAccountSendsNothingButParsesCallbacksAndSignsOut) {
  // An http address is not accepted as a base, so this account has no host and its items are named
  // "unconfigured.…".
  Bench bench(std::string("http://insecure"), "anon");
  bench.items["unconfigured.session"] = encodeSession(Session{"a", "r", bench.now() + 100, "e"});
  bench.items["unconfigured.pending"] = encodePending(Pending{"v", bench.now()});
  // A session that is still valid lies under the account's own name, yet without a base the answer
  // stays unavailable.
  EXPECT_EQ(bench.account->cachedState().kind, StateKind::kUnavailable);
  bench.account->start();
  bench.account->signInWithGoogle();
  bench.account->emailLink("a@b.c");
  bench.account->cancelSignIn();
  // The return value says whether the address is a callback, not whether a sign-in follows: true
  // here although nothing is exchanged, false for another address of the same scheme.
  EXPECT_TRUE(bench.account->handle("orvanel-corvantis://auth-callback?code=x"));
  EXPECT_FALSE(bench.account->handle("orvanel-corvantis://settings"));
  bench.loop.runUntilIdle();
  EXPECT_EQ(bench.requestCount(), 0u);
  EXPECT_TRUE(bench.opened.empty());
  EXPECT_TRUE(bench.changes.empty());
  EXPECT_EQ(bench.traces, std::vector<std::string>{"account callback received"});
  EXPECT_EQ(bench.account->message(), "");

  bench.account->signOut();
  // Signing out clears both items even without a service, and the state stays unavailable instead
  // of becoming signedOut.
  EXPECT_TRUE(bench.items.empty());
  EXPECT_EQ(bench.changes, std::vector<std::string>{"unavailable signingIn "});
  EXPECT_EQ(bench.traces.back(), "account state=unavailable");
}

TEST(Account, CachedStateReadsOnlyTheStoredSession) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> arrange;
    AccountState expected;
  };
  // An expired session still gives its address, because the cached state does not look at the
  // expiry. The undecodable row is valid JSON but lacks the tokens and the date. The other host's
  // session expires far in the future, so its name alone keeps it out.
  const Case cases[] = {
      {"nothing stored", [](Bench&) {}, {StateKind::kSignedOut, {}}},
      {"an expired session", [](Bench& b) { b.storeSession(-10, "e@x"); }, {StateKind::kSignedIn, "e@x"}},
      {"a valid session", [](Bench& b) { b.storeSession(100, "v@x"); }, {StateKind::kSignedIn, "v@x"}},
      {"undecodable", [](Bench& b) { b.items[kSessionName] = "{\"email\":\"e\"}"; }, {StateKind::kSignedOut, {}}},
      {"refused", [](Bench& b) { b.refuseRead.insert(kSessionName); }, {StateKind::kSignedOut, {}}},
      {"another host's session", [](Bench& b) { b.items["other.test.session"] = encodeSession({"a", "r", 1e12, "o"}); },
       {StateKind::kSignedOut, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    c.arrange(bench);
    EXPECT_EQ(bench.account->cachedState(), c.expected);
    // Asking for the cached state leaves the account's own state as it was, without a change or a
    // trace line.
    EXPECT_EQ(bench.account->state().kind, StateKind::kSignedOut);
    EXPECT_TRUE(bench.changes.empty());
    EXPECT_TRUE(bench.traces.empty());
  }
}

TEST(Account, EmailLinkRequestsTheLinkWithAStoredVerifier) {
  Bench bench;
  // The surrounding blank and line break are trimmed; the body checked below holds the bare
  // address.
  bench.account->emailLink(" a@b.c \n");
  // Both the change and the request are there before the loop has run, so emailLink does its work
  // within the call.
  EXPECT_EQ(bench.changes, std::vector<std::string>{"signingIn signingIn "});
  ASSERT_EQ(bench.requestCount(), 1u);
  const AccountRequest& sent = bench.last();
  EXPECT_EQ(sent.url, "https://svc.test/auth/v1/otp?redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback");
  EXPECT_EQ(sent.apiKey, "anon");
  const Json body = bodyOf(sent);
  ASSERT_TRUE(body.is_object());
  // Exactly four members, so an extra one, such as the verifier itself, would fail the test.
  EXPECT_EQ(body.size(), 4u);
  EXPECT_EQ(body["email"], "a@b.c");
  EXPECT_EQ(body["create_user"], true);
  EXPECT_EQ(body["code_challenge_method"], "s256");
  const std::optional<Pending> pending = decodePending(bench.items[kPendingName]);
  ASSERT_TRUE(pending);
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters once the padding is
  // dropped.
  EXPECT_EQ(pending->verifier.size(), 43u);
  // The service gets the hash while the verifier stays in the stored item, to be sent later with
  // the code.
  EXPECT_EQ(body["code_challenge"], challengeOf(pending->verifier));
  EXPECT_NEAR(pending->created, bench.now(), 0.001);

  bench.replyLast(200);  // an empty body counts as sent
  EXPECT_EQ(bench.changes.back(), std::string("signingIn emailSent ") + kCheckInbox);
  // Reaching emailSent is notified as a change but adds no state line to the trace.
  EXPECT_EQ(bench.traces, (std::vector<std::string>{"account state=signingIn", "account request=otp status=200"}));
  // No deadline runs while the app waits for the link.
  bench.loop.advance(seconds(4000));
  EXPECT_EQ(bench.describe(), std::string("signingIn emailSent ") + kCheckInbox);
}

TEST(Account, UnacceptableEmailTextOnlySetsTheMessage) {
  // A blank inside, no "@", nothing at all, a line break inside, and blanks that trim to nothing.
  for (const char* text : {"a b@c", "abc", "", "a@b\nc", "   "}) {
    SCOPED_TRACE(text);
    Bench bench;
    // A Google sign-in is already running, so the test also shows that a bad address leaves it
    // waiting and changes nothing but the message.
    bench.account->signInWithGoogle();
    bench.clearLogs();
    // Starting the Google sign-in has already written its verifier, so the count is compared with
    // this value and not with zero.
    const std::size_t written = bench.writes;
    bench.account->emailLink(text);
    EXPECT_EQ(bench.changes, std::vector<std::string>{std::string("signingIn waitingGoogle ") + kEnterEmail});
    EXPECT_TRUE(bench.traces.empty());
    EXPECT_EQ(bench.writes, static_cast<int>(written));
    EXPECT_EQ(bench.requestCount(), 0u);
  }
}

TEST(Account, CallbackExchangesTheCodeAndKeepsTheSession) {
  Bench bench;
  // 3599 seconds is one second inside the hour a verifier is good for; the failure table below has
  // the 3600 case.
  bench.storePending(3599, "the-verifier");
  // The extra "state" parameter must be tolerated and is not sent on with the code.
  EXPECT_TRUE(bench.account->handle("orvanel-corvantis://auth-callback?code=the-code&state=ignored"));
  EXPECT_EQ(bench.changes, std::vector<std::string>{"signingIn signingIn "});
  ASSERT_EQ(bench.requestCount(), 1u);
  EXPECT_EQ(bench.last().url, "https://svc.test/auth/v1/token?grant_type=pkce");
  EXPECT_EQ(bodyOf(bench.last()), (Json{{"auth_code", "the-code"}, {"code_verifier", "the-verifier"}}));
  // A second callback while the first code is being exchanged is taken and ignored.
  EXPECT_TRUE(bench.account->handle("orvanel-corvantis://auth-callback?code=other"));
  EXPECT_EQ(bench.requestCount(), 1u);

  bench.replyLast(200, tokenAnswer("at-9", "rt-9", 3600, "a@b.c"));
  // The stage keeps its last value after the sign-in is complete, hence "signingIn" next to
  // signedIn.
  EXPECT_EQ(bench.changes.back(), "signedIn:a@b.c signingIn ");
  // The verifier serves one exchange and is gone afterwards, while the session is stored under its
  // own name.
  EXPECT_EQ(bench.items.count(kPendingName), 0u);
  const std::optional<Session> stored = decodeSession(bench.items[kSessionName]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessToken, "at-9");
  EXPECT_EQ(stored->refreshToken, "rt-9");
  EXPECT_EQ(stored->email, "a@b.c");
  EXPECT_NEAR(stored->expiresAt, bench.now() + 3600, 0.001);
  // The second callback leaves a trace line although it was ignored, because the line is written
  // on arrival.
  EXPECT_EQ(bench.traces, (std::vector<std::string>{"account callback received", "account state=signingIn",
                                                    "account callback received", "account request=token status=200",
                                                    "account state=signedIn"}));
  // The deadline of the exchange was stopped; the refresh comes 300 s before expiry.
  bench.loop.advance(seconds(3299));
  // 3600 - 300 = 3300 seconds, so nothing is sent at 3299 and the refresh goes out one second
  // later.
  EXPECT_EQ(bench.requestCount(), 1u);
  bench.loop.advance(seconds(1));
  ASSERT_EQ(bench.requestCount(), 2u);
  EXPECT_EQ(bench.last().url, "https://svc.test/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(bodyOf(bench.last()), (Json{{"refresh_token", "rt-9"}}));
}

TEST(Account, GoogleSignInOpensTheAuthorizeAddressUntilItsDeadline) {
  Bench bench;
  bench.account->signInWithGoogle();
  EXPECT_EQ(bench.changes, std::vector<std::string>{"signingIn waitingGoogle "});
  EXPECT_EQ(bench.traces, std::vector<std::string>{"account state=waitingGoogle"});
  ASSERT_EQ(bench.opened.size(), 1u);
  const std::optional<Pending> pending = decodePending(bench.items[kPendingName]);
  ASSERT_TRUE(pending);
  // The parameters appear sorted by name, as endpoint() writes them, and the redirect address is
  // percent-encoded down to its ":" and "/".
  EXPECT_EQ(bench.opened[0], "https://svc.test/auth/v1/authorize?code_challenge=" + challengeOf(pending->verifier) +
                                 "&code_challenge_method=s256&provider=google"
                                 "&redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback");
  EXPECT_EQ(bench.requestCount(), 0u);
  // The bench's default time limit is 180 seconds: still waiting at 179.9, given up at 180.
  bench.loop.advance(seconds(179.9));
  EXPECT_EQ(bench.account->state().kind, StateKind::kSigningIn);
  bench.loop.advance(seconds(0.1));
  EXPECT_EQ(bench.describe(), std::string("signedOut waitingGoogle ") + kTooLong);
  // With the verifier removed, a callback that comes after the deadline has nothing to be
  // exchanged with.
  EXPECT_EQ(bench.items.count(kPendingName), 0u);
}

TEST(Account, RequestStepsHaveTheShorterDeadline) {
  struct Case {
    double signInTimeout;
    double deadline;
  };
  // The limit is the smaller of 25 seconds and the sign-in timeout: 25 for a timeout of 180, and
  // 10 for a timeout of 10.
  for (const Case c : {Case{180, 25}, Case{10, 10}}) {
    SCOPED_TRACE(c.signInTimeout);
    Bench bench(std::string(kBase), "anon", c.signInTimeout);
    bench.account->emailLink("a@b.c");
    bench.loop.advance(seconds(c.deadline - 0.1));
    EXPECT_EQ(bench.account->state().kind, StateKind::kSigningIn);
    bench.loop.advance(seconds(0.1));
    EXPECT_EQ(bench.describe(), std::string("signedOut signingIn ") + kTooLong);
    // The cancelled request's answer is dropped without a trace line.
    bench.loop.runUntilIdle();
    EXPECT_TRUE(bench.client.sent()[0].cancelled);
    EXPECT_EQ(bench.traces, (std::vector<std::string>{"account state=signingIn", "account state=signedOut"}));

    // The same limit holds for the code exchange, started here from a fresh verifier on the same
    // account.
    bench.storePending(0);
    bench.account->handle("orvanel-corvantis://auth-callback?code=c");
    bench.loop.advance(seconds(c.deadline));
    EXPECT_EQ(bench.describe(), std::string("signedOut signingIn ") + kTooLong);
  }
}

// Each row starts from a fresh account, runs its steps and checks the state, stage and
// message, whether a verifier is still stored, and how many requests went out.
TEST(Account, FailuresEndWithTheirSentenceAndFallBack) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> steps;
    std::string expected;  // Bench::describe()
    // A verifier planted by storePending is kept in the rows that send no request and is gone once
    // an exchange went out. The verifier of a sign-in begun by the account itself is removed when
    // that sign-in fails.
    bool pendingKept;
    std::size_t requests;
  };
  const std::string code = "orvanel-corvantis://auth-callback?code=c";
  // Three groups of answers share a sentence. A lost request or an unusable token answer reads as
  // an unavailable service; 429 has its own sentence; other refusals, a redirect and status 0 read
  // as a failed sign-in. When a new verifier cannot be stored, the one from the running sign-in is
  // cleared as well.
  const Case cases[] = {
      {"start with an unreadable session", [](Bench& b) { b.refuseRead.insert(kSessionName); b.account->start(); },
       std::string("signedOut signingIn ") + kReadSavedAccount, false, 0},
      {"start with an undecodable session",
       [](Bench& b) { b.items[kSessionName] = "[]"; b.account->start(); },
       std::string("signedOut signingIn ") + kReadSavedAccount, false, 0},
      {"verifier cannot be stored", [](Bench& b) { b.refuseStore = true; b.account->signInWithGoogle(); },
       std::string("signedOut waitingGoogle ") + kSaveSecurely, false, 0},
      {"no random bytes", [](Bench& b) { b.randomWorks = false; b.account->emailLink("a@b.c"); },
       std::string("signedOut signingIn ") + kSaveSecurely, false, 0},
      {"a new verifier cannot be stored while signing in",
       [](Bench& b) { b.account->signInWithGoogle(); b.refuseStore = true; b.account->emailLink("a@b.c"); },
       std::string("signedOut signingIn ") + kSaveSecurely, false, 0},
      {"the browser does not start", [](Bench& b) { b.browserStarts = false; b.account->signInWithGoogle(); },
       std::string("signedOut waitingGoogle ") + kOpenSignIn, false, 0},
      {"callback with an error",
       [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(200);
                           // The link had been sent, so the stage stays emailSent while the state
                           // falls back to signedOut.
                           b.account->handle("orvanel-corvantis://auth-callback?error=access_denied"); },
       std::string("signedOut emailSent ") + kNotCompleted, false, 1},
      {"callback with a code and an error",
       [&code](Bench& b) { b.storePending(1); b.account->handle(code + "&error=x"); },
       std::string("signedOut signingIn ") + kNotCompleted, true, 0},
      {"callback without a verifier", [&code](Bench& b) { b.account->handle(code); },
       std::string("signedOut signingIn ") + kExpiredSignIn, false, 0},
      {"callback with an hour-old verifier", [&code](Bench& b) { b.storePending(3600); b.account->handle(code); },
       std::string("signedOut signingIn ") + kExpiredSignIn, true, 0},
      {"callback with an unreadable verifier",
       [&code](Bench& b) { b.refuseRead.insert(kPendingName); b.storePending(1); b.account->handle(code); },
       std::string("signedOut signingIn ") + kReadSignIn, true, 0},
      {"callback with an empty code", [](Bench& b) { b.storePending(1); b.account->handle("orvanel-corvantis://auth-callback?code="); },
       "signedOut signingIn ", true, 0},
      {"otp refused with 429", [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(429, "{}"); },
       std::string("signedOut signingIn ") + kTooMany, false, 1},
      {"otp refused with 500", [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(500); },
       std::string("signedOut signingIn ") + kSignInFailed, false, 1},
      {"otp redirected", [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(302); },
       std::string("signedOut signingIn ") + kSignInFailed, false, 1},
      {"otp not an HTTP answer", [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(0); },
       std::string("signedOut signingIn ") + kSignInFailed, false, 1},
      {"otp lost", [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLastTransportFailure(); },
       std::string("signedOut signingIn ") + kUnavailable, false, 1},
      {"exchange answered without a user",
       [&code](Bench& b) { b.storePending(1); b.account->handle(code);
                           // The status is 200 but "user" is missing, so readTokenAnswer gives
                           // nothing and the exchange counts as failed.
                           b.replyLast(200, R"({"access_token":"a","refresh_token":"r","expires_in":5})"); },
       std::string("signedOut signingIn ") + kUnavailable, false, 1},
      {"exchange refused", [&code](Bench& b) { b.storePending(1); b.account->handle(code); b.replyLast(400, "{}"); },
       std::string("signedOut signingIn ") + kSignInFailed, false, 1},
      {"session cannot be stored",
       [&code](Bench& b) { b.storePending(1); b.account->handle(code); b.refuseStore = true;
                           // Storing is refused only after the exchange was sent, so it is the
                           // session that cannot be saved. The message is then the one for an
                           // unavailable service, not the one about saving securely.
                           b.replyLast(200, tokenAnswer("a", "r", 60, "e@x")); },
       std::string("signedOut signingIn ") + kUnavailable, false, 1},
      {"cancel while waiting for the link",
       [](Bench& b) { b.account->emailLink("a@b.c"); b.replyLast(200); b.account->cancelSignIn(); },
       std::string("signedOut emailSent ") + kCancelled, false, 1},
      {"cancel while signed out", [](Bench& b) { b.storePending(1); b.account->cancelSignIn(); }, "signedOut signingIn ",
       true, 0},
      {"sign-out refused", [](Bench& b) { b.signIn(); b.refuseClear = true; b.account->signOut(); },
       std::string("signedOut signingIn ") + kRemoveSaved, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    // Told apart from every other failure: no program opened the sign-in page.
    std::vector<std::string> unopened;
    // Records describe() at the moment of the call, so the check below also requires the state and
    // message to be set before the hook runs.
    bench.account->onSignInPageUnopened = [&] { unopened.push_back(bench.describe()); };
    c.steps(bench);
    bench.loop.runUntilIdle();
    EXPECT_EQ(bench.describe(), c.expected);
    EXPECT_EQ(bench.items.count(kPendingName) == 1, c.pendingKept);
    EXPECT_EQ(bench.requestCount(), c.requests);
    // The hook must run exactly once in the row where the browser does not start, and not at all
    // in the others.
    EXPECT_EQ(unopened, c.expected.find(kOpenSignIn) != std::string::npos ? std::vector<std::string>{c.expected}
                                                                            : std::vector<std::string>{});
  }
}

TEST(Account, FailureDuringASecondSignInReturnsToTheHeldSession) {
  Bench bench;
  bench.signIn("first@x", 3600);
  bench.loop.advance(seconds(1000));
  bench.account->signInWithGoogle();
  bench.account->cancelSignIn();
  // The fall-back goes to the session still held, not to signedOut; cancelling clears the new
  // verifier and leaves the stored session alone.
  EXPECT_EQ(bench.describe(), std::string("signedIn:first@x waitingGoogle ") + kCancelled);
  EXPECT_EQ(bench.items.count(kPendingName), 0u);
  EXPECT_EQ(bench.items.count(kSessionName), 1u);
  // begin() stopped the refresh timer; the fall-back arms it for 300 s before expiry.
  const std::size_t sent = bench.requestCount();
  // Of the 3600 seconds 1000 have passed, so 2600 are left and the refresh is due after 2300.
  bench.loop.advance(seconds(2299));
  EXPECT_EQ(bench.requestCount(), sent);
  bench.loop.advance(seconds(1));
  EXPECT_EQ(bench.requestCount(), sent + 1);
  // Cancelling while signed in does nothing at all.
  bench.clearLogs();
  bench.account->cancelSignIn();
  EXPECT_TRUE(bench.changes.empty());
  EXPECT_TRUE(bench.traces.empty());
}

TEST(Account, StartRestoresTheSessionAndRefreshesAtOnce) {
  struct Case {
    const char* name;
    double expiresIn;
    std::vector<std::string> changesBeforeAnswer;
  };
  // A session that is still valid is shown at once, before the service has answered. An expired
  // one is not announced until its refresh succeeds, though the request goes out just as early.
  const Case cases[] = {
      {"valid", 600, {"signedIn:old@x signingIn "}},
      {"expired", -5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    bench.storeSession(c.expiresIn, "old@x", "rt-stored");
    bench.account->start();
    EXPECT_EQ(bench.changes, c.changesBeforeAnswer);
    ASSERT_EQ(bench.requestCount(), 1u);
    EXPECT_EQ(bench.last().url, "https://svc.test/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(bodyOf(bench.last()), (Json{{"refresh_token", "rt-stored"}}));
    bench.replyLast(200, tokenAnswer("at-new", "rt-new", 3600, "old@x"));
    EXPECT_EQ(bench.changes.back(), "signedIn:old@x signingIn ");
    // The service may hand out a new refresh token with each answer, so the new one has to replace
    // the stored one.
    EXPECT_EQ(decodeSession(bench.items[kSessionName])->refreshToken, "rt-new");
  }
  Bench none;
  none.account->start();
  EXPECT_EQ(none.requestCount(), 0u);
  EXPECT_TRUE(none.changes.empty());
}

TEST(Account, RefusedRefreshSignsOutAndOtherFailuresRetryAfterAMinute) {
  struct Case {
    long status;  // -1: transport failure
    double expiresIn;
    std::string expected;
    bool signedOut;
  };
  // 400, 401 and 403 mean the refresh token was refused and end the session. Anything else, 402
  // included, keeps the stored session for another try. In the last row the session has already
  // expired, so the state is signedOut while the item is still kept.
  const Case cases[] = {
      {400, 600, std::string("signedOut signingIn ") + kSessionExpired, true},
      {401, 600, std::string("signedOut signingIn ") + kSessionExpired, true},
      {403, -5, std::string("signedOut signingIn ") + kSessionExpired, true},
      {402, 600, std::string("signedIn:old@x signingIn ") + kSignInFailed, false},
      {429, 600, std::string("signedIn:old@x signingIn ") + kTooMany, false},
      {500, 600, std::string("signedIn:old@x signingIn ") + kSignInFailed, false},
      {-1, 600, std::string("signedIn:old@x signingIn ") + kUnavailable, false},
      {429, -5, std::string("signedOut signingIn ") + kTooMany, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " expiring in " + std::to_string(c.expiresIn));
    Bench bench;
    bench.storeSession(c.expiresIn);
    // Planted so that the check for empty items also shows the sign-out clearing a leftover
    // verifier.
    bench.storePending(1);
    bench.account->start();
    bench.clearLogs();
    if (c.status < 0) {
      bench.replyLastTransportFailure();
    } else {
      bench.replyLast(c.status, "{}");
    }
    EXPECT_EQ(bench.describe(), c.expected);
    if (c.signedOut) {
      EXPECT_TRUE(bench.items.empty());
      // The sign-out's own notification, then one more for the new message.
      EXPECT_EQ(bench.changes, (std::vector<std::string>{"signedOut signingIn ", c.expected}));
      // Two hours without a request show that no refresh or retry timer was left running.
      bench.loop.advance(seconds(7200));
      EXPECT_EQ(bench.requestCount(), 1u);
    } else {
      EXPECT_EQ(bench.items.count(kSessionName), 1u);
      // The regular refresh of a 600-second session would be due after 300 seconds, so a request
      // at 60 can only be the retry.
      bench.loop.advance(seconds(59.9));
      EXPECT_EQ(bench.requestCount(), 1u);
      bench.loop.advance(seconds(0.1));
      EXPECT_EQ(bench.requestCount(), 2u);
    }
  }
}

TEST(Account, RefreshIsScheduledBeforeExpiry) {
  struct Case {
    double expiresIn;
    double refreshAfter;
  };
  // The delay is the lifetime less 300 seconds, but at least 1: 3600 gives 3300, 301 gives 1, and
  // 120 would give -180 and so becomes 1. The lower bound keeps short-lived tokens from causing a
  // refresh without any pause.
  for (const Case c : {Case{120, 1}, Case{301, 1}, Case{3600, 3300}, Case{0.5, 1}}) {
    SCOPED_TRACE(c.expiresIn);
    Bench bench;
    bench.signIn("a@b.c", c.expiresIn);
    const std::size_t sent = bench.requestCount();
    bench.loop.advance(seconds(c.refreshAfter - 0.01));
    EXPECT_EQ(bench.requestCount(), sent);
    bench.loop.advance(seconds(0.01));
    EXPECT_EQ(bench.requestCount(), sent + 1);
    // A refresh in flight is not sent twice, even when the timer fires again.
    bench.account->start();
    EXPECT_EQ(bench.requestCount(), sent + 1);
  }
}

TEST(Account, BadTokenAnswersKeepTheEarlierSession) {
  // An empty token, a lifetime of 0, a missing user, text that is not JSON and an empty body, each
  // sent with status 200: success is judged by the content as well.
  for (const char* body : {R"({"access_token":"","refresh_token":"r","expires_in":10,"user":{"email":"e"}})",
                           R"({"access_token":"a","refresh_token":"r","expires_in":0,"user":{"email":"e"}})",
                           R"({"access_token":"a","refresh_token":"r","expires_in":10})", "not json", ""}) {
    SCOPED_TRACE(body);
    Bench bench;
    bench.storeSession(600);
    // The stored text is compared as a whole, so even rewriting the same session with another date
    // would be noticed.
    const std::string before = bench.items[kSessionName];
    bench.account->start();
    bench.replyLast(200, body);
    EXPECT_EQ(bench.describe(), std::string("signedIn:old@x signingIn ") + kUnavailable);
    EXPECT_EQ(bench.items[kSessionName], before);
  }
}

TEST(Account, AnswersOfAResetFlowAreDropped) {
  // A refresh answered after sign-out.
  Bench bench;
  bench.storeSession(600);
  bench.account->start();
  bench.account->signOut();
  bench.clearLogs();
  // The fake delivers an answer whether or not its request was cancelled, which plays an answer
  // that was already on its way when the user signed out.
  bench.client.reply(0, 200, tokenAnswer("a", "r", 60, "late@x"));
  bench.loop.runUntilIdle();
  EXPECT_TRUE(bench.traces.empty());
  EXPECT_TRUE(bench.changes.empty());
  // Had the late answer been accepted, its session would be stored here and the user signed in
  // again.
  EXPECT_TRUE(bench.items.empty());

  // An e-mail request answered after a new sign-in started.
  Bench second;
  second.account->emailLink("a@b.c");
  second.account->signInWithGoogle();
  second.clearLogs();
  second.client.reply(0, 200);
  second.loop.runUntilIdle();
  EXPECT_TRUE(second.traces.empty());
  // A success taken from the old request would have moved the stage to emailSent.
  EXPECT_EQ(second.describe(), "signingIn waitingGoogle ");
}

TEST(Account, EveryStateAssignmentIsTracedAndNotified) {
  Bench bench;
  bench.account->signOut();
  // The second call changes nothing in the state and is still traced and notified, so listeners
  // must cope with repeated values.
  bench.account->signOut();
  EXPECT_EQ(bench.traces, (std::vector<std::string>{"account state=signedOut", "account state=signedOut"}));
  EXPECT_EQ(bench.changes, (std::vector<std::string>{"signedOut signingIn ", "signedOut signingIn "}));
}

TEST(Account, TheLogNeverHoldsSecretsOrTheAddress) {
  Bench bench;
  bench.signIn("person@example.test");
  // 3600 - 300 = 3300 seconds brings the refresh, so the lines written for it are searched too.
  bench.loop.advance(seconds(3300));
  bench.replyLast(200, tokenAnswer("at-2", "rt-2", 3600, "person@example.test"));
  bench.account->signOut();
  for (const std::string& line : bench.traces) {
    SCOPED_TRACE(line);
    // Parts of the e-mail address, the prefixes of the tokens, and the code used by signIn().
    for (const char* secret : {"person", "at-", "rt-", "c1", "example"}) EXPECT_EQ(line.find(secret), std::string::npos);
  }
  // With no trace lines the loop above would pass without checking anything.
  EXPECT_FALSE(bench.traces.empty());
}

TEST(Account, DestroyingTheAccountCancelsItsRequestAndTimers) {
  Bench bench;
  bench.account->emailLink("a@b.c");
  bench.account.reset();
  EXPECT_TRUE(bench.client.sent()[0].cancelled);
  // The deadline started by emailLink must be gone, since a timer left on the loop would fire for
  // an account that no longer exists.
  EXPECT_EQ(bench.loop.timerCount(), 0u);
  bench.loop.runUntilIdle();  // the cancelled answer finds no account
  // The one change is the signingIn from emailLink; destroying the account notifies nobody.
  EXPECT_TRUE(bench.changes.size() == 1);
}

}  // namespace
}  // namespace orvanel::app::account
