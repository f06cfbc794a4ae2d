// The port of the account and its sign-in.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>
#include <string>

namespace orvanel::app::ports {

enum class AccountState { kUnavailable, kSignedOut, kSignedIn, kSigningIn };
const char* accountStateName(AccountState state);

class AccountPort {
 public:
  virtual ~AccountPort() = default;
  virtual void start() = 0;
  // Whether the account took the address.
  virtual bool handle(const std::string& url) = 0;
  virtual AccountState state() const = 0;
  std::function<void()> onChange;
  // A sign-in failed because no program could open its page; `message` says so.
  std::function<void(const std::string& message)> onSignInPageUnopened;
};

}  // namespace orvanel::app::ports
