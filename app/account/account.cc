// The account's flows. Every reset (begin, fail, signOut) raises the generation, and every
// answer or browser result is used only while the generation it started under still holds.
#include "app/account/account.h"

#include <openssl/rand.h>

#include <algorithm>
#include <limits>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::account {
namespace {

constexpr char kReadSavedAccount[] = "Couldn’t read your saved account. Unlock your login keyring and try again.";
constexpr char kSaveSecurely[] = "Couldn’t save sign-in securely. Unlock your login keyring and try again.";
// Sign-in runs in the user's browser: without a program for web links there is none.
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
constexpr char kRemoveSaved[] =
    "Couldn’t remove your saved account. Unlock your login keyring and sign out again.";
constexpr char kTooMany[] = "Too many sign-in attempts. Wait a few minutes, then try again.";
constexpr char kSignInFailed[] = "Sign-in failed. Try a new link, or check that this sign-in provider is enabled.";
constexpr char kUnavailable[] = "Account service is unavailable. Check your connection and try again.";

// Sending the e-mail link and exchanging a code get at most this long.
constexpr double kRequestStepLimit = 25;
// A stored verifier is usable this long after it was made.
constexpr double kVerifierLifetime = 3600;
// Refreshes run this long before the session expires, and a failed one is retried after
// kRefreshRetry.
constexpr double kRefreshLead = 300;
constexpr double kRefreshRetry = 60;
// 32 bytes are 256 random bits, and verifierFrom() turns them into 43 characters, the shortest
// code verifier that PKCE accepts. Fewer bytes would make it too short.
constexpr std::size_t kVerifierBytes = 32;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

std::optional<std::string> secureRandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) return std::nullopt;
  return bytes;
}

// setup.client and setup.loop are dereferenced at once, so both must be set. An empty key counts
// as no key, and an address that parseServiceBase() refuses leaves base_ empty; either makes
// configured() false.
Account::Account(AccountSetup setup)
    : client_(*setup.client),
      loop_(*setup.loop),
      signInTimeout_(setup.signInTimeout),
      read_(std::move(setup.read)),
      write_(std::move(setup.write)),
      openBrowser_(std::move(setup.openBrowser)),
      random_(std::move(setup.random)),
      trace_(std::move(setup.trace)) {
  if (setup.url) base_ = parseServiceBase(*setup.url);
  if (setup.key && !setup.key->empty()) key_ = setup.key;
  state_.kind = configured() ? StateKind::kSignedOut : StateKind::kUnavailable;
}

Account::~Account() {
  // Goes first: a cancelled request still gets its answer later on the loop, and the expired weak
  // pointer is what keeps that lambda from touching a destroyed account.
  alive_.reset();
  stopTimer(timer_);
  stopTimer(signInDeadline_);
  cancelActiveRequest();
}

// ---- State and notification ----

void Account::setState(AccountState state) {
  state_ = std::move(state);
  // While signing in, the trace line carries the stage in place of the state's name, so stage_ has
  // to be set before this runs.
  const char* name = state_.kind == StateKind::kSigningIn ? stageName(stage_) : stateKindName(state_.kind);
  if (trace_) trace_(std::string("account state=") + name);
  notify();
}

void Account::notify() {
  if (!onChange) return;
  // A receiver may install another handler while this one runs.
  const std::function<void()> handler = onChange;
  handler();
}

// session_ survives begin() and fail(), so a signed-in user who starts another sign-in and gives
// up lands back in kSignedIn. A session that expires exactly now counts as expired.
AccountState Account::fallbackState() const {
  if (session_ && session_->expiresAt > now()) return AccountState{StateKind::kSignedIn, session_->email};
  return AccountState{configured() ? StateKind::kSignedOut : StateKind::kUnavailable, {}};
}

double Account::now() const { return storedDate(loop_.clock().wallNow()); }

AccountState Account::cachedState() const {
  if (state_.kind == StateKind::kUnavailable) return state_;
  Result<std::optional<std::string>> text = load(kSessionItem);
  if (!text.ok() || !text.value()) return AccountState{StateKind::kSignedOut, {}};
  const std::optional<Session> session = decodeSession(*text.value());
  if (!session) return AccountState{StateKind::kSignedOut, {}};
  return AccountState{StateKind::kSignedIn, session->email};
}

// ---- Storage ----

Result<std::optional<std::string>> Account::load(const char* item) const {
  if (!read_) return Error{"no store"};
  return read_(itemAccount(base_, item));
}

Status<> Account::save(const char* item, const std::string& text) const {
  if (!write_) return Error{"no store"};
  return write_(itemAccount(base_, item), text);
}

Status<> Account::clear(const char* item) const {
  if (!write_) return Error{"no store"};
  return write_(itemAccount(base_, item), std::nullopt);
}

// ---- Timers and requests ----

void Account::stopTimer(TaskId& timer) {
  if (timer != 0) loop_.cancel(timer);
  timer = 0;
}

void Account::armSignInDeadline(double after) {
  stopTimer(signInDeadline_);
  signInDeadline_ = loop_.runAfter(seconds(after), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // The timer has just fired, so its id is dropped before fail(), whose stopTimer() would
    // otherwise cancel the task that is running.
    signInDeadline_ = 0;
    fail(kTooLong);
  });
}

void Account::scheduleRefresh(double after) {
  stopTimer(timer_);
  timer_ = loop_.runAfter(seconds(after), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    timer_ = 0;
    refresh();
  });
}

void Account::cancelActiveRequest() {
  // The id is not cleared when an answer arrives, so it may name a finished request, which
  // AccountClient::cancel() ignores.
  if (activeRequest_ != 0) client_.cancel(activeRequest_);
  activeRequest_ = 0;
}

void Account::request(const std::string& name, const std::map<std::string, std::string>& query, const Json& body,
                      std::function<void(const Outcome&)> done) {
  if (!base_ || !key_) return;
  // Copied now and compared when the answer comes: if begin(), fail() or signOut() ran in between,
  // the late answer is dropped without a trace line or a call to done.
  const std::int64_t generation = generation_;
  Result<std::string> bodyText = writeJson(body);
  AccountRequest post{endpoint(*base_, name, query), *key_, bodyText.ok() ? bodyText.value() : std::string()};
  // An earlier request is replaced here, not cancelled.
  activeRequest_ = client_.send(
      std::move(post), [this, alive = std::weak_ptr<bool>(alive_), generation, name, done = std::move(done)](
                           AccountAnswer answer) {
        if (alive.expired() || generation != generation_) return;
        const long status = answer.transportFailed ? 0 : answer.status;
        if (trace_) trace_("account request=" + name + " status=" + std::to_string(status));
        if (answer.transportFailed) {
          done(Failure{Failure::Kind::kTransport, 0});
        } else if (answer.status >= 200 && answer.status <= 299) {
          Result<Json> parsed = parseJsonDocument(answer.body);
          // A 2xx body that is not a JSON object becomes an empty one. That is enough for "otp",
          // whose answer is not read, while a token request then fails in readTokenAnswer() and
          // ends as kUnavailable.
          done(parsed.ok() && parsed.value().is_object() ? std::move(parsed).value() : Json::object());
        } else {
          done(Failure{Failure::Kind::kHttp, answer.status});
        }
      });
}

// ---- Resets ----

std::optional<std::string> Account::begin() {
  // From here on the answers to earlier requests are stale and their lambdas do nothing, which is
  // why refreshing_ and exchanging_ are reset by hand below. Left true, they would block later
  // refreshes and callbacks.
  ++generation_;
  browser_ = false;
  cancelActiveRequest();
  stopTimer(signInDeadline_);
  stopTimer(timer_);
  refreshing_ = false;
  exchanging_ = false;
  const std::optional<std::string> bytes = random_ ? random_(kVerifierBytes) : std::nullopt;
  // Returning none leaves state_ as it was, with the timers stopped. The caller must follow with
  // fail(), which settles the state and sets the refresh timer again.
  if (!bytes || bytes->size() != kVerifierBytes) return std::nullopt;
  std::string verifier = verifierFrom(*bytes);
  if (!save(kPendingItem, encodePending(Pending{verifier, now()})).ok()) return std::nullopt;
  message_.clear();
  setState(AccountState{StateKind::kSigningIn, {}});
  // Covers the request step: the default timeout of 180 seconds gives min(180, 25) = 25, while a
  // timeout of 10 gives 10. signInWithGoogle() arms it again for the longer wait in the browser.
  armSignInDeadline(std::min(signInTimeout_, kRequestStepLimit));
  return verifier;
}

void Account::fail(const std::string& sentence) {
  ++generation_;
  // Has to look at the old state, which setState() replaces below. Outside a sign-in, as when a
  // refresh fails, the pending item is left alone.
  if (state_.kind == StateKind::kSigningIn) (void)clear(kPendingItem);
  stopTimer(signInDeadline_);
  browser_ = false;
  cancelActiveRequest();
  exchanging_ = false;
  refreshing_ = false;
  message_ = sentence;
  AccountState next = fallbackState();
  const bool signedIn = next.kind == StateKind::kSignedIn;
  setState(std::move(next));
  // begin() may have stopped the refresh timer, so it is set again here. With 1000 seconds left
  // the refresh comes in 700; with 200 left the difference is -100 and it comes in 1. session_ is
  // tested again because the handler run by setState() may have signed out.
  if (signedIn && session_) scheduleRefresh(std::max(session_->expiresAt - now() - kRefreshLead, 1.0));
}

std::string Account::explain(const Failure& failure) {
  if (failure.kind == Failure::Kind::kHttp) return failure.status == 429 ? kTooMany : kSignInFailed;
  return kUnavailable;
}

// ---- Flows ----

void Account::start() {
  if (state_.kind == StateKind::kUnavailable) return;
  Result<std::optional<std::string>> text = load(kSessionItem);
  std::optional<Session> loaded;
  if (text.ok() && text.value()) {
    loaded = decodeSession(*text.value());
    // An item that cannot be decoded is treated like one that cannot be read, so it ends in a
    // sentence and not in a silent signed-out state.
    if (!loaded) text = Error{"undecodable"};
  }
  if (!text.ok()) {
    fail(kReadSavedAccount);
    return;
  }
  session_ = loaded;
  if (!session_) return;
  // An expired session is not announced as signed in, but refresh() still runs, since its refresh
  // token may yet bring a new one.
  if (session_->expiresAt > now()) setState(AccountState{StateKind::kSignedIn, session_->email});
  refresh();
}

void Account::signInWithGoogle() {
  if (!configured()) return;
  stage_ = SignInStage::kWaitingGoogle;
  const std::optional<std::string> verifier = begin();
  if (!verifier) {
    fail(kSaveSecurely);
    return;
  }
  armSignInDeadline(signInTimeout_);
  const std::string address = endpoint(*base_, "authorize",
                                       {{"code_challenge", challengeOf(*verifier)},
                                        {"code_challenge_method", "s256"},
                                        {"provider", "google"},
                                        {"redirect_to", kRedirect}});
  // The browser returns through the app's address handler, so a sign-in ends by its
  // callback, cancelSignIn() or the deadline.
  browser_ = true;
  if (!openBrowser_ || !openBrowser_(address)) {
    fail(kOpenSignIn);
    if (onSignInPageUnopened) onSignInPageUnopened();
  }
}

void Account::emailLink(const std::string& text) {
  if (!configured()) return;
  const std::string address = trimmed(text);
  // Checked after trimming, so spaces around the address are fine and one inside is not: "a b@c"
  // is refused. It happens before begin(), so a typing error does not end a sign-in already under
  // way.
  if (address.find('@') == std::string::npos || address.find('\n') != std::string::npos ||
      address.find(' ') != std::string::npos) {
    message_ = kEnterEmail;
    notify();
    return;
  }
  stage_ = SignInStage::kSigningIn;
  const std::optional<std::string> verifier = begin();
  if (!verifier) {
    fail(kSaveSecurely);
    return;
  }
  request("otp", {{"redirect_to", kRedirect}},
          Json{{"email", address},
               {"create_user", true},
               {"code_challenge", challengeOf(*verifier)},
               {"code_challenge_method", "s256"}},
          [this](const Outcome& outcome) {
            if (const Failure* failure = std::get_if<Failure>(&outcome)) {
              fail(explain(*failure));
              return;
            }
            // The mail may be read much later, so the deadline is lifted. The state stays
            // kSigningIn and the pending item stays stored; kVerifierLifetime now sets the limit.
            stopTimer(signInDeadline_);
            stage_ = SignInStage::kEmailSent;
            message_ = kCheckInbox;
            notify();
          });
}

bool Account::handle(const std::string& url) {
  const std::optional<Callback> callback = parseCallback(url);
  if (!callback) return false;
  if (trace_) trace_("account callback received");
  if (!configured()) return true;
  if (callback->error) {
    fail(kNotCompleted);
    return true;
  }
  // A missing or empty code is passed over without ending the sign-in, and so is a second callback
  // while the first code is being exchanged.
  if (!callback->code || callback->code->empty() || exchanging_) return true;
  // The verifier comes from the store and not from memory, so a link opened after the app was
  // restarted can still be completed.
  Result<std::optional<std::string>> text = load(kPendingItem);
  std::optional<Pending> pending;
  if (text.ok() && text.value()) {
    pending = decodePending(*text.value());
    if (!pending) text = Error{"undecodable"};
  }
  if (!text.ok()) {
    fail(kReadSignIn);
    return true;
  }
  // A verifier 3599 seconds old passes, one of 3600 does not. A missing item gets the same
  // sentence, as when the sign-in was already completed or cancelled.
  if (!pending || now() - pending->created >= kVerifierLifetime) {
    fail(kExpiredSignIn);
    return true;
  }
  // No deadline need be running here: emailLink() stops its own once the mail is sent, and a
  // restart leaves none.
  armSignInDeadline(std::min(signInTimeout_, kRequestStepLimit));
  exchanging_ = true;
  stage_ = SignInStage::kSigningIn;
  setState(AccountState{StateKind::kSigningIn, {}});
  request("token", {{"grant_type", "pkce"}},
          Json{{"auth_code", *callback->code}, {"code_verifier", pending->verifier}},
          [this](const Outcome& outcome) {
            // accept() does not reset this flag when it succeeds, and left true it would make
            // handle() ignore later codes.
            exchanging_ = false;
            accept(outcome);
          });
  return true;
}

void Account::accept(const Outcome& outcome) {
  if (const Failure* failure = std::get_if<Failure>(&outcome)) {
    fail(explain(*failure));
    return;
  }
  const std::optional<TokenAnswer> answer = readTokenAnswer(std::get<Json>(outcome));
  if (!answer) {
    fail(kUnavailable);
    return;
  }
  Session session{answer->accessToken, answer->refreshToken, now() + answer->expiresIn, answer->email};
  // Shared by the code exchange and the refresh. After a refresh there may be no pending item,
  // which is fine because deleting nothing succeeds.
  if (!save(kSessionItem, encodeSession(session)).ok() || !clear(kPendingItem).ok()) {
    fail(kUnavailable);
    return;
  }
  stopTimer(signInDeadline_);
  session_ = std::move(session);
  message_.clear();
  setState(AccountState{StateKind::kSignedIn, session_->email});
  scheduleRefresh(std::max(answer->expiresIn - kRefreshLead, 1.0));
}

void Account::refresh() {
  if (refreshing_ || !session_) return;
  refreshing_ = true;
  request("token", {{"grant_type", "refresh_token"}}, Json{{"refresh_token", session_->refreshToken}},
          [this](const Outcome& outcome) {
            refreshing_ = false;
            const Failure* failure = std::get_if<Failure>(&outcome);
            if (!failure) {
              accept(outcome);
              return;
            }
            // These statuses are taken as a refusal of the refresh token, so the session is
            // dropped. After other failures it is kept for another try.
            if (failure->kind == Failure::Kind::kHttp &&
                (failure->status == 400 || failure->status == 401 || failure->status == 403)) {
              signOut();
              message_ = kSessionExpired;
              notify();
              return;
            }
            fail(explain(*failure));
            // Comes after fail(), which may have set its own refresh: with 200 seconds left that
            // would be in 1 second, and this replaces it by 60. It also runs when the session has
            // expired and the state is kSignedOut, since session_ is kept and a later refresh can
            // still restore it.
            scheduleRefresh(kRefreshRetry);
          });
}

void Account::signOut() {
  ++generation_;
  browser_ = false;
  cancelActiveRequest();
  stopTimer(signInDeadline_);
  stopTimer(timer_);
  refreshing_ = false;
  exchanging_ = false;
  // Gone before the items are cleared, so that if a clear fails, fallbackState() finds no session
  // and the user is still signed out. Calling signOut() again retries both items.
  session_.reset();
  if (!clear(kSessionItem).ok() || !clear(kPendingItem).ok()) {
    fail(kRemoveSaved);
    return;
  }
  message_.clear();
  setState(AccountState{configured() ? StateKind::kSignedOut : StateKind::kUnavailable, {}});
}

void Account::cancelSignIn() {
  if (state_.kind == StateKind::kSigningIn) fail(kCancelled);
}

}  // namespace orvanel::app::account
