// ProbeCommand: one row of the probe's command table: the command word, its part of the
// usage line and its handler. Adding a command is one row in probe_commands.cc and one
// handler file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// Runs a command: `command` is the row's word, `arguments` the words after it. Returns the
// exit status; prints what it has to say itself.
using ProbeHandler = int (*)(const ProbeContext& context, const std::string& command,
                             const std::vector<std::string>& arguments);

struct ProbeCommand {
  std::string_view name;
  std::string_view usage;  // its alternatives in the usage line, `|`-separated
  ProbeHandler run = nullptr;
};

// The rows, in the order the usage line lists them.
const std::vector<ProbeCommand>& probeCommands();

// Prints the complaint and the usage line (every row's usage) on standard error; returns
// kUsage.
int probeUsage(const std::string& why);

// Runs the context's command through its row; an unknown word is a usage error.
int runProbeCommand(const ProbeContext& context);

// The configuration commands: `config`, `env`, `trace MESSAGE`, `store-check PATH NAME` and
// `prefs show|set|captures`. Other words than these take are answered as an unknown command.
int runConfigCommand(const ProbeContext& context, const std::string& command, const std::vector<std::string>& arguments);
int runEnvCommand(const ProbeContext& context, const std::string& command, const std::vector<std::string>& arguments);
int runTraceCommand(const ProbeContext& context, const std::string& command, const std::vector<std::string>& arguments);
int runStoreCheckCommand(const ProbeContext& context, const std::string& command,
                         const std::vector<std::string>& arguments);
int runPrefsCommand(const ProbeContext& context, const std::string& command, const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
