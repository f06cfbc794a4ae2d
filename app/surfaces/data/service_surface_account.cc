// The account's values translated for the pages: its state kind, the stored e-mail, the
// sign-in stage while signing in, and its last sentence.
#include "app/surfaces/data/service_surface_account.h"

#include <functional>
#include <utility>

namespace orvanel::app::surfaces {
namespace {

AccountState::Kind kindOf(account::StateKind kind) {
  switch (kind) {
    case account::StateKind::kSignedIn: return AccountState::Kind::kSignedIn;
    case account::StateKind::kSignedOut: return AccountState::Kind::kSignedOut;
    case account::StateKind::kSigningIn: return AccountState::Kind::kSigningIn;
    case account::StateKind::kUnavailable: return AccountState::Kind::kUnavailable;
  }
  // Reached for a value outside the enumerators, which then reads as unavailable.
  return AccountState::Kind::kUnavailable;
}

// Leaves stage and message empty. state() adds them afterwards, while cachedState() returns the
// result as it is.
AccountState translated(const account::AccountState& state) {
  AccountState result;
  result.kind = kindOf(state.kind);
  if (result.kind == AccountState::Kind::kSignedIn) result.email = state.email;
  return result;
}

}  // namespace

ServiceSurfaceAccount::ServiceSurfaceAccount(account::Account& account)
    : account_(account), self_(std::make_shared<ServiceSurfaceAccount*>(this)) {
  // The earlier callback is moved out before the slot is overwritten, then owned by the new one,
  // so it keeps working after this object is gone.
  std::function<void()> earlier = std::move(account_.onChange);
  std::weak_ptr<ServiceSurfaceAccount*> weak = self_;
  account_.onChange = [earlier = std::move(earlier), weak] {
    if (earlier) earlier();
    // Locking keeps the shared pointer cell alive, not this object. Once the destructor has
    // dropped the cell the lock fails and nothing more is called.
    const auto self = weak.lock();
    if (!self || !*self || !(*self)->onChange) return;
    // Runs a copy, so a handler that replaces onChange or destroys this object does not destroy
    // the function being executed.
    const std::function<void()> handler = (*self)->onChange;
    handler();
  };
}

ServiceSurfaceAccount::~ServiceSurfaceAccount() { self_.reset(); }

AccountState ServiceSurfaceAccount::state() const {
  AccountState result = translated(account_.state());
  if (result.kind == AccountState::Kind::kSigningIn) result.stage = account::stageName(account_.signInStage());
  // The message is passed on in every state, unlike the stage, which is set just while signing in.
  result.message = account_.message();
  return result;
}

AccountState ServiceSurfaceAccount::cachedState() const { return translated(account_.cachedState()); }

}  // namespace orvanel::app::surfaces
