// Process identity of started browsers, over the platform's process table.
#include "engine/browser/browser_process_identity.h"

namespace orvanel::engine {

std::string browserProfileArgument(std::string_view profilePath) {
  return "--user-data-dir=" + std::string(profilePath);
}

bool argumentBlockCarries(std::string_view block, std::string_view argument) {
  if (argument.empty()) return false;
  std::string separate;
  separate.reserve(block.size() + 1);
  separate.push_back('\0');
  separate.append(block);
  std::string needle;
  needle.push_back('\0');
  needle.append(argument);
  needle.push_back('\0');
  if (separate.find(needle) != std::string::npos) return true;

  // Chromium's helpers (and the browser on some paths) rewrite their command line into one
  // blank-joined string followed by a single zero byte.
  if (block.empty() || block.back() != '\0') return false;
  const std::string_view joined = block.substr(0, block.size() - 1);
  if (joined.find('\0') != std::string_view::npos) return false;
  const std::string spaced = " " + std::string(joined) + " ";
  return spaced.find(" " + std::string(argument) + " ") != std::string::npos;
}

bool browserProcessIsAlive(const platform::ProcessTable& table, pid_t pid) {
  if (pid < 1) return false;
  const std::optional<platform::ProcessStat> stat = table.stat(pid);
  if (!stat || stat->zombie) return false;
  return table.probe(pid);
}

std::optional<BrowserProcessIdentity> browserProcessIdentity(const platform::ProcessTable& table,
                                                             pid_t pid) {
  if (pid < 1) return std::nullopt;
  const std::optional<platform::ProcessStat> stat = table.stat(pid);
  if (!stat || stat->zombie) return std::nullopt;
  return BrowserProcessIdentity{stat->processGroup, stat->startSeconds, stat->startMicroseconds};
}

std::vector<pid_t> browserProfileProcesses(const platform::ProcessTable& table,
                                           std::string_view profilePath,
                                           const std::optional<std::string>& executable) {
  const std::string argument = browserProfileArgument(profilePath);
  std::vector<pid_t> found;
  for (const auto& [pid, stat] : table.processStats()) {
    if (stat.zombie) continue;
    if (executable) {
      const std::optional<std::string> program = table.executablePath(pid);
      if (!program || *program != *executable) continue;
    }
    const std::optional<std::string> block = table.argumentBlock(pid);
    if (block && argumentBlockCarries(*block, argument)) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> browserProcessGroupMembers(const platform::ProcessTable& table, pid_t group) {
  std::vector<pid_t> members;
  for (const auto& [pid, stat] : table.processStats()) {
    if (!stat.zombie && stat.processGroup == group) members.push_back(pid);
  }
  return members;
}

bool browserOwnerMatchesProcess(const platform::ProcessTable& table,
                                const BrowserOwnerState& receipt) {
  if (!receipt.startSeconds || !receipt.startMicroseconds || receipt.pid < 1) return false;
  const std::optional<platform::ProcessStat> stat = table.stat(receipt.pid);
  if (!stat || stat->zombie) return false;
  if (stat->processGroup != receipt.processGroup || stat->startSeconds != *receipt.startSeconds ||
      stat->startMicroseconds != *receipt.startMicroseconds) {
    return false;
  }
  const std::optional<std::string> program = table.executablePath(receipt.pid);
  if (!program || *program != receipt.executable) return false;
  const std::optional<std::string> block = table.argumentBlock(receipt.pid);
  return block && argumentBlockCarries(*block, browserProfileArgument(receipt.profilePath));
}

}  // namespace orvanel::engine
