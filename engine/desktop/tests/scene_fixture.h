// Builds simulated desktops from scene text for the desktop tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::engine::testing {

inline std::unique_ptr<platform::sim::SimDesktop> simulatedDesktop(const std::string& scene) {
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene, "/test-scene.json");
  if (!model.ok()) {
    ADD_FAILURE() << model.error();
    model = platform::sim::parseScene("{}", "/test-scene.json");
  }
  return std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
}

}  // namespace orvanel::engine::testing
