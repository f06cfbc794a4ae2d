// The rows of the browser family.
#include "engine/browser/browser_operations.h"

#include <array>

#include "engine/browser/browser_launch.h"
#include "engine/browser/web_extraction.h"
#include "engine/core/socket_deadlines.h"

namespace orvanel::engine {

std::span<const Operation> browserOperations() {
  static constexpr std::array kRows = {
      Operation{.name = "web_targets",
                .doctorPosition = 27,
                .backend = Backend::kDevTools,
                .handler = webTargets,
                .aliases = {{{"browser", "tabs"}, {"browser", "targets"}}}},
      Operation{.name = "web_profile",
                .doctorPosition = 24,
                .backend = Backend::kDevTools,
                .handler = webProfile,
                .aliases = {{{"browser", "profile"}}}},
      mutatingOperation({.name = "web_profile_start",
                         .doctorPosition = 25,
                         .backend = Backend::kDevTools,
                         .handler = webProfileStart,
                         .deadline = profileStartDeadline,
                         .aliases = {{{"browser", "start"}}}}),
      mutatingOperation({.name = "web_profile_stop",
                         .doctorPosition = 26,
                         .backend = Backend::kDevTools,
                         .handler = webProfileStop,
                         .aliases = {{{"browser", "stop"}}}}),
      Operation{.name = "web_snapshot",
                .doctorPosition = 28,
                .backend = Backend::kDevTools,
                .handler = webSnapshot,
                .aliases = {{{"browser", "inspect"}, {"browser", "snapshot"}}}},
      mutatingOperation({.name = "web_act",
                         .doctorPosition = 29,
                         .backend = Backend::kDevTools,
                         .handler = webAct,
                         .aliases = {{{"browser", "act"}}}}),
      // Evaluating can change the page only when the caller allows side effects.
      mutatingOperation({.name = "web_eval",
                         .doctorPosition = 30,
                         .backend = Backend::kDevTools,
                         .handler = webEval,
                         .effectOnlyWith = "allow_side_effects",
                         .aliases = {{{"browser", "eval"}}}}),
      Operation{.name = "web_harvest",
                .doctorPosition = 67,
                .backend = Backend::kDevTools,
                .handler = webHarvest,
                .aliases = {{{"browser", "harvest"}}}},
      Operation{.name = "web_network",
                .doctorPosition = 68,
                .backend = Backend::kDevTools,
                .handler = webNetwork,
                .aliases = {{{"browser", "network"}}}},
      Operation{.name = "web_media",
                .doctorPosition = 69,
                .backend = Backend::kDevTools,
                .handler = webMedia,
                .aliases = {{{"browser", "media"}}}},
      Operation{.name = "web_batch",
                .doctorPosition = 70,
                .backend = Backend::kDevTools,
                .handler = webBatch,
                .aliases = {{{"browser", "batch"}}}},
      Operation{.name = "web_plugin",
                .doctorPosition = 71,
                .backend = Backend::kDevTools,
                .handler = webPlugin,
                .aliases = {{{"browser", "plugin"}}}},
  };
  return kRows;
}

}  // namespace orvanel::engine
