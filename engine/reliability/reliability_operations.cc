// The rows of the reliable-execution family: multi-step input, undo, trajectories, effect
// traces, profiles, messages and the verified file operations. The waits that observe the
// desktop are rows of the desktop family (engine/desktop/wait_operations.cc).
#include <array>

#include "engine/core/socket_deadlines.h"
#include "engine/desktop/message_send.h"
#include "engine/reliability/effect_trace.h"
#include "engine/reliability/input_plan.h"
#include "engine/reliability/profiles.h"
#include "engine/reliability/trajectory.h"
#include "engine/reliability/undo.h"
#include "engine/reliability/direct_file_operation.h"
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {

std::span<const Operation> reliabilityOperations() {
  using enum platform::DesktopFacet;
  static constexpr std::array kRows = {
      mutatingOperation(
          {.name = "input_plan",
           .doctorPosition = 47,
           .backend = Backend::kAccessibility,
           .handler = inputPlan,
           .desktop = {kWorkspace, kAccessibility, kScreens, kCapture}}),
      mutatingOperation({.name = "undo",
                         .doctorPosition = 79,
                         .backend = Backend::kAccessibility,
                         .handler = undoLast,
                         .desktop = {kWorkspace, kAccessibility}}),
      Operation{.name = "trajectory_record_start",
                .doctorPosition = 80,
                .backend = Backend::kAccessibility,
                .handler = startTrajectory},
      // A stop that writes its document to a file changes the file system: a mutation.
      mutatingOperation({.name = "trajectory_record_stop",
                         .doctorPosition = 81,
                         .backend = Backend::kAccessibility,
                         .handler = stopTrajectory,
                         .mutatingOnlyWith = "output",
                         .writesCallerNamedFile = true}),
      mutatingOperation(
          {.name = "trajectory_replay",
           .doctorPosition = 82,
           .backend = Backend::kAccessibility,
           .handler = replayTrajectory}),
      mutatingOperation(
          {.name = "effect_trace",
           .doctorPosition = 83,
           .backend = Backend::kAccessibility,
           .handler = traceEffect,
           .desktop = {kWorkspace, kAccessibility, kInput, kScreens, kCapture}}),
      Operation{.name = "profile_list",
                .doctorPosition = 84,
                .backend = Backend::kAccessibility,
                .handler = profileList},
      Operation{.name = "profile_show",
                .doctorPosition = 85,
                .backend = Backend::kAccessibility,
                .handler = profileShow},
      mutatingOperation(
          {.name = "profile_run",
           .doctorPosition = 86,
           .backend = Backend::kAccessibility,
           .handler = profileRun}),
      mutatingOperation({.name = "message_send",
                         .doctorPosition = 9,
                         .backend = Backend::kAccessibility,
                         .handler = messageSend,
                         .desktop = {kWorkspace, kAccessibility, kInput}}),
      mutatingOperation({.name = "file_copy",
                         .doctorPosition = 10,
                         .backend = Backend::kNativeFiles,
                         .handler = fileOperation}),
      mutatingOperation({.name = "file_move",
                         .doctorPosition = 11,
                         .backend = Backend::kNativeFiles,
                         .handler = fileOperation}),
      mutatingOperation({.name = "file_trash",
                         .doctorPosition = 12,
                         .backend = Backend::kNativeFiles,
                         .handler = fileOperation}),
  };
  return kRows;
}

}  // namespace orvanel::engine
