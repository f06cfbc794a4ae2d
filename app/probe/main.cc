// corvantis-probe: drives the app core from a shell, for tests and debugging.
//   corvantis-probe [--bundle DIR] [--app-log FILE] [--service-log FILE] [--speed N] COMMAND …
// Commands: config, env, trace MESSAGE, store-check PATH NAME, prefs show|set|captures,
// hands [--linger SECONDS] STEP…,
// history --dir DIR [--batch-limit N] STEP…,
// history-window --dir DIR --dump FILE [--now EPOCH] [--dark] [--record] [--hands] [--shot PNG]
// [ACTION…], app [--linger SECONDS] STEP…,
// activity [--dir DIR] [--epoch SECONDS] [--seconds N] [--no-capture] [--no-start] STEP…,
// chats [--dir DIR] [--in-memory] [--read-only] STEP…, realtime [--url URL] [--for SECONDS] STEP…,
// account [--linger SECONDS] STEP…, live [--linger SECONDS] [--history-note TEXT] STEP…
// mic-convert --rate R [--frames F] --out FILE, wav-wrap, mic-switch STEP…,
// note format|voice-text, ax-walk --pid N --budget S, ocr, screen STEP…, pointing …,
// work-day SECONDS FILE, surface settings|work [options] STEP…, surface-data home|thread ID|skills,
// pill [OPTIONS] STEP…, cursor [OPTIONS] STEP…, escape PRESS…, home [OPTIONS] STEP…, thinking [OPTIONS] STEP…,
// gestures [--listen SECONDS] [--no-undo],
// audio [--mic-out FILE] [--for S] STEP…, sounds [--for S] STEP…, preview-play STEP…,
// teach record [OPTIONS]|card [OPTIONS] STEP…|appearance ROOT|flow [--linger S] STEP…,
// notch make|hover …, theme colors|color|glass …, notice [OPTIONS] STEP…, loader [OPTIONS] STEP…
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/memory/allocator_policy.h"
#include "app/core/log/store_safety.h"
#include "app/probe/probe_setup.h"
#include "app/probe/audio_command.h"
#include "app/probe/context_command.h"
#include "app/probe/surface_command.h"
#include "app/probe/panels_command.h"
#include "app/probe/presence_command.h"
#include "app/probe/gestures_command.h"
#include "app/probe/teach_command.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using namespace orvanel::app::probe;

int usage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe [--bundle DIR] [--app-log FILE] [--service-log FILE] "
               "[--speed N] config|env|trace MESSAGE|store-check PATH NAME|prefs show|prefs set KEY JSON|"
               "prefs captures [BUNDLE_ID]|hands [--linger SECONDS] STEP…|"
               "history --dir DIR [--batch-limit N] STEP…|"
               "history-window --dir DIR --dump FILE [--now EPOCH] [--dark] [--record] [--hands] [--shot PNG] "
               "[ACTION…]|"
               "activity [--dir DIR] [--epoch SECONDS] [--seconds N] [--no-capture] [--no-start] STEP…|"
               "app [--linger SECONDS] STEP…|"
               "chats [--dir DIR] [--in-memory] [--read-only] STEP…|"
               "realtime [--url URL] [--for SECONDS] STEP…|account [--linger SECONDS] STEP…|"
               "live [--linger SECONDS] [--history-note TEXT] STEP…|work-day SECONDS FILE|"
               "surface settings|work [options] STEP…|surface-data home|thread ID|skills [ROOT]|"
               "mic-convert --rate R [--frames F] --out FILE|wav-wrap|mic-switch STEP…|"
               "audio [--mic-out FILE] [--for S] STEP…|sounds [--for S] STEP…|preview-play STEP…|"
               "note format|voice-text|ax-walk --pid N --budget S|ocr|screen STEP…|pointing …|"
               "pill [OPTIONS] STEP…|cursor [OPTIONS] STEP…|escape PRESS…|home [OPTIONS] STEP…|thinking [OPTIONS] STEP…|"
               "gestures [--listen SECONDS] [--no-undo]|"
               "teach record [OPTIONS]|teach card [OPTIONS] STEP…|teach appearance ROOT|teach flow [--linger S] STEP…|"
               "notch make JSON|notch hover SAMPLE…|theme colors|theme color RRGGBB A|theme glass W H [OPTIONS]|"
               "notice [OPTIONS] STEP…|loader [OPTIONS] STEP…\n",
               why.c_str());
  return kUsage;
}

// A store that test mode refuses stops the probe: the refusal on standard error, status 1.
int stopForTests(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 1;
}

int configCommand(const ProbeContext& context) {
  NotificationCenter center;
  const Result<AppPreferences> opened = openPreferences(context, center);
  if (!opened) return stopForTests(opened.error());
  const AppPreferences& preferences = opened.value();
  const Config config = buildConfig(context, &preferences);
  const RuntimePaths& paths = config.paths();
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

int prefsCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage("prefs needs show, set or captures");
  const std::string& what = arguments[0];
  if (what == "show" && arguments.size() == 1) {
    NotificationCenter center;
    const Result<AppPreferences> opened = openPreferences(context, center);
    if (!opened) return stopForTests(opened.error());
    const AppPreferences& preferences = opened.value();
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
    if (value.is_discarded()) return usage("prefs set needs a JSON value");
    NotificationCenter center;
    const Result<AppPreferences> opened = openPreferences(context, center);
    if (!opened) return stopForTests(opened.error());
    const AppPreferences& preferences = opened.value();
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
    const std::optional<std::string> id = arguments.size() == 2 ? std::optional(arguments[1]) : std::nullopt;
    std::puts(preferences.captures(id) ? "true" : "false");
    return 0;
  }
  return usage("unknown prefs command");
}

}  // namespace

int main(int argc, char** argv) {
  orvanel::app::applyAllocatorPolicy();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::optional<ProbeOptions> options = parseProbeOptions(arguments);
  if (!options) return usage("malformed options or no command");
  const ProbeContext context = makeContext(std::move(*options), currentEnvironment());
  const std::string& command = context.options.command[0];
  const std::vector<std::string> rest(context.options.command.begin() + 1, context.options.command.end());

  if (command == "config" && rest.empty()) return configCommand(context);
  if (command == "env" && rest.empty()) {
    const Config config = buildConfig(context, nullptr);
    printJson(Json{{"arguments", config.helperArguments()}, {"environment", config.processEnvironment()}});
    return 0;
  }
  if (command == "trace" && rest.size() == 1) {
    const SystemClock clock;
    AppLog(context.options.appLog, clock).trace(rest[0]);
    return 0;
  }
  if (command == "store-check" && rest.size() == 2) {
    const Status<> allowed = StoreSafety(context.environment, context.home).check(rest[0], rest[1]);
    return allowed ? 0 : stopForTests(allowed.error());
  }
  if (command == "prefs") return prefsCommand(context, rest);
  if (command == "hands") return runHandsCommand(context, rest);
  if (command == "history") return runHistoryCommand(context, rest);
  if (command == "history-window") return runHistoryWindowCommand(context, rest);
  if (command == "activity") return runActivityCommand(context, rest);
  if (command == "chats") return runChatsCommand(context, rest);
  if (command == "realtime") return runRealtimeCommand(context, rest);
  if (command == "app") return runAppCommand(context, rest);
  if (command == "account") return runAccountCommand(context, rest);
  if (command == "live") return runLiveCommand(context, rest);
  if (command == "mic-convert") return runMicConvertCommand(rest);
  if (command == "wav-wrap") return runWavWrapCommand(rest);
  if (command == "mic-switch") return runMicSwitchCommand(rest);
  if (command == "note" || command == "ax-walk" || command == "ocr" || command == "screen" ||
      command == "pointing") {
    return runContextCommand(context, command, rest);
  }
  if (command == "work-day") return runWorkDayCommand(rest);
  if (command == "surface") return runSurfaceCommand(context, rest);
  if (command == "surface-data") return runSurfaceDataCommand(context, rest);
  if (command == "pill" || command == "cursor" || command == "escape" || command == "home" ||
      command == "thinking") {
    return runPresenceCommand(context, command, rest);
  }
  if (command == "gestures") return runGesturesCommand(context, rest);
  if (command == "audio") return runAudioCommand(context, rest);
  if (command == "sounds") return runSoundsCommand(context, rest);
  if (command == "preview-play") return runPreviewPlayCommand(context, rest);
  if (command == "teach") return runTeachCommand(context, rest);
  if (command == "notch" || command == "theme" || command == "notice" || command == "loader") {
    return runPanelsCommand(context, command, rest);
  }
  return usage("unknown command " + command);
}
