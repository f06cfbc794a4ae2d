#include "engine/service/engine_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

TEST(EngineGate, RunsOnTheExecutorThreadAndRefusesASecondOperation) {
  NativeEngine engine{hermeticEngineEnvironment()};
  MainThreadExecutor executor;
  executor.adoptCallingThread();
  EngineGate gate(engine, executor);

  Json first;
  std::atomic<bool> answered{false};
  std::thread connection([&] {
    first = gate.dispatch(Json{{"op", "ping"}});
    answered = true;
  });
  // Once its operation is posted, the connection thread holds the gate until this thread
  // runs it; meanwhile every other request is refused at once.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (executor.pendingTasks() == 0 && std::chrono::steady_clock::now() < patience) {
    std::this_thread::yield();
  }
  const Json second = gate.dispatch(Json{{"op", "ping"}});
  EXPECT_EQ(second["error"]["code"], "service_busy");
  EXPECT_EQ(second["error"]["message"],
            "another local Orvanel operation is still in progress; retry later");
  while (!answered && std::chrono::steady_clock::now() < patience) {
    executor.runFor(std::chrono::milliseconds(10));
  }
  connection.join();
  EXPECT_EQ(first["pid"], ::getpid());
  EXPECT_EQ(gate.dispatch(Json{{"op", "ping"}})["ok"], true);
}

}  // namespace
}  // namespace orvanel::engine
