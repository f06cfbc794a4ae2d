// FakeProcessTable: a process table a test writes, which records every signal and lets a
// test decide how each process answers it.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/processes/process_table.h"

namespace orvanel::platform {

struct FakeProcess {
  ProcessStat stat;
  std::optional<std::string> executable;
  std::optional<std::string> arguments;  // the raw block
  // Signals the process survives (it stays in the table); every other signal but 0 ends it.
  std::set<int> ignores;
};

// A signal the fake received: to one process (group 0) or to a group.
struct FakeSignal {
  pid_t pid = 0;
  pid_t group = 0;
  int signal = 0;
  bool operator==(const FakeSignal&) const = default;
};

class FakeProcessTable final : public ProcessTable {
 public:
  std::map<pid_t, FakeProcess> processes;
  pid_t ownGroup = 4242;
  std::vector<FakeSignal> signals;
  // Runs after the hold on a process is taken and before the check of signalChecked: a test
  // replaces the process here to stand for an id reused in between.
  std::function<void(pid_t)> beforeCheck;

  std::vector<pid_t> processIDs() const override;
  std::optional<ProcessStat> stat(pid_t pid) const override;
  std::optional<std::string> executablePath(pid_t pid) const override;
  std::optional<std::string> argumentBlock(pid_t pid) const override;
  bool probe(pid_t pid) const override;
  pid_t ownProcessGroup() const override { return ownGroup; }
  SignalOutcome signalChecked(pid_t pid, int signal,
                              const std::function<bool()>& stillOurs) override;
  bool signalGroup(pid_t group, int signal) override;

 private:
  void deliver(pid_t pid, int signal);
};

}  // namespace orvanel::platform
