/*
 * Runs an account::Account and the ServiceSurfaceAccount built over it against a fake loop and a
 * scripted client, so no real network or storage is involved. The fixture's make() wires the two
 * and records who hears a change. Requests wait on the loop until a test pumps it and supplies the
 * reply, after which the test compares the account's own state with the one the windows read. A
 * test calls make() before it uses either object.
 */
#include "app/surfaces/data/service_surface_account.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/account/fake_account_client.h"
#include "app/core/loop/fake_main_loop.h"

namespace orvanel::app::surfaces {
namespace {

// The app's account on a fake loop and a scripted service, with in-memory items.
class ServiceAccountTest : public ::testing::Test {
 protected:
  void make(std::optional<std::string> url) {
    account::AccountSetup setup;
    setup.url = std::move(url);
    setup.key = "anon";
    setup.client = &client;
    setup.loop = &loop;
    // An item that was never stored is a successful read with an empty optional, not an error, so
    // a new account starts without a saved session.
    setup.read = [this](const std::string& name) -> Result<std::optional<std::string>> {
      const auto found = items.find(name);
      if (found == items.end()) return std::optional<std::string>();
      return std::optional<std::string>(found->second);
    };
    // A write without text deletes the item, and the next read of that name then finds nothing.
    setup.write = [this](const std::string& name, const std::optional<std::string>& text) -> Status<> {
      if (text) {
        items[name] = *text;
      } else {
        items.erase(name);
      }
      return {};
    };
    setup.openBrowser = [](const std::string&) { return true; };
    // A fixed run of 'r' of the requested length replaces randomness and keeps each run the same.
    setup.random = [](std::size_t count) -> std::optional<std::string> { return std::string(count, 'r'); };
    real = std::make_unique<account::Account>(std::move(setup));
    // The shell's handler, installed before the windows' view of the account.
    real->onChange = [this] { changes.push_back("shell"); };
    pages = std::make_unique<ServiceSurfaceAccount>(*real);
    pages->onChange = [this] { changes.push_back("pages"); };
  }
  // The first pump lets a request still waiting on the loop reach the client; the second lets the
  // account act on the reply before the test reads its state. The reply goes to the newest
  // request, so it must be called once per request, in order. A failed ASSERT here returns from
  // this helper only, and the test body goes on.
  void replyLast(long status, std::string body = {}) {
    loop.runUntilIdle();
    ASSERT_FALSE(client.sent().empty());
    client.reply(client.sent().size() - 1, status, std::move(body));
    loop.runUntilIdle();
  }

  // Declaration order matters: the client is built from the loop, and the view is declared after
  // the account it refers to, so it is destroyed first.
  FakeMainLoop loop;
  account::FakeAccountClient client{loop};
  std::map<std::string, std::string> items;
  std::unique_ptr<account::Account> real;
  std::unique_ptr<ServiceSurfaceAccount> pages;
  std::vector<std::string> changes;
};

TEST_F(ServiceAccountTest, WithoutAServiceAddressTheWindowsSeeItUnavailable) {
  make(std::nullopt);
  EXPECT_EQ(pages->state().kind, AccountState::Kind::kUnavailable);
  EXPECT_EQ(pages->cachedState().kind, AccountState::Kind::kUnavailable);
}

TEST_F(ServiceAccountTest, SignInAndOutFromTheWindowsChangeTheAppsAccount) {
  make(std::string("https://svc.test"));
  EXPECT_EQ(pages->state().kind, AccountState::Kind::kSignedOut);

  // The state turns to signing in at once, before the service has answered; the 200 then moves the
  // stage to "emailSent".
  pages->emailLink("a@b.c");
  EXPECT_EQ(real->state().kind, account::StateKind::kSigningIn);
  replyLast(200);
  AccountState waiting = pages->state();
  EXPECT_EQ(waiting.kind, AccountState::Kind::kSigningIn);
  EXPECT_EQ(waiting.stage, "emailSent");
  EXPECT_EQ(waiting.message, "Check your inbox. Open the link on this computer.");
  // Every change reaches the shell first, then the windows.
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[0], "shell");
  EXPECT_EQ(changes[1], "pages");

  // The link opened from the mail comes back with a code. Handling it sends another request, and
  // the second reply, carrying the tokens and the user's email, completes the sign-in.
  ASSERT_TRUE(real->handle("orvanel-corvantis://auth-callback?code=c1"));
  replyLast(200, Json{{"access_token", "at"},
                      {"refresh_token", "rt"},
                      {"expires_in", 3600},
                      {"token_type", "bearer"},
                      {"user", {{"email", "a@b.c"}}}}
                     .dump());
  const AccountState signedIn = pages->state();
  EXPECT_EQ(signedIn.kind, AccountState::Kind::kSignedIn);
  EXPECT_EQ(signedIn.email, "a@b.c");
  EXPECT_EQ(signedIn.stage, "");
  EXPECT_EQ(pages->cachedState().email, "a@b.c");

  pages->signOut();
  loop.runUntilIdle();
  EXPECT_EQ(real->state().kind, account::StateKind::kSignedOut);
  EXPECT_EQ(pages->state().kind, AccountState::Kind::kSignedOut);
}

TEST_F(ServiceAccountTest, AfterTheWindowsViewIsGoneOnlyTheShellHearsChanges) {
  make(std::string("https://svc.test"));
  // Destroying the view must leave the shell's handler working on an account that lives on.
  pages.reset();
  real->emailLink("a@b.c");
  loop.runUntilIdle();
  ASSERT_FALSE(changes.empty());
  for (const std::string& change : changes) EXPECT_EQ(change, "shell");
}

}  // namespace
}  // namespace orvanel::app::surfaces
