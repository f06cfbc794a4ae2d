// CurlAccountClient: the account's HTTPS transport. Requests run one at a time on one
// worker thread with libcurl; each answer is posted back to the loop.
//
// Only https is spoken, peer and host verification stay on, and redirects are never
// followed (a 3xx is an answer like any other). One request may take 20 seconds in all and
// an answer body at most 1 MiB; more is a transport failure. When `trustFile` is given it
// replaces the system's trusted certificates, as SSL_CERT_FILE does for OpenSSL.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/account/account_client.h"
#include "app/core/loop/main_loop.h"

namespace orvanel::app::account {

class CurlAccountClient final : public AccountClient {
 public:
  // `loop` must outlive the client.
  CurlAccountClient(MainLoop& loop, std::optional<std::string> trustFile);
  // Cancels what runs, drops what waits and joins the worker; answers not yet delivered
  // are never delivered.
  ~CurlAccountClient() override;
  CurlAccountClient(const CurlAccountClient&) = delete;
  CurlAccountClient& operator=(const CurlAccountClient&) = delete;

  AccountRequestId send(AccountRequest request, std::function<void(AccountAnswer)> done) override;
  void cancel(AccountRequestId id) override;
  // Requests sent whose answer has not yet been delivered on the loop (cancelled ones
  // included). Read on the loop thread.
  int inFlight() const { return *inFlight_; }

  struct Job;

 private:
  void work();

  MainLoop& loop_;
  std::optional<std::string> trustFile_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::map<AccountRequestId, std::shared_ptr<Job>> live_;
  AccountRequestId nextId_ = 1;
  bool stopping_ = false;
  // Shared with the posted answers, which may outlive the client.
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
  std::thread worker_;
};

}  // namespace orvanel::app::account
