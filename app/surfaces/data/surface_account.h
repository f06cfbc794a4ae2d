// SurfaceAccount: what the settings and onboarding windows use of the app's account: its
// state (and the state known without network), the sign-in steps and sign-out, and a change
// callback. The account module implements it; until then the app gives one that is always
// unavailable, and tests and the probe a scripted one.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"

namespace orvanel::app::surfaces {

struct AccountState {
  enum class Kind { kSignedIn, kSignedOut, kSigningIn, kUnavailable };
  Kind kind = Kind::kUnavailable;
  std::string email;    // signed in
  std::string stage;    // signing in: "waitingGoogle", "emailSent" or "signingIn"
  std::string message;  // the last sign-in step or failure
};

inline constexpr char kSignInCancelled[] = "Sign-in cancelled. Try Google again or use an email link.";

class SurfaceAccount {
 public:
  virtual ~SurfaceAccount() = default;
  virtual AccountState state() const = 0;
  // Without network: unavailable when the account is, else signed in with the stored
  // session's e-mail or signed out.
  virtual AccountState cachedState() const = 0;
  virtual void signInWithGoogle() = 0;
  virtual void emailLink(const std::string& email) = 0;
  virtual void cancelSignIn() = 0;
  virtual void signOut() = 0;
  // Raised after every state change. A window that installs its own keeps the one it found
  // and calls it first.
  std::function<void()> onChange;
};

// The account when no account service is configured.
class UnavailableAccount final : public SurfaceAccount {
 public:
  AccountState state() const override { return {}; }
  AccountState cachedState() const override { return {}; }
  void signInWithGoogle() override {}
  void emailLink(const std::string&) override {}
  void cancelSignIn() override {}
  void signOut() override {}
};

// The account object of the settings payload: signed in with its e-mail, signed out (also
// while signing in), or unavailable.
Json accountJson(const AccountState& state);

}  // namespace orvanel::app::surfaces
