// The probe's configuration commands: the configuration and process environment the app
// would use, a line in the app log, the store guard's answer and the stored preferences.
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/log/store_safety.h"
#include "app/testing/probe/probe_command.h"

namespace orvanel::app::probe {
namespace {

// A store that test mode refuses stops the probe: the refusal on standard error, status 1.
int stopForTests(const std::string& message) {
  // Standard output is flushed first, so that anything already printed comes out before the
  // refusal when both streams go to one terminal or file.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

// Callers also use this for a known command with the wrong number of arguments, so a surplus word
// gets the same message as a misspelt command.
int unknown(const std::string& command) { return probeUsage("unknown command " + command); }

}  // namespace

// The preferences are opened before the configuration is built, because buildConfig reads them
// through a pointer. A refused store therefore ends the command with status 1 and no JSON.
int runConfigCommand(const ProbeContext& context, const std::string& command,
                     const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return unknown(command);
  NotificationCenter center;
  const Result<AppPreferences> opened = openPreferences(context, center);
  if (!opened) return stopForTests(opened.error());
  // This refers into `opened`, so `opened` has to stay alive for as long as the preferences are
  // used.
  const AppPreferences& preferences = opened.value();
  const Config config = buildConfig(context, &preferences);
  const RuntimePaths& paths = config.paths();
  // Only the presence of the key is printed, not its text. An absent repository becomes null, so
  // the object has the same members on every run.
  printJson(Json{{"is_release", config.isRelease()},
                 {"azure_realtime", config.azureRealtime()},
                 {"has_openai_key", config.openAIKey().has_value()},
                 {"repository", paths.repository ? Json(*paths.repository) : Json(nullptr)},
                 {"resources", paths.resources},
                 {"helpers", paths.helpers},
                 {"data", paths.data},
                 {"working_directory", paths.workingDirectory()},
                 {"hands_executable", config.handsExecutable()},
                 {"hands_setup_message", config.handsSetupMessage()},
                 {"orvanel_executable", config.orvanelExecutable()},
                 {"helper_socket", config.helperSocket()},
                 {"helper_arguments", config.helperArguments()},
                 {"model", config.model()},
                 {"realtime_url", config.realtimeURL()},
                 {"voice", config.voice()}});
  return 0;
}

int runEnvCommand(const ProbeContext& context, const std::string& command, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return unknown(command);
  // Null stands for no preferences: unlike runConfigCommand, this command doesn't open them and so
  // has no refusal to report.
  const Config config = buildConfig(context, nullptr);
  printJson(Json{{"arguments", config.helperArguments()}, {"environment", config.processEnvironment()}});
  return 0;
}

int runTraceCommand(const ProbeContext& context, const std::string& command,
                    const std::vector<std::string>& arguments) {
  // The whole log line must be one argument; two unquoted words make two arguments and a usage
  // error.
  if (arguments.size() != 1) return unknown(command);
  const SystemClock clock;
  AppLog(context.options.appLog, clock).trace(arguments[0]);
  return 0;
}

int runStoreCheckCommand(const ProbeContext& context, const std::string& command,
                         const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return unknown(command);
  // The answer is the exit status: 0 with no output when the check allows the store, 1 with the
  // reason on standard error when it refuses.
  const Status<> allowed = StoreSafety(context.environment, context.folders.data).check(arguments[0], arguments[1]);
  return allowed ? 0 : stopForTests(allowed.error());
}

// Each branch tests the word and the argument count together, so "show" with an extra word matches
// none of them and reaches the last usage error.
int runPrefsCommand(const ProbeContext& context, const std::string&, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return probeUsage("prefs needs show, set or captures");
  const std::string& what = arguments[0];
  if (what == "show" && arguments.size() == 1) {
    NotificationCenter center;
    const Result<AppPreferences> opened = openPreferences(context, center);
    if (!opened) return stopForTests(opened.error());
    const AppPreferences& preferences = opened.value();
    // Starting from an empty object makes an empty exclusion list print as {} and not as null.
    Json apps = Json::object();
    for (const auto& [id, name] : preferences.historyExcludedApps()) apps[id] = name;
    printJson(Json{{"historyEnabled", preferences.historyEnabled()},
                   {"historyExcludedApps", apps},
                   {"shareScreen", preferences.shareScreen()},
                   {"userName", preferences.userName()},
                   {"voice", preferences.voice()}});
    return 0;
  }
  if (what == "set" && arguments.size() == 3) {
    // Any JSON value, scalars included; a text that does not parse is a usage error.
    Json value = Json::parse(arguments[2], nullptr, false);
    // Parsing comes before the store is opened, so a bad value leaves it untouched. 5, null and
    // "en" with its JSON quotes are accepted; a bare en is not.
    if (value.is_discarded()) return probeUsage("prefs set needs a JSON value");
    NotificationCenter center;
    const Result<AppPreferences> opened = openPreferences(context, center);
    if (!opened) return stopForTests(opened.error());
    const AppPreferences& preferences = opened.value();
    // A non-zero error code means the set failed, which gives status 1, not a usage error.
    if (std::error_code error = preferences.defaults().set(arguments[1], std::move(value))) {
      std::fprintf(stderr, "corvantis-probe: %s\n", error.message().c_str());
      return 1;
    }
    return 0;
  }
  if (what == "captures" && arguments.size() <= 2) {
    NotificationCenter center;
    const Result<AppPreferences> opened = openPreferences(context, center);
    if (!opened) return stopForTests(opened.error());
    const AppPreferences& preferences = opened.value();
    // Without an app id the question is put with nullopt. Either answer exits with 0, so a caller
    // must read the printed word.
    const std::optional<std::string> id = arguments.size() == 2 ? std::optional(arguments[1]) : std::nullopt;
    std::puts(preferences.captures(id) ? "true" : "false");
    return 0;
  }
  return probeUsage("unknown prefs command");
}

}  // namespace orvanel::app::probe
