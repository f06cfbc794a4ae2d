/*
 * Answers account and permission calls from values set by hand and reports calls to a sink, so the
 * pages can run with no real service. The account calls first record themselves, then build a
 * fresh state and pass it to change(), which stores it and raises onChange before the call
 * returns. Permission requests differ: their answer is posted to the loop and comes on a later
 * turn. An empty sink is allowed and drops the reports.
 */
#include "app/surfaces/data/scripted_seams.h"

#include "base/json_members.h"

namespace orvanel::app::surfaces {
namespace {

// Fills in the members that belong to the named state and leaves the others empty. A missing or
// wrongly typed "state" gives none, as does an unknown name, while a missing text member becomes
// "".
std::optional<AccountState> plainState(const Json& value) {
  const auto name = jsonString(value, "state");
  if (!name) return std::nullopt;
  AccountState state;
  if (*name == "unavailable") {
    state.kind = AccountState::Kind::kUnavailable;
  } else if (*name == "signedOut") {
    state.kind = AccountState::Kind::kSignedOut;
    state.message = jsonString(value, "message").value_or("");
  } else if (*name == "signingIn") {
    state.kind = AccountState::Kind::kSigningIn;
    state.stage = jsonString(value, "stage").value_or("");
  } else if (*name == "signedIn") {
    state.kind = AccountState::Kind::kSignedIn;
    state.email = jsonString(value, "email").value_or("");
  } else {
    return std::nullopt;
  }
  return state;
}

}  // namespace

std::optional<AccountState> accountStateFromJson(const Json& value) { return plainState(value); }

// Without a cached state set by hand, a signed-in or signing-in account reads as signed out here.
// Unavailable stays unavailable.
AccountState ScriptedAccount::cachedState() const {
  if (cached_) return *cached_;
  AccountState cached;
  cached.kind = state_.kind == AccountState::Kind::kUnavailable ? AccountState::Kind::kUnavailable
                                                                : AccountState::Kind::kSignedOut;
  return cached;
}

void ScriptedAccount::change(AccountState state, std::optional<AccountState> cached) {
  state_ = std::move(state);
  // Leaving out `cached` keeps the earlier cached state, whereas preset() clears it.
  if (cached) cached_ = std::move(cached);
  if (onChange) onChange();
}

void ScriptedAccount::signInWithGoogle() {
  record("signInWithGoogle");
  AccountState next;
  next.kind = AccountState::Kind::kSigningIn;
  next.stage = "waitingGoogle";
  change(next);
}

void ScriptedAccount::emailLink(const std::string& email) {
  record("emailLink", Json::array({email}));
  AccountState next;
  next.kind = AccountState::Kind::kSigningIn;
  next.stage = "emailSent";
  change(next);
}

void ScriptedAccount::cancelSignIn() {
  record("cancelSignIn");
  // The call is recorded even when no sign-in is under way, but then the state stays as it is and
  // onChange is not raised.
  if (state_.kind != AccountState::Kind::kSigningIn) return;
  AccountState next;
  next.kind = AccountState::Kind::kSignedOut;
  next.message = kSignInCancelled;
  change(next);
}

void ScriptedAccount::signOut() {
  record("signOut");
  AccountState next;
  next.kind = AccountState::Kind::kSignedOut;
  change(next);
}

void ScriptedPermissions::request(const std::string& name, std::function<void(bool)> completion) {
  if (sink_) sink_("permissions", "request", Json::array({name}));
  // The posted turn uses `this`, so this object must still exist when the loop runs it.
  loop_.post([this, name, completion = std::move(completion)] {
    const Json* flag = jsonMember(flags_, name);
    // A missing or non-boolean flag counts as not granted.
    completion(flag != nullptr && flag->is_boolean() && flag->get<bool>());
  });
}

void ScriptedPermissions::openPrivacy(const std::string& pane) {
  if (sink_) sink_("privacy", "open", Json::array({pane}));
}

}  // namespace orvanel::app::surfaces
