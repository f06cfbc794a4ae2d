// App: the interactive app's delegate. It owns every long-lived component, connects them at
// launch, decides whether a voice conversation can exist, shows the conversation's state on
// the status item and the pill, runs the health check, and shuts the conversation, the
// activity history and the action service down at quit.
//
// The delegate knows no toolkit: it reaches its neighbours through the interfaces of
// neighbours.h and the desktop through the seams there. Everything runs on the loop thread.
// Every handler it installs holds it weakly, so a callback raised after the delegate is
// gone does nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/core/paths/config.h"
#include "app/core/prefs/app_preferences.h"
#include "app/ports/neighbours.h"

namespace orvanel::app::shell {

// The components the delegate owns, made by whoever builds the app: the real modules (or
// their inert stand-ins) in the program, recording fakes in tests.
struct AppParts {
  std::unique_ptr<ports::AccountPort> account;
  std::unique_ptr<ports::ChatStorePort> chats;
  // Shared: a few sounds still play after the delegate is gone.
  std::shared_ptr<ports::SoundPort> sounds;
  std::unique_ptr<ports::AudioPort> audio;
  std::unique_ptr<ports::PillPort> pill;
  std::unique_ptr<ports::CursorPort> cursor;
  std::unique_ptr<ports::NoticePort> panel;
  std::unique_ptr<ports::ThinkingPort> steps;
  std::unique_ptr<ports::CommandTapPort> rightCommand;
  std::unique_ptr<ports::PointingOverlayPort> pointingOverlay;
  std::unique_ptr<ports::PointedContextPort> pointedCapture;
  std::unique_ptr<ports::TeachCardPort> teachCard;
  std::unique_ptr<ports::HistoryMenuPort> historyMenu;
  std::unique_ptr<ports::VoiceCapturePort> voiceCapture;
  std::unique_ptr<ports::VoicePreviewPort> voicePreview;

  // Made on first use.
  std::function<std::unique_ptr<ports::HomePort>()> makeHome;
  std::function<std::unique_ptr<ports::SettingsPort>()> makeSettings;
  std::function<std::unique_ptr<ports::OnboardingPort>()> makeOnboarding;
  std::function<std::unique_ptr<ports::WorkPort>(ports::HistoryPort&)> makeWorkPanel;
  std::function<std::unique_ptr<ports::HistoryWindowPort>(ports::HistoryPort&, std::shared_ptr<hands::Hands>)> makeHistoryPanel;
  // Made on the voice path only.
  std::function<std::shared_ptr<ports::LivePort>(const ports::LiveArguments&)> makeLive;
};

// The seams to the desktop and the process; each must outlive the delegate.
struct AppSeams {
  MainLoop* loop = nullptr;
  const Config* config = nullptr;
  AppPreferences* preferences = nullptr;
  Trace trace;
  ports::StatusItemPort* statusItem = nullptr;
  ports::ApplicationPort* application = nullptr;
  ports::EscapeMonitorsPort* escapeMonitors = nullptr;
  ports::PermissionsPort* permissions = nullptr;
  // Reads the configuration's ".env" file again; called on a reopen while there is no
  // conversation. May be empty.
  std::function<void()> rereadConfiguration;
  // Whether `path` names a regular file (links followed) that the user may execute.
  std::function<bool(const std::string& path)> isExecutableFile;
  // Told of every call the delegate makes on the action-service client ("Hands.doctor",
  // "Hands.skills", "Hands.stop"), just before it is made; may be empty.
  std::function<void(const std::string& call, const Json& args)> observeHands;
};

// The event that caused a click on the status item.
enum class IconClick { kNone, kLeft, kRight, kControl };

// The status word of a status symbol, e.g. "Setup needed" for "exclamationmark.triangle".
std::string statusWord(const std::string& symbol);
// "Orvanel Corvantis · " + the status word.
std::string statusText(const std::string& symbol);

class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> create(AppParts parts, AppSeams seams);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up sequence.
  void applicationDidFinishLaunching();
  // The shutdown sequence.
  void applicationWillTerminate();

  void configureOnboarding();
  void startIntro(bool replay);

  void setIcon(const std::string& symbol);
  void render(ports::LiveState state);
  void toggle(const std::string& source);
  void teach(const std::string& source);
  void iconClicked(IconClick click);
  void toggleFromMenu() { toggle("menu"); }
  void teachFromMenu() { teach("menu"); }
  void openHome();
  void openSettings();
  void openHistory();

  // `timeMs`: when the key went down on the input backend's clock (see ports::KeyPress);
  // without it the loop's clock times the press.
  void escapePressed(std::optional<std::uint32_t> timeMs = std::nullopt);
  // The reopen event; always false.
  bool applicationShouldHandleReopen();
  // Addresses given to the app, in order.
  void open(const std::vector<std::string>& urls);

  // The Settings page's check action.
  void healthCheck();
  void localChecks();
  void showProblems();

  // Accessors for the layer that renders the menus and for tests.
  std::shared_ptr<ports::Menu> statusMenu() const { return menu_; }
  std::shared_ptr<ports::Menu> mainMenu() const { return mainMenu_; }
  ports::LivePort* live() const { return live_.get(); }
  ports::HomePort& home();
  ports::SettingsPort& settings();
  ports::OnboardingPort& onboarding();
  const std::map<std::string, std::string>& problems() const { return problems_; }

 private:
  App(AppParts parts, AppSeams seams);

  void trace(const std::string& line) const {
    if (seams_.trace) seams_.trace(line);
  }
  bool onboardingActive() { return onboarding().isActive(); }
  void notice(const std::string& title, const std::string& body) { parts_.panel->show(title, body, std::nullopt); }
  // What to do for a voice session in this build kind: sign in (release) or the key and
  // the file it goes in (development).
  std::string setupAdvice() const;
  // The "Setup needed" notice with that advice, also written to the log.
  void showSetupNeeded();
  // How to come back without a tray, said once when the onboarding ends; without a key the
  // setup advice stays in the same notice.
  void showNoTray();

  // On a reopen without a conversation: reads the configuration again and, with a speech
  // key now, starts the voice session as a launch with a key does.
  void startVoiceIfConfigured();
  // Shows the home panel with no notice over it.
  void showHome();
  // Without a conversation, says what is missing and how to add it (the control `source`
  // needs one) and answers true; with one, answers false.
  bool explainMissingVoice(const std::string& source);

  void installEscapeShortcut();
  // Whether the key was Escape and was handled; presses the key when it counts.
  static bool escapeFilter(const std::weak_ptr<App>& weak, const ports::KeyPress& key);
  void connectHome();
  void connectSettings();
  void connectPillHover();
  void buildMenus();
  void connectGestures();
  // The gestures report nothing any more (for the end of the app).
  void disconnectGestures();
  void startVoice(const std::string& key);
  void wire(ports::LivePort& live);
  // The conversation's teaching events to the teach card and pill, and the card's buttons
  // back to the conversation.
  void wireTeaching(ports::LivePort& live);
  // The demonstration is over, whatever learning makes of it: the pill no longer speaks of
  // teaching. It shows the conversation's state again; in a state that keeps the caption it
  // finds (thinking, working) the teaching caption gives way to the live one.
  void showTeachingOver();
  // The microphone capture to the audio engine and the conversation.
  void wireVoiceCapture();
  void previewVoice(std::function<void(const std::string&)> done);
  void openHistoryWindow();

  AppParts parts_;
  AppSeams seams_;
  std::unique_ptr<ports::SpeechOutputPort> speaker_;
  std::unique_ptr<ports::HomePort> home_;
  std::unique_ptr<ports::SettingsPort> settings_;
  std::unique_ptr<ports::OnboardingPort> onboarding_;
  std::unique_ptr<ports::WorkPort> workPanel_;
  std::unique_ptr<ports::HistoryWindowPort> historyPanel_;
  std::shared_ptr<ports::LivePort> live_;
  std::shared_ptr<ports::Menu> menu_;
  std::shared_ptr<ports::Menu> mainMenu_;
  std::vector<int> escapeMonitors_;
  std::optional<double> lastEscape_;
  // The event time of the press `lastEscape_` holds, to time the next press from.
  std::uint32_t lastEscapeMs_ = 0;
  int pointGeneration_ = 0;
  bool commandWasPaused_ = true;
  std::map<std::string, std::string> problems_;
};

}  // namespace orvanel::app::shell
