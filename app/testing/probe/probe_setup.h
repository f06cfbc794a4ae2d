// What every probe command shares: the global options and the app's configuration built
// the way the app builds it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chats/chat_store.h"
#include "app/hands/hands.h"
#include "app/compose/app_environment.h"
#include "app/core/log/private_log_file.h"
#include "app/core/paths/config.h"
#include "app/core/prefs/app_preferences.h"
#include "base/environment.h"
#include "base/user_folders.h"
#include "platform/desktop/desktop_options.h"

namespace orvanel::app::probe {

// Exit status of a command line the probe does not understand.
inline constexpr int kUsage = 2;

struct ProbeOptions {
  std::optional<std::string> bundle;
  std::string appLog;  // none given: the app's own log in its private folder
  std::string serviceLog;  // none given: the service's log in the app's private folder
  double speed = 1.0;
  std::vector<std::string> command;  // the command and its arguments
};

// Parses the global options; nothing when they are malformed or no command follows.
std::optional<ProbeOptions> parseProbeOptions(const std::vector<std::string>& arguments);

struct ProbeContext {
  ProbeOptions options;
  Environment environment;
  std::string home;         // folders.home
  ProgramFolders folders;   // the app's, resolved once from `environment`
  platform::DesktopOptions desktopOptions;  // the engine's log folder and the data home, as the app's
  std::string bundle;
  std::optional<std::string> appExecutable;  // OrvanelCorvantis beside the probe
};

// The context of one probe run; `environment` is the probe's own, read once by its main.
// Without --app-log the log is the app's own, its private folder made here.
ProbeContext makeContext(ProbeOptions options, Environment environment);

// The app's preferences, chosen as the app chooses them; fails with the refusal in test
// mode without a temporary suite.
Result<AppPreferences> openPreferences(const ProbeContext& context, NotificationCenter& center);
// The same; nothing, after the reason on standard error, when they cannot be opened.
std::optional<AppPreferences> openPreferencesOrReport(const ProbeContext& context, NotificationCenter& center);

// The configuration; `preferences` supplies the stored voice when given.
Config buildConfig(const ProbeContext& context, const AppPreferences* preferences);

// The assemblers' environment of a probe command: its loop, launcher, configuration and
// trace, the context's environment, home, service log and app; no preferences, desktop or
// screens (the command sets those it has). Each part must outlive what is assembled over it.
compose::AppEnvironment probeEnvironment(const ProbeContext& context, const Config& config, MainLoop& loop,
                                         ProcessLauncher& launcher, Trace trace);

// The action-service client made as the app makes it, its log lines in the probe's app log
// (`trace`) and the service's standard error in the probe's service log. The config, loop
// and launcher must outlive it; it is not started.
std::shared_ptr<hands::Hands> makeProbeHands(const ProbeContext& context, const Config& config,
                                      MainLoop& loop, ProcessLauncher& launcher, Trace trace);

// Opens the app's preferences as the app does, builds the configuration over them and reads
// the realtime key, then returns what `run` returns with them; 1, after the reason on standard
// error, when the preferences cannot be opened or no key is configured.
int runWithRealtimeKey(const ProbeContext& context,
                       const std::function<int(AppPreferences& preferences, const Config& config, std::string key)>& run);

// The app's chat store, opened as the app opens it on `clock`, its log lines through `trace`;
// the clock must outlive it. Nothing, after the reason on standard error, when it cannot be
// opened.
std::unique_ptr<app::ChatStore> openProbeChats(const ProbeContext& context, const Clock& clock, Trace trace);

// The next `count / 2` samples of the probe's test tone as bytes (440 Hz, 16-bit
// little-endian, 24,000 Hz: the tone the realtime stand-in's checks use), from sample number
// `n`, which is advanced past them.
std::string testTone(std::size_t count, std::size_t& n);

// Writes one compact JSON text and a line feed to standard output, flushed.
void printJson(const Json& value);

// What one step of a script came to: nothing to go on with the next step, or the exit
// status that ends the script.
using StepOutcome = std::optional<int>;

// Runs the steps of a command's script in order through `step`; returns the status of the
// first step that ends the script, else 0.
int runStepScript(const std::vector<Json>& steps, const std::function<StepOutcome(const Json& step)>& step);

// Reads a leading `--linger SECONDS` of a command's words into `seconds` (0 without one) and
// `first` (the index of the first word after it). False, with the complaint on standard error,
// when the seconds are missing, not a number or negative.
bool readLinger(const std::vector<std::string>& arguments, double& seconds, std::size_t& first);

// The whole `hands` command; returns the exit status.
int runHandsCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `history` command; returns the exit status.
int runHistoryCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `history-window` command (the History window under a display); returns the exit
// status.
int runHistoryWindowCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `activity` command; returns the exit status.
int runActivityCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `realtime` command; returns the exit status.
int runRealtimeCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// The whole `app` command; returns the exit status.
int runAppCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `account` command; returns the exit status.
int runAccountCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// The whole `live` command; returns the exit status.
int runLiveCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// The whole `chats` command; returns the exit status.
int runChatsCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
