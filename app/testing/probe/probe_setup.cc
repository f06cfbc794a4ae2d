// Builds the probe's context the way the app builds its own: bundle from the executable's
// real path, home from the environment, preferences by the test-mode rules.
#include "app/testing/probe/probe_setup.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/compose/live_assembly.h"
#include "app/core/log/app_log.h"
#include "app/core/log/store_safety.h"
#include "app/core/paths/private_folder.h"
#include "base/json_writer.h"

namespace orvanel::app::probe {
namespace {

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

std::optional<ProbeOptions> parseProbeOptions(const std::vector<std::string>& arguments) {
  ProbeOptions options;
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at].rfind("--", 0) == 0) {
    const std::string& name = arguments[at];
    if (at + 1 >= arguments.size()) return std::nullopt;
    const std::string& value = arguments[at + 1];
    if (name == "--bundle") {
      options.bundle = value;
    } else if (name == "--app-log") {
      options.appLog = value;
    } else if (name == "--service-log") {
      options.serviceLog = value;
    } else if (name == "--speed") {
      char* end = nullptr;
      options.speed = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(options.speed > 0)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    at += 2;
  }
  if (at >= arguments.size()) return std::nullopt;
  options.command.assign(arguments.begin() + static_cast<long>(at), arguments.end());
  return options;
}

ProbeContext makeContext(ProbeOptions options, Environment environment) {
  ProbeContext context;
  context.environment = std::move(environment);
  context.folders = resolveProgramFolders(Program::kApp, context.environment);
  context.home = context.folders.home;
  context.desktopOptions = platform::desktopOptionsFor(
      resolveProgramFolders(Program::kEngine, context.environment, context.home));
  if (options.appLog.empty()) {
    options.appLog = preparePrivateFilePath(context.folders, kAppLogName);
  }
  if (options.serviceLog.empty()) {
    options.serviceLog = preparePrivateFilePath(context.folders, kServiceLogName);
  }
  const std::optional<std::string> self = realPath("/proc/self/exe");
  context.bundle =
      options.bundle ? *options.bundle : bundleOfExecutable(self.value_or("./corvantis-probe"));
  if (self) {
    std::string beside = *self;
    beside.resize(beside.find_last_of('/') + 1);
    beside.append("OrvanelCorvantis");
    if (::access(beside.c_str(), X_OK) == 0) context.appExecutable = realPath(beside);
  }
  context.options = std::move(options);
  return context;
}

Result<AppPreferences> openPreferences(const ProbeContext& context, NotificationCenter& center) {
  const StoreSafety safety(context.environment, context.home);
  Result<std::string> path =
      chooseDefaultsPath(context.environment, context.folders.preferences, safety.testing());
  if (!path.ok()) return Error{path.error()};
  const SystemClock clock;
  auto store = std::make_shared<PreferenceStore>(
      context.folders.preferences, path.value(), clock);
  if (const std::optional<std::string>& report = store->loadReport()) {
    AppLog(context.options.appLog, clock).trace(*report);
  }
  return AppPreferences(std::move(store), center, safety.testing());
}

std::optional<AppPreferences> openPreferencesOrReport(const ProbeContext& context, NotificationCenter& center) {
  Result<AppPreferences> opened = openPreferences(context, center);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return std::nullopt;
  }
  return std::move(opened).value();
}

Config buildConfig(const ProbeContext& context, const AppPreferences* preferences) {
  ConfigInputs inputs;
  inputs.bundle = context.bundle;
  inputs.environment = context.environment;
  inputs.home = context.home;
  inputs.pid = ::getpid();
  if (preferences) inputs.storedVoice = [preferences] { return preferences->storedVoice(); };
  return Config::build(std::move(inputs));
}

int runWithRealtimeKey(const ProbeContext& context,
                       const std::function<int(AppPreferences& preferences, const Config& config, std::string key)>& run) {
  NotificationCenter center;
  std::optional<AppPreferences> opened = openPreferencesOrReport(context, center);
  if (!opened) return 1;
  AppPreferences preferences = std::move(*opened);
  const Config config = buildConfig(context, &preferences);
  std::optional<std::string> key = config.openAIKey();
  if (!key) {
    std::fprintf(stderr, "corvantis-probe: no realtime key configured\n");
    return 1;
  }
  return run(preferences, config, std::move(*key));
}

std::unique_ptr<app::ChatStore> openProbeChats(const ProbeContext& context, const Clock& clock, Trace trace) {
  ChatStoreSetup setup;
  setup.clock = &clock;
  setup.environment = context.environment;
  setup.home = context.home;
  setup.trace = std::move(trace);
  Result<std::unique_ptr<app::ChatStore>> chats = app::ChatStore::open(std::move(setup));
  if (!chats.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", chats.error().c_str());
    return nullptr;
  }
  return std::move(chats).value();
}

std::string testTone(std::size_t count, std::size_t& n) {
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count / 2; ++i, ++n) {
    const auto sample = static_cast<std::int16_t>(std::lround(8192 * std::sin(2 * M_PI * 440 * n / 24000.0)));
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<char>(bits & 0xff));
    bytes.push_back(static_cast<char>(bits >> 8));
  }
  return bytes;
}

void printJson(const Json& value) {
  Result<std::string> text = writeJson(value);
  if (!text.ok()) return;
  std::string line = std::move(text).value();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int runStepScript(const std::vector<Json>& steps, const std::function<StepOutcome(const Json& step)>& step) {
  for (const Json& each : steps) {
    if (const StepOutcome ended = step(each)) return *ended;
  }
  return 0;
}

bool readLinger(const std::vector<std::string>& arguments, double& seconds, std::size_t& first) {
  seconds = 0;
  first = 0;
  if (arguments.empty() || arguments[0] != "--linger") return true;
  char* end = nullptr;
  seconds = arguments.size() > 1 ? std::strtod(arguments[1].c_str(), &end) : -1;
  if (arguments.size() < 2 || end == arguments[1].c_str() || *end != '\0' || !(seconds >= 0)) {
    std::fprintf(stderr, "corvantis-probe: --linger needs a number of seconds\n");
    return false;
  }
  first = 2;
  return true;
}

compose::AppEnvironment probeEnvironment(const ProbeContext& context, const Config& config, MainLoop& loop,
                                         ProcessLauncher& launcher, Trace trace) {
  return compose::AppEnvironment{loop, launcher, config, std::move(trace), context.environment, context.home,
                                 context.folders, context.options.serviceLog, context.appExecutable,
                                 context.desktopOptions};
}

std::shared_ptr<hands::Hands> makeProbeHands(const ProbeContext& context, const Config& config,
                                      MainLoop& loop, ProcessLauncher& launcher, Trace trace) {
  return compose::assembleHands(probeEnvironment(context, config, loop, launcher, std::move(trace)));
}

}  // namespace orvanel::app::probe
