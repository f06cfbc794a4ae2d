// ServiceSurfaceAccount: the app's own account (the one started at launch) as the settings
// and onboarding windows use it, so their sign-in, sign-out and states are the account's.
#pragma once

#include <memory>

#include "app/account/account.h"
#include "app/surfaces/data/surface_account.h"

namespace orvanel::app::surfaces {

class ServiceSurfaceAccount final : public SurfaceAccount {
 public:
  // `account` must outlive every call made through this object. It keeps the account's
  // change callback it finds and calls it before its own `onChange`; after this object is
  // destroyed the account's changes reach only that earlier callback.
  explicit ServiceSurfaceAccount(account::Account& account);
  ~ServiceSurfaceAccount() override;
  ServiceSurfaceAccount(const ServiceSurfaceAccount&) = delete;
  ServiceSurfaceAccount& operator=(const ServiceSurfaceAccount&) = delete;

  AccountState state() const override;
  AccountState cachedState() const override;
  void signInWithGoogle() override { account_.signInWithGoogle(); }
  void emailLink(const std::string& email) override { account_.emailLink(email); }
  void cancelSignIn() override { account_.cancelSignIn(); }
  void signOut() override { account_.signOut(); }

 private:
  account::Account& account_;
  // Reset at destruction, so the account's callback stops calling into this object.
  std::shared_ptr<ServiceSurfaceAccount*> self_;
};

}  // namespace orvanel::app::surfaces
