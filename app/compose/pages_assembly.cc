// Assembles the app's pages in WebKit views, or their inert stand-ins without a display.
#include "app/compose/pages_assembly.h"

#include "app/core/paths/private_folder.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/home_window.h"
#include "app/gtk/web_windows.h"
#include "app/compose/account_neighbour.h"
#include "app/presence/home_panel.h"
#include "app/surfaces/data/service_surface_account.h"
#include "app/surfaces/data/surface_data.h"

namespace orvanel::app::compose {

PageLinks::PageLinks(MainLoop& loop, const Environment& environment, const Config& config, Trace trace)
    : launcher(std::make_shared<SpawnProcessLauncher>(loop)), opener(launcher, environment) {
  view.webFolder = config.paths().resources + "/web";
  view.folders = gtk::webKitFolders(config.paths().dataFolder, environment, config.home());
  view.openLink = [this](const std::string& uri) { opener.open(uri); };
  view.trace = [trace = std::move(trace)](const std::string& line) { trace(line); };
}

namespace {

// The pages' view of the app's account: the real one the app started, else (an account
// port without a service behind it) one that is always unavailable.
std::unique_ptr<surfaces::SurfaceAccount> pagesAccount(shell::AppParts& parts) {
  if (auto* real = dynamic_cast<AccountNeighbour*>(parts.account.get())) {
    return std::make_unique<surfaces::ServiceSurfaceAccount>(real->account());
  }
  return std::make_unique<surfaces::UnavailableAccount>();
}

}  // namespace

PagesAssembly::PagesAssembly(const AppEnvironment& environment, shell::AppParts& parts, ChatStore& chats,
                             GtkApplication* application,
                             shell::DesktopPermissions& permissions, ports::AudioPort& microphone,
                             EffectSounds& sounds, std::function<HistoryStore*()> workStore)
    : environment_(environment),
      chats_(chats),
      links_(environment.loop, environment.environment, environment.config, environment.trace),
      toolkit_(links_.view, application),
      runningDesktop_(shell::chooseDesktop(environment.environment, environment.desktopOptions,
                                           [trace = environment.trace](const std::string& line) { trace(line); })),
      permissions_(permissions, environment.loop, environment.trace),
      account_(pagesAccount(parts)),
      microphone_(microphone),
      sounds_(sounds),
      pill_(parts.pill.get()),
      steps_(parts.steps.get()),
      teachCard_(dynamic_cast<gtk::WindowTeachCard*>(parts.teachCard.get())) {
  parts.makeHome = [this] { return makeHome(); };
  parts.makeSettings = [this] { return makeSettings(); };
  parts.makeOnboarding = [this] { return makeOnboarding(); };
  parts.makeWorkPanel = [this, workStore = std::move(workStore)](
                            ports::HistoryPort& history) -> std::unique_ptr<ports::WorkPort> {
    if (!environment_.display()) return std::make_unique<shell::InertWorkPanel>(silent_);
    return std::make_unique<gtk::WebWorkPanel>(environment_.loop, toolkit_, history, workStore, environment_.trace);
  };
}

std::unique_ptr<ports::HomePort> PagesAssembly::makeHome() {
  if (!environment_.display()) return std::make_unique<shell::InertHomePanel>(silent_);
  gtk::HomeWindow made = gtk::makeHomeWindow(*environment_.screens, toolkit_);
  auto home = std::make_unique<presence::HomePanel>(
      environment_.loop, *environment_.screens, chats_, std::move(made.surface), *made.window, links_.opener,
      surfaces::SurfaceData::skillsRoot(environment_.config));
  homeWindow_ = made.window->window();
  homeWindows_.push_back(std::move(made.window));
  return home;
}

std::unique_ptr<ports::SettingsPort> PagesAssembly::makeSettings() {
  if (!environment_.display()) return std::make_unique<shell::InertSettingsWindow>(silent_);
  surfaces::SettingsServices services;
  services.loop = &environment_.loop;
  services.toolkit = &toolkit_;
  services.account = account_.get();
  services.preferences = environment_.preferences;
  services.center = environment_.center;
  services.permissions = &permissions_;
  services.sounds = surfaces::preferenceSoundSettings(environment_.preferences->defaults());
  const Config& config = environment_.config;
  services.voice = [&config] { return config.voice(); };
  platform::Desktop* running = runningDesktop_.get();
  services.runningApps = [running] { return surfaces::desktopRunningApps(*running); };
  services.folders = Json{{"data", config.paths().data},
                          {"preferences", environment_.preferences->defaults().path()},
                          {"logs", choosePrivateFolder(environment_.folders).path()}};
  return std::make_unique<gtk::WebSettingsWindow>(std::move(services));
}

std::unique_ptr<ports::OnboardingPort> PagesAssembly::makeOnboarding() {
  if (!environment_.display()) return std::make_unique<shell::InertOnboarding>(silent_);
  surfaces::OnboardingServices services;
  services.loop = &environment_.loop;
  services.toolkit = &toolkit_;
  services.account = account_.get();
  services.preferences = environment_.preferences;
  services.permissions = &permissions_;
  services.pill = pill_;
  services.trace = steps_;
  if (teachCard_ != nullptr) {
    if (!practiceCard_) practiceCard_ = std::make_unique<gtk::PracticeTeachCard>(*teachCard_);
    services.card = practiceCard_.get();
  }
  services.audio = &microphone_;
  app::Sounds& effects = sounds_.effects();
  services.sounds.play = [&effects](app::Sound sound) { effects.play(sound); };
  services.sounds.loop = [&effects](app::Sound sound) { effects.loop(sound); };
  services.sounds.stop = [&effects](app::Sound sound) { effects.stop(sound); };
  services.soundSettings = surfaces::preferenceSoundSettings(environment_.preferences->defaults());
  const Config& config = environment_.config;
  services.voice = [&config] { return config.voice(); };
  gtk::GtkScreens* screenList = environment_.screens;
  services.mainVisibleFrame = [screenList]() -> std::optional<platform::Rect> {
    const std::optional<draw::Screen> main = screenList->mainScreen();
    if (!main) return std::nullopt;
    return main->visibleFrame;
  };
  services.watchScreens = [screenList](std::function<void()> changed) -> std::shared_ptr<void> {
    return std::make_shared<draw::ScreensObservation>(screenList->observe(std::move(changed)));
  };
  gtk::GtkSurfaceToolkit* toolkit = &toolkit_;
  services.makeSurface = [toolkit] {
    return std::make_unique<surfaces::WebSurface>(toolkit->makeWebView(), "onboarding");
  };
  // The demonstration home window shows the practice's conversations, from the
  // onboarding's own store; it is made the first time the practice shows it.
  services.makeHome = [this](app::ChatStore& store) -> std::unique_ptr<ports::HomePort> {
    return std::make_unique<PracticeHome>([this, &store]() -> std::unique_ptr<ports::HomePort> {
      gtk::HomeWindow window = gtk::makeHomeWindow(*environment_.screens, toolkit_);
      auto home = std::make_unique<presence::HomePanel>(environment_.loop, *environment_.screens, store,
                                                        std::move(window.surface), *window.window, links_.opener,
                                                        surfaces::SurfaceData::skillsRoot(environment_.config));
      homeWindows_.push_back(std::move(window.window));
      return home;
    });
  };
  return std::make_unique<surfaces::Onboarding>(std::move(services));
}

}  // namespace orvanel::app::compose
