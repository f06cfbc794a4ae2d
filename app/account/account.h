// Account: the user's sign-in with the account service. It knows whether the service is
// configured, holds the session, keeps the session and the verifier of a sign-in under way
// in two secret items, signs in with PKCE (in the browser or by an e-mail link), refreshes
// the session before it expires and tells its watchers whenever anything changes. Every
// failure ends as a sentence in `message()` and a state; no call returns one.
//
// Used on the loop thread only: every call, every callback and every timer runs there;
// the client brings its answers back to the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/account/account_client.h"
#include "app/account/account_values.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "base/json.h"
#include "base/result.h"

namespace orvanel::app::account {

// The two storage functions, given an item's account attribute. `ReadItem` answers the
// item's text, or none when there is no item; `WriteItem` stores the text, or deletes every
// matching item when given none (deleting nothing succeeds). An error is a refusal of the
// store; its text is never shown or logged.
using ReadItem = std::function<Result<std::optional<std::string>>(const std::string& account)>;
using WriteItem = std::function<Status<>(const std::string& account, const std::optional<std::string>& text)>;
// Opens an address in the user's browser; false when it could not be started.
using OpenBrowser = std::function<bool(const std::string& url)>;
// `count` secure random bytes, or none when the generator fails.
using RandomBytes = std::function<std::optional<std::string>(std::size_t count)>;

// The default random source: OpenSSL's RAND_bytes.
std::optional<std::string> secureRandomBytes(std::size_t count);

struct AccountSetup {
  std::optional<std::string> url;  // the service's base address
  std::optional<std::string> key;  // the service's anon key
  AccountClient* client = nullptr;  // outlives the account
  MainLoop* loop = nullptr;         // outlives the account; its clock dates the items
  double signInTimeout = 180;       // longest a browser sign-in may stay open, seconds
  ReadItem read;
  WriteItem write;
  OpenBrowser openBrowser;
  RandomBytes random = secureRandomBytes;
  Trace trace;
};

class Account {
 public:
  // The first state is set silently: unavailable without an accepted address or a key,
  // else signed out.
  explicit Account(AccountSetup setup);
  // Stops both timers and cancels the last request.
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  const AccountState& state() const { return state_; }
  SignInStage signInStage() const { return stage_; }
  const std::string& message() const { return message_; }
  bool configured() const { return base_.has_value() && key_.has_value(); }

  // Raised after every state assignment (after its "account state=" line) and after the
  // steps that change only the message or the stage. Receivers read the values again.
  std::function<void()> onChange;
  // Raised after a Google sign-in failed because no program opened its page (after the
  // failure's onChange); `message()` then says so and offers the e-mail link.
  std::function<void()> onSignInPageUnopened;
  // The window the sign-in was started from. Sign-in runs in the user's own browser, so
  // it only records what the onboarding sets.
  const void* presentationWindow = nullptr;
  const void* presentationAnchor() const { return presentationWindow; }

  // The state as far as it can be told without the network: unavailable, else signed in
  // with the stored session's e-mail (expired or not), else signed out (also when the item
  // cannot be read or decoded). Changes nothing.
  AccountState cachedState() const;

  // Restores the stored session and refreshes it at once.
  void start();
  void signInWithGoogle();
  void emailLink(const std::string& text);
  // Takes an address the app was opened with; true when it is a sign-in callback.
  bool handle(const std::string& url);
  void signOut();
  void cancelSignIn();

 private:
  struct Failure {
    enum class Kind { kHttp, kLocal, kTransport };
    Kind kind = Kind::kLocal;
    long status = 0;
  };
  using Outcome = std::variant<Json, Failure>;

  void setState(AccountState state);
  void notify();
  std::optional<std::string> begin();
  void fail(const std::string& sentence);
  static std::string explain(const Failure& failure);
  void accept(const Outcome& outcome);
  void refresh();
  void request(const std::string& name, const std::map<std::string, std::string>& query, const Json& body,
               std::function<void(const Outcome&)> done);
  void armSignInDeadline(double seconds);
  void scheduleRefresh(double seconds);
  void stopTimer(TaskId& timer);
  void cancelActiveRequest();
  AccountState fallbackState() const;
  double now() const;

  Result<std::optional<std::string>> load(const char* item) const;
  Status<> save(const char* item, const std::string& text) const;
  Status<> clear(const char* item) const;

  std::optional<ServiceBase> base_;
  std::optional<std::string> key_;
  AccountClient& client_;
  MainLoop& loop_;
  double signInTimeout_;
  ReadItem read_;
  WriteItem write_;
  OpenBrowser openBrowser_;
  RandomBytes random_;
  Trace trace_;

  SignInStage stage_ = SignInStage::kSigningIn;
  AccountState state_;
  std::string message_;
  std::optional<Session> session_;
  bool browser_ = false;
  TaskId timer_ = 0;
  TaskId signInDeadline_ = 0;
  AccountRequestId activeRequest_ = 0;
  std::int64_t generation_ = 0;
  bool exchanging_ = false;
  bool refreshing_ = false;
  // Completions and timers hold this weakly: once it is gone, so is the account.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanel::app::account
