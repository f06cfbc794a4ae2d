// A SpawnedProcess per child, its pidfd watched on the loop: the child is reaped there as
// soon as it ends and signalled only through that pidfd.
#include "app/core/process/spawn_process_launcher.h"

#include <utility>

#include "base/spawned_process.h"

namespace orvanel::app {
namespace {

class SpawnedChild final : public ChildProcess, public std::enable_shared_from_this<SpawnedChild> {
 public:
  SpawnedChild(MainLoop& loop, SpawnedProcess process)
      : loop_(loop), process_(std::move(process)) {}
  // The watch holds the child until it is reaped, so a dropped handle still gets reaped.
  void watch() {
    auto self = shared_from_this();
    watch_ = loop_.watchFd(process_.pidfd(), FdEvent::kReadable, [self] { self->reap(); });
  }

  pid_t pid() const override { return process_.pid(); }
  bool running() const override { return process_.running(); }
  bool signal(int number) override { return process_.signal(number); }

  void setOnExit(std::function<void(ChildExit)> handler) override { onExit_ = std::move(handler); }

 private:
  void reap() {
    const std::optional<ProcessExit> ended = process_.tryReap();
    if (!ended) return;  // not ended yet
    loop_.cancel(watch_);
    watch_ = 0;
    ChildExit exit;
    exit.signaled = ended->signaled;
    exit.code = ended->code;
    // Keep the child alive while its handler runs; the handler may drop the last owner.
    auto self = shared_from_this();
    if (auto handler = std::move(onExit_)) handler(exit);
  }

  MainLoop& loop_;
  SpawnedProcess process_;
  TaskId watch_ = 0;
  std::function<void(ChildExit)> onExit_;
};

}  // namespace

Result<std::shared_ptr<ChildProcess>> SpawnProcessLauncher::launch(const ProcessSpec& spec) {
  Result<SpawnedProcess> spawned = SpawnedProcess::spawn(spec);
  if (!spawned) return Error{spawned.error()};
  auto child = std::make_shared<SpawnedChild>(loop_, std::move(spawned).value());
  child->watch();
  return std::shared_ptr<ChildProcess>(child);
}

}  // namespace orvanel::app
