// A test fixture that runs the engine on a simulated desktop loaded from scene text, with
// helpers to dispatch requests and to read what the desktop saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine::testing {

class SimEngineTest : public ::testing::Test {
 protected:
  // Replaces the desktop and the engine with ones on `scene`.
  void load(const std::string& scene) {
    engine_.reset();
    desktop_ = simulatedDesktop(scene);
    engine_ = std::make_unique<NativeEngine>(home_.environment(), EngineSeams{.desktop = desktop_.get()});
  }
  Json run(Json request) { return engine_->dispatch(request); }
  // The error code of a failed reply, else its status.
  static std::string outcome(const Json& reply) {
    return reply.contains("error") ? reply["error"]["code"] : reply["status"];
  }
  // The desktop's logged events of one kind, in order.
  std::vector<Json> eventsOf(const std::string& kind) {
    std::vector<Json> seen;
    for (const Json& event : desktop_->events())
      if (event["kind"] == kind) seen.push_back(event);
    return seen;
  }
  std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(desktop_->clock().monotonicNow()).count());
  }

  EngineTestHome home_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<NativeEngine> engine_;
};

}  // namespace orvanel::engine::testing
