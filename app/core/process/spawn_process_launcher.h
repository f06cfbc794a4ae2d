// SpawnProcessLauncher: ProcessLauncher over SpawnedProcess. A child starts with default
// dispositions for every signal, an empty signal mask and only its three standard
// streams; its pidfd is watched on the loop, it is reaped with waitid(P_PIDFD) and
// signalled only through that pidfd.
#pragma once

#include "app/core/loop/main_loop.h"
#include "app/core/process/process_launcher.h"

namespace orvanel::app {

class SpawnProcessLauncher final : public ProcessLauncher {
 public:
  // `loop` must outlive the launcher and every child it starts.
  explicit SpawnProcessLauncher(MainLoop& loop) : loop_(loop) {}
  Result<std::shared_ptr<ChildProcess>> launch(const ProcessSpec& spec) override;

 private:
  MainLoop& loop_;
};

}  // namespace orvanel::app
