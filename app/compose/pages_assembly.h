// The pages' assembler: the app's pages (home, settings, onboarding, work) in WebKit views
// served from the app's resources, their links opened through the desktop's opener.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/compose/app_environment.h"
#include "app/compose/practice_home.h"
#include "app/core/process/desktop_opener.h"
#include "app/history/history_store.h"
#include "app/compose/audio_neighbours.h"
#include "app/gtk/practice_teach_card.h"
#include "app/gtk/presence_views.h"
#include "app/gtk/surface_windows.h"
#include "app/gtk/webkit_view.h"
#include "app/shell/app.h"
#include "app/shell/desktop_permissions.h"
#include "app/shell/inert_neighbours.h"
#include "app/surfaces/data/surface_account.h"
#include "app/surfaces/onboarding/onboarding.h"
#include "app/surfaces/settings/desktop_seams.h"
#include "app/chats/chat_store.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace orvanel::app::compose {

// How a page's web view loads and opens links: pages from the resources' web folder, links
// through the desktop's opener (its own launcher on `loop`), the view's lines in `trace`.
// `loop` must outlive it.
struct PageLinks {
  PageLinks(MainLoop& loop, const Environment& environment, const Config& config, Trace trace);

  PageLinks(const PageLinks&) = delete;
  PageLinks& operator=(const PageLinks&) = delete;

  std::shared_ptr<ProcessLauncher> launcher;
  GioDesktopOpener opener;
  gtk::WebKitViewSetup view;
};

class PagesAssembly {
 public:
  // Fills makeHome, makeSettings, makeOnboarding and makeWorkPanel of `parts`, each inert
  // without a display. The onboarding's pill is the one already in `parts`, its practice
  // microphone `microphone`, its sounds `sounds`; the work window reads its days from
  // `workStore`. The environment's preferences, center and screens (with a display) must be
  // set; everything passed must outlive the assembly, and the assembly the parts. The home
  // panel shows the threads of `chats`.
  PagesAssembly(const AppEnvironment& environment, shell::AppParts& parts, ChatStore& chats,
                GtkApplication* application,
                shell::DesktopPermissions& permissions, ports::AudioPort& microphone, EffectSounds& sounds,
                std::function<HistoryStore*()> workStore);

  PagesAssembly(const PagesAssembly&) = delete;
  PagesAssembly& operator=(const PagesAssembly&) = delete;

  // The latest home window, for the Escape monitor; compared, never used.
  GtkWindow* homeWindow() const { return homeWindow_; }

 private:
  // The practice microphone is the app's audio engine.
  class PracticeMicrophone final : public surfaces::OnboardingAudio {
   public:
    explicit PracticeMicrophone(ports::AudioPort& audio) : audio_(audio) {}
    void startAsync(std::function<void(bool)> completion) override { audio_.startAsync(std::move(completion)); }
    void stopAsync() override { audio_.stopAsync(); }

   private:
    ports::AudioPort& audio_;
  };

  std::unique_ptr<ports::HomePort> makeHome();
  std::unique_ptr<ports::SettingsPort> makeSettings();
  std::unique_ptr<ports::OnboardingPort> makeOnboarding();

  AppEnvironment environment_;
  const shell::CallLog silent_;
  ChatStore& chats_;
  PageLinks links_;
  gtk::GtkSurfaceToolkit toolkit_;
  std::unique_ptr<platform::Desktop> runningDesktop_;
  surfaces::DesktopSurfacePermissions permissions_;
  // The app's own account as the settings and onboarding pages use it.
  std::unique_ptr<surfaces::SurfaceAccount> account_;
  PracticeMicrophone microphone_;
  EffectSounds& sounds_;
  ports::PillPort* pill_;
  // The practice's step trace and teaching card: the app's own, from `parts`.
  ports::ThinkingPort* steps_;
  gtk::WindowTeachCard* teachCard_;
  std::unique_ptr<gtk::PracticeTeachCard> practiceCard_;
  std::vector<std::unique_ptr<gtk::CanvasWindow>> homeWindows_;
  GtkWindow* homeWindow_ = nullptr;
};

}  // namespace orvanel::app::compose
