// The self-test's local test page: a start page with a "Continue" link, an error page on the
// way with a "Try again" link, and a result page whose code is "AMBER". Served on 127.0.0.1
// on a free port from a thread of its own, so a blocking request from the loop thread is
// answered while the loop waits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "base/unique_fd.h"

namespace orvanel::app::selftest {

// The page at `path` ("/start", "/oops", "/result"); nothing for any other path.
std::optional<std::string> testPage(const std::string& path);

class TestPageServer {
 public:
  // Listens on a free loopback port and starts serving.
  static Result<std::unique_ptr<TestPageServer>> start();
  // Stops serving and joins the thread.
  ~TestPageServer();
  TestPageServer(const TestPageServer&) = delete;
  TestPageServer& operator=(const TestPageServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/start".
  std::string startAddress() const;

 private:
  TestPageServer(UniqueFd listener, UniqueFd wake, std::uint16_t port);
  void serve();

  UniqueFd listener_;
  UniqueFd wake_;  // an eventfd that ends the serving thread
  std::uint16_t port_;
  std::thread thread_;
};

// One plain GET of `address` (an http://127.0.0.1:PORT/path address) with a few seconds'
// bound; the body, or the error. Blocks the calling thread.
Result<std::string> getLocalPage(const std::string& address);

}  // namespace orvanel::app::selftest
