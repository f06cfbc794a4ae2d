#include "engine/service/service_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/json_reader.h"
#include "base/testing/temp_directory.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

const Json kBusyLimit = failure("service_busy", "the local service connection limit is full");

// A connection of a test client; every wait is bounded by a 30 s socket time-out.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    LocalSocket::setTimeouts(fd_.get(), 30);
    const SocketResult<LocalSocket::Address> target = LocalSocket::address(path);
    EXPECT_TRUE(target.ok());
    EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                        target.value().length),
              0);
  }
  void send(const std::string& bytes) { EXPECT_FALSE(LocalSocket::writeAll(fd_.get(), bytes)); }
  // The one reply line, parsed; then the service must have ended the connection.
  Json reply() {
    std::string text;
    char buffer[4096];
    while (true) {
      const ssize_t count = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    Result<Json> parsed = parseJsonDocument(text.substr(0, text.size() - 1));
    EXPECT_TRUE(parsed) << text;
    return parsed ? parsed.value() : Json();
  }
  Json ask(const std::string& line) {
    send(line + "\n");
    return reply();
  }
  void closeWriting() { ::shutdown(fd_.get(), SHUT_WR); }

 private:
  UniqueFd fd_;
};

// A loop on its own thread over a real listener, whose engine runs on this test's thread
// only when the test turns the executor: an operation posted meanwhile stands for a long one.
class LoopRig {
 public:
  LoopRig(ServiceLoop::Limits limits, int promptWorkers, int generalWorkers)
      // The workers live as long as the process; so does their pool.
      : workers_(*new WorkerPool(promptWorkers, generalWorkers)),
        loop_(listen(), gate_, workers_, clock_, limits) {
    executor_.adoptCallingThread();
    thread_ = std::thread([this] { ended_ = loop_.run(stopping_); });
  }
  ~LoopRig() {
    turning_ = false;
    if (turner_.joinable()) turner_.join();
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    EXPECT_EQ(ended_, 0);
  }

  const std::string& path() const { return path_; }
  Json engineAnswer(const Json& request) { return engine_.dispatch(request); }

  // Waits (for at most 30 s) until `count` operations wait for the engine.
  void awaitPosted(std::size_t count) {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (executor_.pendingTasks() < count && std::chrono::steady_clock::now() < patience) {
      std::this_thread::yield();
    }
    ASSERT_EQ(executor_.pendingTasks(), count);
  }
  // From now on runs the operations that wait for the engine, on a thread of its own.
  void keepTurningEngine() {
    turning_ = true;
    turner_ = std::thread([this] {
      while (turning_) executor_.runFor(std::chrono::milliseconds(10));
    });
  }

 private:
  int listen() {
    path_ = folder_.path() + "/s.sock";
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const SocketResult<LocalSocket::Address> target = LocalSocket::address(path_);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                     target.value().length),
              0);
    EXPECT_EQ(::listen(listener_.get(), 16), 0);
    return listener_.get();
  }

  test_support::TempDirectory folder_{"orvanel-loop-", "/tmp"};
  std::string path_;
  UniqueFd listener_;
  SystemClock clock_;
  Environment environment_ = hermeticEngineEnvironment();
  NativeEngine engine_{environment_};
  MainThreadExecutor executor_{clock_};
  EngineGate gate_{engine_, executor_, clock_};
  WorkerPool& workers_;
  ServiceLoop loop_;
  std::atomic<bool> stopping_{false};
  int ended_ = -1;
  std::thread thread_;
  std::atomic<bool> turning_{false};
  std::thread turner_;
};

TEST(ServiceLoop, AnswersEachRequestOnceAndEndsTheConnection) {
  LoopRig rig(ServiceLoop::Limits{}, 1, 1);
  const Json pong = rig.engineAnswer(Json{{"op", "ping"}});
  rig.keepTurningEngine();
  struct Case {
    const char* name;
    std::string sent;
    bool closeWriting;
    Json reply;
  };
  const Case cases[] = {
      {"ping", "{\"op\":\"ping\"}\n", false, pong},
      {"an operation of the engine", "{\"op\":\"nope\"}\n", false,
       failure("unknown_operation", "unsupported operation: nope")},
      {"only the first of two lines", "{\"op\":\"ping\"}\n{\"op\":\"nope\"}\n", false, pong},
      {"no line feed, write side closed", "{\"op\":\"ping\"}", true, pong},
      {"exactly 1 MiB", "{\"op\":\"ping\"}" + std::string(1048576 - 13, ' ') + "\n", false, pong},
      {"one byte past the limit", std::string(1048577, ' ') + "\n", false,
       failure("io_error", "Message too long")},
      {"array", "[1,2]\n", false, failure("invalid_json", "request must be a JSON object")},
      {"empty line", "\n", false, failure("io_error", "No data available")},
      {"nothing, write side closed", "", true, failure("io_error", "No data available")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(rig.path());
    if (!c.sent.empty()) client.send(c.sent);
    if (c.closeWriting) client.closeWriting();
    EXPECT_EQ(client.reply(), c.reply);
  }
}

// A long operation holds the engine and a long read holds every general worker; the quick
// requests are answered all the same, and the connections whose requests run never count
// against the limit of connections still delivering theirs.
TEST(ServiceLoop, QuickRequestsAndNewConnectionsAreServedBesideLongOperations) {
  LoopRig rig(ServiceLoop::Limits{.reading = 1}, 1, 1);
  const Json frontmost = rig.engineAnswer(Json{{"op", "frontmost"}});
  const Json windows = rig.engineAnswer(Json{{"op", "windows"}});
  Client held(rig.path());
  held.send("{\"op\":\"frontmost\"}\n");
  rig.awaitPosted(1);
  // Waits behind the held operation for the one general worker.
  Client queued(rig.path());
  queued.send("{\"op\":\"windows\"}\n");

  struct Case {
    const char* name;
    Json request;
  };
  const Case cases[] = {
      {"ping", Json{{"op", "ping"}}},
      {"route", Json{{"op", "route"}, {"capability", "local-recall"}}},
      {"audit read", Json{{"op", "audit_read"}, {"limit", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(rig.path());
    EXPECT_EQ(client.ask(c.request.dump()), rig.engineAnswer(c.request));
  }

  // One connection still delivering its request fills the limit; the next is refused
  // before anything is read, and the request it sends all the same meets no closed socket.
  Client idle(rig.path());
  Client refused(rig.path());
  refused.send("{\"op\":\"ping\"}\n");
  EXPECT_EQ(refused.reply(), kBusyLimit);
  idle.send("{\"op\":\"ping\"}\n");
  EXPECT_EQ(idle.reply()["operation"], "ping");

  rig.keepTurningEngine();
  EXPECT_EQ(held.reply(), frontmost);
  EXPECT_EQ(queued.reply(), windows);
}

// A client that never finishes its line is cut off with the read's time-out; the others
// are served meanwhile.
TEST(ServiceLoop, CutsOffAClientThatNeverFinishesItsLine) {
  LoopRig rig(ServiceLoop::Limits{.requestNanoseconds = 50'000'000}, 1, 1);
  Client slow(rig.path());
  slow.send("{\"op\":");
  Client quick(rig.path());
  EXPECT_EQ(quick.ask("{\"op\":\"ping\"}")["operation"], "ping");
  EXPECT_EQ(slow.reply(), failure("io_error", "Resource temporarily unavailable"));
}

}  // namespace
}  // namespace orvanel::engine
