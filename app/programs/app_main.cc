// Runs the app: the delegate with its neighbours, assembled feature by feature over the
// process's environment, on the GLib loop until the application terminates.
#include "app/programs/app_main.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/hands/hands.h"
#include "app/compose/audio_neighbours.h"
#include "app/gtk/desktop_application.h"
#include "app/gtk/escape_monitors.h"
#include "app/gtk/gtk_local_input_monitor.h"
#include "app/gtk/gtk_own_windows.h"
#include "app/history-window/gtk/activity_history_panel.h"
#include "app/history/activity_history.h"
#include "app/history/history_window_frames.h"
#include "app/compose/history_submenu.h"
#include "app/gtk/home_window.h"
#include "app/compose/live_screen_reader.h"
#include "app/screen/conversation_reader.h"
#include "app/compose/app_environment.h"
#include "app/compose/audio_assembly.h"
#include "app/compose/history_assembly.h"
#include "app/compose/live_assembly.h"
#include "app/compose/pages_assembly.h"
#include "app/compose/presence_assembly.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/mark_icon.h"
#include "app/gtk/menu_widgets.h"
#include "app/gtk/status_notifier_item.h"
#include "app/gtk/teach_card_window.h"
#include "app/draw/layer.h"
#include "app/live/teaching/recorder_teaching.h"
#include "app/compose/stored_chats.h"
#include "app/gtk/surface_windows.h"
#include "app/gtk/web_windows.h"
#include "app/surfaces/data/surface_account.h"
#include "app/surfaces/onboarding/onboarding.h"
#include "app/surfaces/settings/desktop_seams.h"
#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/paths/private_folder.h"
#include "app/core/log/store_safety.h"
#include "app/core/prefs/app_start.h"
#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/compose/account_neighbour.h"
#include "app/shell/app.h"
#include "app/shell/app_mode.h"
#include "app/live/app_live.h"
#include "app/speech/realtime/beast_ws_transport.h"
#include "base/environment.h"

namespace orvanel::app::programs {
namespace {

using namespace orvanel::app::shell;

int refuse(const std::string& why) {
  std::fprintf(stderr, "OrvanelCorvantis: %s\n", why.c_str());
  return 1;
}

gboolean terminateOnSignal(gpointer data) {
  static_cast<ports::ApplicationPort*>(data)->terminate();
  return G_SOURCE_CONTINUE;
}

// Whether Control is held on the X server right now: the state of the click the tray host
// reports is gone by the time its call arrives.
bool controlHeldNow() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return false;
  GdkModifierType state{};
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &state);
  return (state & GDK_CONTROL_MASK) != 0;
}

GDBusConnection* sessionBus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// The description of a display that GTK could not open, for the refusal.
std::string missingDisplay(const Environment& environment) {
  const std::optional<std::string> x11 = lookup(environment, "DISPLAY");
  const std::optional<std::string> wayland = lookup(environment, "WAYLAND_DISPLAY");
  if ((!x11 || x11->empty()) && (!wayland || wayland->empty())) {
    return "no display: DISPLAY is not set; the app needs a desktop session";
  }
  return "cannot open the display " + (x11 && !x11->empty() ? *x11 : *wayland);
}

// The delegate's seams to the process: a GTK application on the display, single instance,
// with its menubar, windows, Escape monitors and tray item (none without a session bus).
class DelegateHost {
 public:
  // GTK must have been initialised on a display.
  DelegateHost(const Config& config, const Trace& trace)
      : desktopApplication_(std::make_unique<gtk::DesktopApplication>()),
        bus_(sessionBus()),
        statusItem_(bus_, gtk::loadMark(config.paths().resources + "/mark.png"), trace) {
    if (bus_) g_object_unref(bus_);
  }

  GtkApplication* gtkApplication() const { return desktopApplication_->application(); }
  gtk::X11EscapeMonitors& desktopMonitors() { return desktopMonitors_; }

  // The seams the delegate gets from the host.
  void fill(AppSeams& seams) {
    seams.statusItem = &statusItem_;
    seams.application = desktopApplication_.get();
    seams.escapeMonitors = &desktopMonitors_;
  }

  // Runs `app` until the application terminates; returns the exit status.
  int run(const std::shared_ptr<App>& app, const std::vector<std::string>& arguments) {
    statusItem_.onClick = [weak = std::weak_ptr<App>(app)](IconClick click) {
      if (auto self = weak.lock()) self->iconClicked(click);
    };
    statusItem_.controlHeld = controlHeldNow;
    statusItem_.onPopup = [](const ports::Menu& menu, int x, int y) { gtk::popUpMenuAt(ports::copyMenu(menu), x, y); };
    bool terminated = false;
    auto terminateOnce = [&] {
      if (terminated) return;
      terminated = true;
      app->applicationWillTerminate();
    };
    ports::ApplicationPort* application = desktopApplication_.get();
    const guint termSource = g_unix_signal_add(SIGTERM, terminateOnSignal, application);
    const guint intSource = g_unix_signal_add(SIGINT, terminateOnSignal, application);

    // The application's startup launches the delegate, its shutdown ends it; addresses on
    // the command line arrive through `open` once it has launched.
    desktopApplication_->onStartup = [&app] { app->applicationDidFinishLaunching(); };
    // Listening ends as soon as the quit comes; the shutdown after the run finds it done.
    desktopApplication_->onTerminate = terminateOnce;
    desktopApplication_->onShutdown = terminateOnce;
    desktopApplication_->onReopen = [&app] { app->applicationShouldHandleReopen(); };
    desktopApplication_->onOpen = [&app](const std::vector<std::string>& urls) { app->open(urls); };
    const int status = desktopApplication_->run(applicationArguments(arguments));
    desktopApplication_->onTerminate = nullptr;
    g_source_remove(termSource);
    g_source_remove(intSource);
    return status;
  }

 private:
  std::unique_ptr<gtk::DesktopApplication> desktopApplication_;
  GDBusConnection* bus_;
  gtk::StatusNotifierItem statusItem_;
  gtk::X11EscapeMonitors desktopMonitors_;
};

}  // namespace

int runApplication(const std::vector<std::string>& arguments) {
  const Environment environment = currentEnvironment();
  // The app's folders, resolved once: every store of this run lies below the same home.
  // Resolved before the toolkit starts, which may make the runtime folder.
  const ProgramFolders folders = resolveProgramFolders(Program::kApp, environment);
  // A desktop app without a display would run unseen until it is killed: it says so and
  // ends before it makes or opens anything.
  if (!gtk_init_check(nullptr, nullptr)) return refuse(missingDisplay(environment));
  const std::optional<std::string> self = compose::runningExecutable();
  Result<std::unique_ptr<compose::AppProcess>> opened =
      compose::AppProcess::open(environment, folders, self.value_or(arguments.empty() ? "." : arguments[0]));
  if (!opened.ok()) return refuse(opened.error());
  compose::AppProcess& process = *opened.value();
  compose::AppEnvironment env = process.environment(environment, self);
  // The chat threads open before the delegate exists: in test mode a store inside the user's
  // data stops the program here.
  Result<std::unique_ptr<app::ChatStore>> chats = compose::openChatStore(env);
  if (!chats.ok()) return refuse(chats.error());
  // The realtime sockets' I/O thread outlives the conversation that uses it.
  WsIoThread wsIo;
  DelegateHost host(env.config, env.trace);
  compose::SharedDesktop shared(env.loop, environment, env.desktopOptions, env.trace);
  env.desktop = &shared.desktop();
  env.waitOutsideDesktop = shared.serialized().waiting();
  const auto screens = std::make_unique<gtk::GtkScreens>();
  env.screens = screens.get();

  AppParts parts;
  parts.account = std::make_unique<compose::AccountNeighbour>(env.config, env.loop, env.trace, environment);
  auto storedChats = std::make_unique<compose::StoredChats>(std::move(chats).value(), *env.preferences);
  app::ChatStore& chatStore = storedChats->store();
  parts.chats = std::move(storedChats);
  compose::AudioAssembly audio(env, parts);
  shared.permissions().setMicrophoneCheck([&audio] { return audio.layer().inputAvailable(); });
  compose::PresenceAssembly presence(env, parts, audio.sounds(), host.desktopMonitors(), shared.permissions());
  parts.historyMenu = std::make_unique<compose::HistorySubmenu>(*env.preferences, *env.center);
  compose::HistoryAssembly history(env, process.start().safety, host.gtkApplication());
  compose::PagesAssembly pages(env, parts, chatStore, host.gtkApplication(), shared.permissions(), audio.audio(),
                               *audio.sounds(), [&history] { return history.workStore(); });
  parts.makeHistoryPanel = [&history](ports::HistoryPort& recorded, std::shared_ptr<hands::Hands> hands) {
    return history.makePanel(recorded, std::move(hands));
  };
  compose::AppConversations conversations(env, wsIo, chatStore, history, presence.teachCard());
  parts.makeLive = [&conversations](const ports::LiveArguments& live) { return conversations.make(live); };
  // The windows the local Escape monitor tells apart; compared, never used, once gone.
  host.desktopMonitors().windowKind = [&pages, &history](GtkWindow* window) {
    if (window == pages.homeWindow()) return ports::KeyPress::Window::kHome;
    if (window == history.window()) return ports::KeyPress::Window::kHistory;
    return ports::KeyPress::Window::kOther;
  };

  AppSeams seams;
  seams.loop = &env.loop;
  seams.config = &env.config;
  seams.preferences = env.preferences;
  seams.trace = env.trace;
  seams.permissions = &shared.permissions();
  seams.isExecutableFile = isExecutableFile;
  seams.rereadConfiguration = [&process] { process.start().config.rereadDotEnv(); };
  host.fill(seams);
  std::shared_ptr<App> app = App::create(std::move(parts), std::move(seams));
  conversations.setDelegate(app);
  const int status = host.run(app, arguments);
  app.reset();
  return status;
}

}  // namespace orvanel::app::programs
