#include "engine/service/engine_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/testing/engine_test_home.h"
#include "platform/simulated_clock.h"

namespace orvanel::engine {
namespace {

// A gate whose executor this test's thread turns, over an engine in its own home.
struct GateOnThisThread {
  explicit GateOnThisThread(platform::Clock& clock)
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

  NativeEngine engine{hermeticEngineEnvironment()};
  MainThreadExecutor executor;
  EngineGate gate;
};

TEST(EngineGate, RunsOnTheExecutorThreadAndRefusesASecondOperation) {
  platform::SystemClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;

  Json first;
  std::atomic<bool> answered{false};
  std::thread connection([&] {
    first = gate.dispatch(Json{{"op", "ping"}});
    answered = true;
  });
  // Once its operation is posted, the connection thread holds the gate until this thread
  // runs it; meanwhile every other request is refused at once.
  rig.awaitPosted(1);
  const Json second = gate.dispatch(Json{{"op", "ping"}});
  EXPECT_EQ(second["error"]["code"], "service_busy");
  EXPECT_EQ(second["error"]["message"],
            "another local Orvanel operation is still in progress; retry later");
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answered && std::chrono::steady_clock::now() < patience) {
    executor.runFor(std::chrono::milliseconds(10));
  }
  connection.join();
  EXPECT_EQ(first["pid"], ::getpid());
  EXPECT_EQ(gate.dispatch(Json{{"op", "ping"}})["ok"], true);
}

// An operation that outlasts its socket deadline (a read that blocks for good) must not make
// the service look dead: "ping" is then answered, every other request is still refused.
TEST(EngineGate, AnswersPingOnceTheRunningOperationOverranItsDeadline) {
  platform::SimulatedClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;
  const Json expectedPing = rig.engine.dispatch(Json{{"op", "ping"}});

  // A settle of 1000 ms has a socket deadline of 3 s. The connection thread holds the gate
  // until this thread runs its operation, which stands for one that does not end.
  std::thread connection([&] { gate.dispatch(Json{{"op", "settle"}, {"timeout_ms", 1000}}); });
  rig.awaitPosted(1);
  ASSERT_EQ(executor.pendingTasks(), 1u);

  struct Case {
    const char* name;
    std::uint64_t advanceNanoseconds;
    Json request;
    bool answered;
  };
  const Case cases[] = {
      {"ping within the deadline", 2'999'999'999, Json{{"op", "ping"}}, false},
      {"ping at the deadline", 1, Json{{"op", "ping"}}, true},
      {"ping long after", 600'000'000'000, Json{{"op", "ping"}}, true},
      {"other operation after it", 0, Json{{"op", "capture"}}, false},
      {"no operation", 0, Json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance(c.advanceNanoseconds);
    const Json reply = gate.dispatch(c.request);
    if (c.answered) {
      EXPECT_EQ(reply, expectedPing);
    } else {
      EXPECT_EQ(reply["error"]["code"], "service_busy");
    }
  }

  executor.runFor(std::chrono::milliseconds(10));
  connection.join();
  // Once it ended, a ping runs through the engine again and a new deadline starts with the
  // next operation.
  EXPECT_EQ(gate.dispatch(Json{{"op", "ping"}}), expectedPing);
}

TEST(EngineGate, CloseWaitsForTheRunningOperationAndThenAdmitsNothing) {
  platform::SystemClock clock;
  GateOnThisThread rig(clock);
  MainThreadExecutor& executor = rig.executor;
  EngineGate& gate = rig.gate;

  std::thread connection([&] { gate.dispatch(Json{{"op", "ping"}}); });
  rig.awaitPosted(1);
  EXPECT_FALSE(gate.close(std::chrono::milliseconds(0)));
  executor.runFor(std::chrono::milliseconds(10));
  connection.join();
  EXPECT_TRUE(gate.close(std::chrono::milliseconds(0)));
  EXPECT_EQ(gate.dispatch(Json{{"op", "ping"}})["error"]["code"], "service_busy");
}

}  // namespace
}  // namespace orvanel::engine
