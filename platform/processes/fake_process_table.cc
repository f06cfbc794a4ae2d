// The test-written process table.
#include "platform/processes/fake_process_table.h"

namespace orvanel::platform {

std::vector<pid_t> FakeProcessTable::processIDs() const {
  std::vector<pid_t> pids;
  // The map is ordered by key, so the ids come out ascending.
  for (const auto& [pid, process] : processes) pids.push_back(pid);
  return pids;
}

std::optional<ProcessStat> FakeProcessTable::stat(pid_t pid) const {
  const auto found = processes.find(pid);
  if (found == processes.end()) return std::nullopt;
  return found->second.stat;
}

std::optional<std::string> FakeProcessTable::executablePath(pid_t pid) const {
  const auto found = processes.find(pid);
  if (found == processes.end()) return std::nullopt;
  return found->second.executable;
}

std::optional<std::string> FakeProcessTable::argumentBlock(pid_t pid) const {
  const auto found = processes.find(pid);
  if (found == processes.end()) return std::nullopt;
  return found->second.arguments;
}

bool FakeProcessTable::probe(pid_t pid) const { return processes.contains(pid); }

void FakeProcessTable::deliver(pid_t pid, int signal) {
  const auto found = processes.find(pid);
  // Signal 0 ends nothing, even for a process whose ignores set is empty.
  if (found == processes.end() || signal == 0) return;
  if (!found->second.ignores.contains(signal)) processes.erase(found);
}

SignalOutcome FakeProcessTable::signalChecked(pid_t pid, int signal,
                                              const std::function<bool()>& stillOurs) {
  if (!processes.contains(pid)) return SignalOutcome::kGone;
  if (beforeCheck) beforeCheck(pid);
  if (!stillOurs()) return SignalOutcome::kNotOurs;
  // Looked up again because beforeCheck or stillOurs may have removed the process; no signal is
  // recorded then.
  if (!processes.contains(pid)) return SignalOutcome::kGone;
  // Recorded before delivery, so a signal the process ignores is listed too and still answers
  // kSent.
  signals.push_back({pid, 0, signal});
  deliver(pid, signal);
  return SignalOutcome::kSent;
}

bool FakeProcessTable::signalGroup(pid_t group, int signal) {
  // Recorded even when the group turns out to have no members.
  signals.push_back({0, group, signal});
  // The ids are gathered first because deliver erases from the map, which would invalidate the
  // iterator of a loop still walking it.
  std::vector<pid_t> members;
  for (const auto& [pid, process] : processes) {
    if (process.stat.processGroup == group && !process.stat.zombie) members.push_back(pid);
  }
  for (pid_t pid : members) deliver(pid, signal);
  // Tells whether the signal had a live target, not whether one ended: a group of zombies alone
  // gives false, one that ignores the signal gives true.
  return !members.empty();
}

}  // namespace orvanel::platform
