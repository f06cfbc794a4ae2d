// The scripted transport of tests.
#include "app/account/fake_account_client.h"

namespace orvanel::app::account {

AccountRequestId FakeAccountClient::send(AccountRequest request, std::function<void(AccountAnswer)> done) {
  sent_.push_back(Sent{std::move(request), false, false, std::move(done)});
  // The id is the index plus one: the first request is index 0 with id 1, so id 0 names no
  // request.
  return sent_.size();
}

void FakeAccountClient::cancel(AccountRequestId id) {
  if (id == 0 || id > sent_.size() || sent_[id - 1].answered) return;
  sent_[id - 1].cancelled = true;
}

void FakeAccountClient::reply(std::size_t index, AccountAnswer answer) {
  if (index >= sent_.size() || sent_[index].answered) return;
  sent_[index].answered = true;
  // `done` is copied and posted even for a cancelled request, which lets a test deliver an answer
  // that arrives after its cancellation.
  loop_.post([done = sent_[index].done, answer = std::move(answer)] { done(answer); });
}

std::size_t FakeAccountClient::open() const {
  std::size_t count = 0;
  for (const Sent& sent : sent_) {
    if (!sent.answered) ++count;
  }
  return count;
}

}  // namespace orvanel::app::account
