// The probe's command table: one row per command word, in the usage line's order.
#include "app/testing/probe/probe_command.h"

#include <cstdio>

#include "app/testing/probe/audio_command.h"
#include "app/testing/probe/context_command.h"
#include "app/testing/probe/gestures_command.h"
#include "app/testing/probe/panels_command.h"
#include "app/testing/probe/presence_command.h"
#include "app/testing/probe/surface_command.h"
#include "app/testing/probe/teach_command.h"

namespace orvanel::app::probe {
namespace {

using Words = std::vector<std::string>;

// A handler that needs the context but not the word.
template <int (*Run)(const ProbeContext&, const Words&)>
int withContext(const ProbeContext& context, const std::string&, const Words& arguments) {
  return Run(context, arguments);
}

// A handler that needs only the words.
template <int (*Run)(const Words&)>
int wordsOnly(const ProbeContext&, const std::string&, const Words& arguments) {
  return Run(arguments);
}

}  // namespace

const std::vector<ProbeCommand>& probeCommands() {
  static const std::vector<ProbeCommand> rows = {
      {"config", "config", runConfigCommand},
      {"env", "env", runEnvCommand},
      {"trace", "trace MESSAGE", runTraceCommand},
      {"store-check", "store-check PATH NAME", runStoreCheckCommand},
      {"prefs", "prefs show|prefs set KEY JSON|prefs captures [BUNDLE_ID]", runPrefsCommand},
      {"hands", "hands [--linger SECONDS] STEP…", withContext<runHandsCommand>},
      {"history", "history --dir DIR [--batch-limit N] STEP…", withContext<runHistoryCommand>},
      {"history-window",
       "history-window --dir DIR --dump FILE [--now EPOCH] [--dark] [--record] [--hands] [--shot PNG] [ACTION…]",
       withContext<runHistoryWindowCommand>},
      {"activity", "activity [--dir DIR] [--epoch SECONDS] [--seconds N] [--no-capture] [--no-start] STEP…",
       withContext<runActivityCommand>},
      {"app", "app [--linger SECONDS] STEP…", withContext<runAppCommand>},
      {"chats", "chats [--dir DIR] [--in-memory] [--read-only] STEP…", withContext<runChatsCommand>},
      {"realtime", "realtime [--url URL] [--for SECONDS] STEP…", withContext<runRealtimeCommand>},
      {"account", "account [--linger SECONDS] STEP…", withContext<runAccountCommand>},
      {"live", "live [--linger SECONDS] [--history-note TEXT] STEP…", withContext<runLiveCommand>},
      {"work-day", "work-day SECONDS FILE", wordsOnly<runWorkDayCommand>},
      {"surface", "surface settings|work [options] STEP…", withContext<runSurfaceCommand>},
      {"surface-data", "surface-data home|thread ID|skills [ROOT]", withContext<runSurfaceDataCommand>},
      {"mic-convert", "mic-convert --rate R [--frames F] --out FILE", wordsOnly<runMicConvertCommand>},
      {"wav-wrap", "wav-wrap", wordsOnly<runWavWrapCommand>},
      {"mic-switch", "mic-switch STEP…", wordsOnly<runMicSwitchCommand>},
      {"audio", "audio [--mic-out FILE] [--for S] STEP…", withContext<runAudioCommand>},
      {"sounds", "sounds [--for S] STEP…", withContext<runSoundsCommand>},
      {"preview-play", "preview-play STEP…", withContext<runPreviewPlayCommand>},
      {"note", "note format|voice-text", runContextCommand},
      {"ax-walk", "ax-walk --pid N --budget S", runContextCommand},
      {"ocr", "ocr", runContextCommand},
      {"screen", "screen STEP…", runContextCommand},
      {"pointing", "pointing …", runContextCommand},
      {"pill", "pill [OPTIONS] STEP…", runPresenceCommand},
      {"cursor", "cursor [OPTIONS] STEP…", runPresenceCommand},
      {"escape", "escape PRESS…", runPresenceCommand},
      {"home", "home [OPTIONS] STEP…", runPresenceCommand},
      {"thinking", "thinking [OPTIONS] STEP…", runPresenceCommand},
      {"gestures", "gestures [--listen SECONDS] [--no-undo]", withContext<runGesturesCommand>},
      {"teach",
       "teach record [OPTIONS]|teach card [OPTIONS] STEP…|teach appearance ROOT|teach flow [--linger S] STEP…",
       withContext<runTeachCommand>},
      {"notch", "notch make JSON|notch hover SAMPLE…", runPanelsCommand},
      {"theme", "theme colors|theme color RRGGBB A|theme glass W H [OPTIONS]", runPanelsCommand},
      {"notice", "notice [OPTIONS] STEP…", runPanelsCommand},
      {"loader", "loader [OPTIONS] STEP…", runPanelsCommand},
  };
  return rows;
}

int probeUsage(const std::string& why) {
  std::string line;
  for (const ProbeCommand& row : probeCommands()) {
    if (!line.empty()) line += '|';
    line += row.usage;
  }
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe [--bundle DIR] [--app-log FILE] [--service-log FILE] "
               "[--speed N] %s\n",
               why.c_str(), line.c_str());
  return kUsage;
}

int runProbeCommand(const ProbeContext& context) {
  const std::string& command = context.options.command[0];
  const std::vector<std::string> rest(context.options.command.begin() + 1, context.options.command.end());
  for (const ProbeCommand& row : probeCommands()) {
    if (row.name == command) return row.run(context, command, rest);
  }
  return probeUsage("unknown command " + command);
}

}  // namespace orvanel::app::probe
