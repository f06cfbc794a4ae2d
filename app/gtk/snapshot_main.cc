/*
 * Renders one page of the app to a PNG file and then ends the process. The stores, the
 * configuration, the desktop and the account are built as locals of a single function and handed
 * to a SurfaceSnapshot as a set of callbacks, the seams. The snapshot runs from the main loop and
 * calls back for windows, for the pill, for writing the file and for the final exit. Most
 * callbacks capture those locals by reference, which holds because the function never returns: the
 * process ends inside the last callback.
 */
#include "app/gtk/snapshot_main.h"

#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "app/account/default_account.h"
#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/paths/private_folder.h"
#include "app/core/log/store_safety.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/paths/config.h"
#include "app/core/paths/runtime_paths.h"
#include "app/core/prefs/app_preferences.h"
#include "app/core/process/desktop_opener.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/home_window.h"
#include "app/gtk/surface_windows.h"
#include "app/presence/glow_pill.h"
#include "app/presence/panel_host.h"
#include "app/shell/desktop_permissions.h"
#include "app/surfaces/data/service_surface_account.h"
#include "app/surfaces/data/surface_data.h"
#include "app/surfaces/settings/desktop_seams.h"
#include "app/surfaces/snapshot/surface_snapshot.h"
#include "base/environment.h"
#include "base/private_file.h"

namespace orvanel::app::gtk {

// Resolves the /proc/self/exe link to the real path of the executable and derives the bundle from
// it. If the link cannot be resolved, "." is used, so the result is then relative to the working
// directory.
std::string runningBundle() {
  char buffer[PATH_MAX];
  const char* real = ::realpath("/proc/self/exe", buffer);
  return bundleOfExecutable(real != nullptr ? std::string(real) : std::string("."));
}

namespace {

// Flushes standard output by hand because _exit skips the stdio buffers: a line still held there
// would be lost. An empty line means nothing is written to standard error.
[[noreturn]] void endProcess(int status, const std::string& line) {
  std::fflush(stdout);
  if (!line.empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  // No clean-up: the web process and the toolkit are left to the system.
  ::_exit(status);
}

// The pill of the "notch" page: the app's own pill on the main screen, drawn into its
// layers with no window, so its pictures are the ones the pill would show.
class HeadlessNotchPill final : public surfaces::SnapshotPill {
 public:
  HeadlessNotchPill(MainLoop& loop, const std::string& markPath) : pill_(loop, screens_, sounds_, host_, options(markPath)) {}

  // Typing is closed first whatever the new state, so a page rendered after "typing" does not keep
  // the open field. A state name that matches no branch leaves the pill otherwise as it was.
  void enter(const std::string& state) override {
    pill_.closeTyping();
    if (state == "idle") {
      pill_.prepare();
      pill_.dismiss();
    } else if (state == "hearing") {
      pill_.set(ports::PillMode::kHearing, "open the context cache file", presence::GlowPill::kLinger);
      // A fixed chunk of 480 equal bytes stands in for the microphone, so the pill gets the same
      // sound in each run.
      pill_.micAudio(ports::Audio(480, std::byte{0x28}));
    } else if (state == "working") {
      pill_.set(ports::PillMode::kWorking, "Opening context-cache.html", presence::GlowPill::kLinger);
    } else if (state == "speaking") {
      pill_.set(ports::PillMode::kSpeaking, "Opened context-cache.html", presence::GlowPill::kLinger);
    } else if (state == "typing") {
      pill_.openTyping();
    }
  }
  std::optional<std::vector<std::uint8_t>> render() override { return pill_.snapshotPNG(); }

 private:
  static presence::GlowPillOptions options(const std::string& markPath) {
    presence::GlowPillOptions options;
    options.markPath = markPath;
    return options;
  }

  // Declaration order matters: members are initialised from top to bottom, and pill_ is built from
  // the three above it. It is also destroyed first, while they still exist.
  GtkScreens screens_;
  ports::SilentSounds sounds_;
  presence::HeadlessPanelHost host_;
  presence::GlowPill pill_;
};

}  // namespace

void runSnapshot(const std::string& page, const std::string& output, const std::optional<std::string>& section) {
  const Environment environment = currentEnvironment();
  // The app's folders, resolved once: every store of this run lies below the same home.
  const ProgramFolders folders = resolveProgramFolders(Program::kApp, environment);
  // Worked out before the preferences open, since its testing() answer helps choose which defaults
  // path they use.
  const StoreSafety safety(environment, folders.data);
  Result<std::string> defaultsPath = chooseDefaultsPath(environment, folders.preferences, safety.testing());
  // Ends here, before the preferences store is opened, when no defaults path can be chosen.
  if (!defaultsPath.ok()) endProcess(1, defaultsPath.error());
  NotificationCenter center;
  const SystemClock clock;  // names a preferences file set aside
  AppPreferences preferences(std::make_shared<PreferenceStore>(
      folders.preferences, defaultsPath.value(), clock), center, safety.testing());
  ConfigInputs inputs;
  inputs.bundle = runningBundle();
  inputs.environment = environment;
  inputs.folders = folders;
  inputs.pid = ::getpid();
  // Reads the voice from the preferences at the time of the call, so preferences must outlive the
  // config.
  inputs.storedVoice = [&preferences] { return preferences.storedVoice(); };
  const Config config = Config::build(std::move(inputs));

  prepareWebKitRendering();
  // gtk_init_check returns FALSE without a display, where gtk_init would end the process itself.
  // The run goes on, and displayUsable below passes the answer to the snapshot.
  const bool display = gtk_init_check(nullptr, nullptr) == TRUE;
  GlibMainLoop loop;
  const AppLog log(preparePrivateFilePath(folders, kAppLogName), loop.clock());
  const Trace trace = log.tracer();
  // A preferences file that could not be used was set aside at the start: said once, here.
  if (const std::optional<std::string>& report = preferences.defaults().loadReport()) trace(*report);
  auto launcher = std::make_shared<SpawnProcessLauncher>(loop);
  GioDesktopOpener opener(launcher, environment);

  WebKitViewSetup setup;
  setup.webFolder = config.paths().resources + "/web";
  setup.folders = webKitFolders(folders.data, environment, folders.home);
  setup.openLink = [&opener](const std::string& uri) { opener.open(uri); };
  setup.trace = [trace](const std::string& line) { trace(line); };
  // Null without a display. The settings services take the pointer as it is, but makeHome
  // dereferences it and so needs a usable display.
  std::unique_ptr<GtkSurfaceToolkit> toolkit = display ? std::make_unique<GtkSurfaceToolkit>(setup) : nullptr;

  // The desktop keeps its records in the engine's folders below the same home, as the engine does.
  const platform::DesktopOptions desktopOptions = platform::desktopOptionsBelow(folders.home, environment);
  std::unique_ptr<platform::Desktop> desktop =
      shell::chooseDesktop(environment, desktopOptions, [trace](const std::string& m) { trace(m); });
  // A second desktop, used only for reading permissions. Its trace callback is empty, so the
  // choice made above is not reported twice.
  shell::DesktopPermissions reader(shell::chooseDesktop(environment, desktopOptions, {}));
  surfaces::DesktopSurfacePermissions permissions(reader, loop, trace);
  // The account with its default configuration, as the app makes it; the window only reads it.
  account::DefaultAccount serviceAccount(config, loop, trace, environment);
  surfaces::ServiceSurfaceAccount account(serviceAccount.account());

  surfaces::SnapshotSeams seams;
  seams.loop = &loop;
  seams.toolkit = toolkit.get();
  seams.silenceSounds = [] {};  // this process makes no sound
  seams.displayUsable = [display] { return display; };
  // getenv gives null when DISPLAY is unset, and a null pointer must not be appended to a string.
  // The message then ends after the colon.
  const char* name = std::getenv("DISPLAY");
  seams.displayProblem = std::string("Cannot open display: ") + (name != nullptr ? name : "");
  seams.makeSettings = [&] {
    surfaces::SettingsServices services;
    services.loop = &loop;
    services.toolkit = toolkit.get();
    services.account = &account;
    services.preferences = &preferences;
    services.center = &center;
    services.permissions = &permissions;
    services.sounds = surfaces::preferenceSoundSettings(preferences.defaults());
    services.voice = [&config] { return config.voice(); };
    // The callback below outlives this call of makeSettings, so it copies the plain pointer
    // instead of referring to this local. The desktop itself stays owned by runSnapshot.
    platform::Desktop* raw = desktop.get();
    services.runningApps = [raw] { return surfaces::desktopRunningApps(*raw); };
    return std::make_unique<surfaces::SettingsWindow>(std::move(services), true);
  };
  seams.makeHome = [&](const std::optional<std::string>& fragment) -> std::unique_ptr<surfaces::SnapshotHome> {
    ChatStoreSetup chats;
    chats.clock = &loop.clock();
    chats.environment = environment;
    chats.data = folders.data;
    chats.trace = trace;
    return SnapshotHomePanel::make(loop, *toolkit, opener, std::move(chats), surfaces::SurfaceData::skillsRoot(config),
                                   fragment);
  };
  seams.makePill = [&]() -> std::unique_ptr<surfaces::SnapshotPill> {
    return std::make_unique<HeadlessNotchPill>(loop, config.paths().resources + "/mark.png");
  };
  // The PNG bytes are viewed in place, not copied. An empty error_code means success; a failure
  // carries its error number in the generic category, so the caller can turn it into a message.
  seams.write = [](const std::string& path, const std::vector<std::uint8_t>& png) -> std::error_code {
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    const auto written = replaceFileDurably(path, bytes, 0644);
    if (written) return {};
    return std::error_code(written.error().error, std::generic_category());
  };
  // Flushed line by line: standard output is fully buffered when it goes to a pipe or a file, and
  // a reader there would otherwise see nothing until the exit.
  seams.printLine = [](const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  };
  seams.finish = [](int status, const std::string& line) { endProcess(status, line); };

  // The seams are moved into the snapshot, so nothing may be added to them after this line.
  surfaces::SurfaceSnapshot snapshot(page, output, section, std::move(seams));
  // Posted instead of called, so that the snapshot starts from within a turn of the loop that
  // drives it.
  loop.post([&snapshot] { snapshot.run(); });
  // There is no exit condition: the finish callback ends the process from inside a turn. The
  // destructors of the locals above therefore do not run.
  for (;;) loop.iterate(true);
}

}  // namespace orvanel::app::gtk
