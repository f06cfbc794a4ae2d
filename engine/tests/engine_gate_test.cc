#include "engine/service/engine_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audit/audit_log.h"
#include "engine/protocol/result_envelope.h"
#include "engine/testing/engine_test_home.h"
#include "base/simulated_clock.h"

namespace orvanel::engine {
namespace {

// A gate whose executor this test's thread turns, over an engine in its own home.
struct GateOnThisThread {
  explicit GateOnThisThread(Clock& clock)
      : executor(clock), gate(engine, executor, clock) {
    executor.adoptCallingThread();
  }

  // Waits (for at most 30 s) until `count` operations are posted and not yet run.
  void awaitPosted(std::size_t count) {
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (executor.pendingTasks() < count && std::chrono::steady_clock::now() < patience) {
      std::this_thread::yield();
    }
  }

  Environment environment = hermeticEngineEnvironment();
  NativeEngine engine{environment};
  MainThreadExecutor executor;
  EngineGate gate;
};

TEST(EngineGate, RunsOnTheExecutorThreadAndRefusesASecondOperation) {
  SystemClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;
  const Json frontmost{{"op", "frontmost"}};
  const Json expected = rig.engine.dispatch(frontmost);

  Json first;
  std::atomic<bool> answered{false};
  std::thread connection([&] {
    first = gate.dispatch(frontmost);
    answered = true;
  });
  // Once its operation is posted, the connection thread holds the gate until this thread
  // runs it; meanwhile every other request that needs the engine is refused at once.
  rig.awaitPosted(1);
  const Json second = gate.dispatch(Json{{"op", "windows"}});
  EXPECT_EQ(second, failure("service_busy",
                            "another local Orvanel operation is still in progress; retry later"));
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answered && std::chrono::steady_clock::now() < patience) {
    executor.runFor(std::chrono::milliseconds(10));
  }
  connection.join();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(gate.dispatch(frontmost), expected);
}

// A long operation must not make the service look dead: the requests that need none of the
// engine's state are answered beside it, every other request is still refused.
TEST(EngineGate, AnswersStandaloneRequestsWhileAnOperationRuns) {
  SimulatedClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;

  struct Case {
    const char* name;
    Json request;
    bool answered;
  };
  const Case cases[] = {
      {"ping", Json{{"op", "ping"}}, true},
      {"audit read", Json{{"op", "audit_read"}, {"limit", 5}}, true},
      {"route", Json{{"op", "route"}, {"capability", "local-recall"}}, true},
      {"an observation", Json{{"op", "frontmost"}}, false},
      {"a mutation", Json{{"op", "clipboard_clear"}}, false},
      {"no operation", Json::object(), false},
  };
  std::vector<Json> expected;
  for (const Case& c : cases) {
    expected.push_back(c.answered ? rig.engine.dispatch(c.request) : Json());
  }

  // The connection thread holds the gate until this thread runs its operation, which stands
  // for one that runs long.
  std::thread connection([&] { gate.dispatch(Json{{"op", "settle"}, {"timeout_ms", 1000}}); });
  rig.awaitPosted(1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Json reply = gate.dispatch(cases[i].request);
    if (cases[i].answered) {
      EXPECT_EQ(reply, expected[i]);
    } else {
      EXPECT_EQ(reply["error"]["code"], "service_busy");
    }
  }
  // Standalone requests never took the main thread.
  EXPECT_EQ(executor.pendingTasks(), 1u);

  executor.runFor(std::chrono::milliseconds(10));
  connection.join();
  const Json frontmost{{"op", "frontmost"}};
  EXPECT_EQ(gate.dispatch(frontmost), rig.engine.dispatch(frontmost));
}

// The doctor's desktop checks need the engine's thread; beside a running operation it
// answers with what the last doctor found, and before any doctor ran it is refused.
TEST(EngineGate, AnswersTheDoctorBesideARunningOperationOnceOneHasRun) {
  SimulatedClock clock;
  GateOnThisThread rig(clock);
  const Json doctor{{"op", "doctor"}};

  std::thread first([&] { rig.gate.dispatch(Json{{"op", "frontmost"}}); });
  rig.awaitPosted(1);
  EXPECT_EQ(rig.gate.dispatch(doctor)["error"]["code"], "service_busy");
  rig.executor.runFor(std::chrono::milliseconds(10));
  first.join();

  const Json expected = rig.gate.dispatch(doctor);
  ASSERT_EQ(expected["operation"], "doctor");
  std::thread second([&] { rig.gate.dispatch(Json{{"op", "frontmost"}}); });
  rig.awaitPosted(1);
  EXPECT_EQ(rig.gate.dispatch(doctor), expected);
  EXPECT_EQ(rig.gate.dispatch(Json{{"op", "windows"}})["error"]["code"], "service_busy");
  rig.executor.runFor(std::chrono::milliseconds(10));
  second.join();
}

TEST(EngineGate, CloseWaitsForTheRunningOperationAndThenAdmitsNothing) {
  SystemClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;

  std::thread connection([&] { gate.dispatch(Json{{"op", "frontmost"}}); });
  rig.awaitPosted(1);
  EXPECT_FALSE(gate.close(0));
  executor.runFor(std::chrono::milliseconds(10));
  connection.join();
  EXPECT_TRUE(gate.close(0));
  EXPECT_EQ(gate.dispatch(Json{{"op", "ping"}})["error"]["code"], "service_busy");
}

// A reply that is ready when the engine is free again (a finished copy's) is sent before
// the process ends: the wait goes on until the replies are out, within the same bound.
TEST(EngineGate, CloseWaitsForTheReadyRepliesWithinTheGrace) {
  constexpr std::uint64_t kGrace = 2'000'000'000;
  constexpr int kNever = -1;
  struct Case {
    const char* name;
    int outAfterPolls;
    Duration waited;
  };
  const Case cases[] = {
      {"no reply pending", 0, Duration(0)},
      {"a reply out after three polls", 3, std::chrono::milliseconds(30)},
      {"a reply that never goes out", kNever, Duration(kGrace)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock;
    GateOnThisThread rig(clock);
    int polls = 0;
    const MonotonicTime closedAt = clock.monotonicNow();
    EXPECT_TRUE(rig.gate.close(kGrace, [&] {
      return c.outAfterPolls != kNever && polls++ >= c.outAfterPolls;
    }));
    EXPECT_EQ(clock.monotonicNow() - closedAt, c.waited);
  }
}

// The shutdown's wait is bounded on the clock: a mutation gets up to its socket deadline,
// anything else the read grace. A mutation admitted but not yet started when the wait ends
// never writes its intent.
TEST(EngineGate, CloseWaitsForAMutationUpToItsDeadlineAndForAReadUpToTheGrace) {
  constexpr std::uint64_t kSecond = 1'000'000'000;
  constexpr std::uint64_t kGrace = 2 * kSecond;
  struct Case {
    const char* name;
    Json request;
    std::uint64_t waited;
  };
  const Case cases[] = {
      {"a mutation", Json{{"op", "clipboard_write"}, {"text", "secret"}}, 30 * kSecond},
      {"a browser start", Json{{"op", "web_profile_start"}, {"name", "p"}}, 20 * kSecond},
      {"a read", Json{{"op", "capture"}}, kGrace},
      {"a read with a long deadline", Json{{"op", "settle"}, {"timeout_ms", 30000}}, kGrace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock;
    GateOnThisThread rig(clock);
    Json reply;
    std::thread connection([&] { reply = rig.gate.dispatch(c.request); });
    rig.awaitPosted(1);
    const MonotonicTime closedAt = clock.monotonicNow();
    EXPECT_FALSE(rig.gate.close(kGrace));
    EXPECT_EQ(clock.monotonicNow() - closedAt, Duration(c.waited));
    rig.executor.runFor(std::chrono::milliseconds(10));
    connection.join();
    if (rig.engine.isMutationRequest(c.request)) {
      EXPECT_EQ(reply["error"]["code"], "audit_unavailable");
    }
    const ProgramFolders folders = resolveProgramFolders(Program::kEngine, rig.environment);
    EXPECT_EQ(AuditLog::read(100, rig.environment, folders)["count"], 0);
  }
}

// A clock that moves only when slept on; a sleep of exactly `held` nanoseconds blocks until
// release(), standing for an operation that outlasts every deadline. Any thread may use it.
class HeldClock final : public Clock {
 public:
  explicit HeldClock(std::uint64_t held) : held_(held) {}
  MonotonicTime monotonicNow() const override {
    std::lock_guard lock(mutex_);
    return MonotonicTime(static_cast<MonotonicTime::rep>(uptime_));
  }
  WallTime wallNow() const override {
    std::lock_guard lock(mutex_);
    return WallTime(Duration(1'700'000'000'000'000'000 + static_cast<std::int64_t>(uptime_)));
  }
  void sleepFor(Duration duration) const override {
    const auto nanoseconds = static_cast<std::uint64_t>(duration.count());
    std::unique_lock lock(mutex_);
    if (nanoseconds != held_) {
      uptime_ += nanoseconds;
      return;
    }
    blocked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void awaitBlocked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return blocked_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::uint64_t held_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::uint64_t uptime_ = 1'000'000'000;
  mutable bool blocked_ = false;
  bool released_ = false;
};

// The stop of a service whose mutation is still running past its deadline writes that
// mutation's result itself, so its intent is never left alone; the steps the mutation tries
// after that write no intent.
TEST(EngineGate, CloseRecordsTheResultOfAMutationThatOutlastsItsDeadline) {
  constexpr std::uint64_t kHeldDelay = 4'321'000'000;
  HeldClock clock(kHeldDelay);
  Environment environment = hermeticEngineEnvironment();
  environment["ORVANEL_TEST_MODE"] = "1";
  NativeEngine engine(environment, EngineSeams{.clock = &clock});
  MainThreadExecutor executor(clock);
  executor.adoptCallingThread();
  EngineGate gate(engine, executor, clock);

  // The plan's intent is written, then its step waits on the held clock for good.
  const Json plan{{"op", "input_plan"},
                  {"steps", Json::array({Json{{"op", "key"}, {"key", "a"},
                                               {"test_delay_ms", 4321}}})}};
  Json reply;
  std::atomic<bool> answered{false};
  std::thread connection([&] {
    reply = gate.dispatch(plan);
    answered = true;
  });
  std::thread shutdown([&] {
    clock.awaitBlocked();
    EXPECT_EQ(engine.openIntents(), 1u);
    const MonotonicTime closedAt = clock.monotonicNow();
    EXPECT_FALSE(gate.close(2'000'000'000));
    // The plan's deadline (30 s) was counted from its admission, before the wait began.
    EXPECT_LE(clock.monotonicNow() - closedAt, std::chrono::seconds(30));
    EXPECT_EQ(engine.openIntents(), 0u);
    clock.release();
  });
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answered && std::chrono::steady_clock::now() < patience) {
    executor.runFor(std::chrono::milliseconds(10));
  }
  shutdown.join();
  connection.join();

  const Json entries =
      AuditLog::read(100, environment, resolveProgramFolders(Program::kEngine, environment))["entries"];
  ASSERT_EQ(entries.size(), 2u) << entries.dump();
  EXPECT_EQ(entries[0]["operation"], "input_plan");
  EXPECT_EQ(entries[0]["phase"], "intent");
  EXPECT_EQ(entries[1]["operation"], "input_plan");
  EXPECT_EQ(entries[1]["phase"], "result");
  EXPECT_EQ(entries[1]["ok"], false);
  EXPECT_EQ(entries[1]["error_code"], "service_stopped");
  EXPECT_EQ(reply["ok"], false);
}

}  // namespace
}  // namespace orvanel::engine
