// FakeAccountClient: the scripted transport of tests. It records every request and answers
// only when the test says so, each answer delivered on a later loop turn as the real client
// delivers it.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "app/account/account_client.h"
#include "app/core/loop/main_loop.h"

namespace orvanel::app::account {

class FakeAccountClient final : public AccountClient {
 public:
  // `loop` must outlive the client.
  explicit FakeAccountClient(MainLoop& loop) : loop_(loop) {}

  struct Sent {
    AccountRequest request;
    bool cancelled = false;
    bool answered = false;
    std::function<void(AccountAnswer)> done;
  };

  AccountRequestId send(AccountRequest request, std::function<void(AccountAnswer)> done) override;
  // Only marks the request: the test decides when (and with what) it is answered, so an
  // answer that races with its cancellation can be played.
  void cancel(AccountRequestId id) override;

  // Answers request `index` (in sending order) unless it was answered already.
  void reply(std::size_t index, AccountAnswer answer);
  void reply(std::size_t index, long status, std::string body = {}) {
    reply(index, AccountAnswer{false, status, std::move(body)});
  }
  void replyTransportFailure(std::size_t index) { reply(index, AccountAnswer{true, 0, {}}); }

  const std::vector<Sent>& sent() const { return sent_; }
  // Requests neither answered nor cancelled.
  std::size_t open() const;

 private:
  MainLoop& loop_;
  std::vector<Sent> sent_;
};

}  // namespace orvanel::app::account
