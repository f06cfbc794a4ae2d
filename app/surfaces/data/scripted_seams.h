// Scripted stand-ins for the account and the permission checks: the probe and the tests set
// their state and see every call through a sink. Nothing touches the network or the system.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/surfaces/data/settings_payload.h"
#include "app/surfaces/data/surface_account.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

using CallSink = std::function<void(const std::string& target, const std::string& name, const Json& args)>;

// {"state":"unavailable"}, {"state":"signedOut","message":M}, {"state":"signingIn","stage":S}
// or {"state":"signedIn","email":E}, with an optional "cached" state; none for anything else.
std::optional<AccountState> accountStateFromJson(const Json& value);

class ScriptedAccount final : public SurfaceAccount {
 public:
  explicit ScriptedAccount(CallSink sink = {}) : sink_(std::move(sink)) {}
  AccountState state() const override { return state_; }
  AccountState cachedState() const override;
  void signInWithGoogle() override;
  void emailLink(const std::string& email) override;
  void cancelSignIn() override;
  void signOut() override;

  // Sets the state (and, when given, the cached one) and raises onChange.
  void change(AccountState state, std::optional<AccountState> cached = std::nullopt);
  // Sets the state without raising onChange.
  void preset(AccountState state, std::optional<AccountState> cached = std::nullopt) {
    state_ = std::move(state);
    cached_ = std::move(cached);
  }

 private:
  void record(const std::string& name, Json args = Json::array()) const {
    if (sink_) sink_("account", name, args);
  }
  CallSink sink_;
  AccountState state_;
  std::optional<AccountState> cached_;
};

class ScriptedPermissions final : public SurfacePermissions {
 public:
  ScriptedPermissions(MainLoop& loop, Json flags, CallSink sink = {})
      : loop_(loop), flags_(std::move(flags)), sink_(std::move(sink)) {}
  Json flags() override { return flags_; }
  // Records the request; a later loop turn answers with the current flag.
  void request(const std::string& name, std::function<void(bool)> completion) override;
  void openPrivacy(const std::string& pane) override;
  void set(Json flags) { flags_ = std::move(flags); }

 private:
  MainLoop& loop_;
  Json flags_;
  CallSink sink_;
};

}  // namespace orvanel::app::surfaces
