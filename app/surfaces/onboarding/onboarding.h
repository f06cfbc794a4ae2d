// Onboarding: the first-run introduction. It shows the "onboarding" page in a floating
// borderless panel and is the app's half of that page: it keeps the scene state, answers the
// page's messages, pushes the whole state after every change, asks for the permissions,
// signs in through the account, and lets the user try the assistant's gestures on practice
// material (scripted pill captions, a pretend step trace, a practice teaching card and a
// demonstration home window, with practice conversations in an in-memory chat store).
//
// Core logic on the loop: the window, the page and every collaborator are ports, so the
// probe and the tests run it in virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/core/prefs/app_preferences.h"
#include "app/ports/neighbours.h"
#include "app/surfaces/bridge/onboarding_surface.h"
#include "app/surfaces/bridge/window.h"
#include "app/surfaces/data/settings_payload.h"
#include "app/surfaces/data/surface_account.h"
#include "app/surfaces/onboarding/onboarding_flow.h"
#include "app/chats/chat_store.h"
#include "app/speech/sounds/sounds.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

// The microphone switch of the practice: the completion runs later on the loop with whether
// capture started.
class OnboardingAudio {
 public:
  virtual ~OnboardingAudio() = default;
  virtual void startAsync(std::function<void(bool)> completion) = 0;
  virtual void stopAsync() = 0;
};

// The practice teaching card: recording, learning and the checklist, and its buttons.
class OnboardingCard {
 public:
  virtual ~OnboardingCard() = default;
  virtual void showDemo() = 0;
  virtual void showLearning(const std::string& detail) = 0;
  virtual void showChecklist(const std::string& name, const std::vector<std::string>& inputs,
                             const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                             const std::vector<std::string>& inferred) = 0;
  virtual void hide(double after) = 0;
  std::function<void()> onEnd;
  std::function<void()> onCancel;
  std::function<void()> onKeep;
  std::function<void(const std::string&)> onImprove;
};

// A card that shows nothing, for an app without the teaching card.
class QuietOnboardingCard final : public OnboardingCard {
 public:
  void showDemo() override {}
  void showLearning(const std::string&) override {}
  void showChecklist(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                     const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void hide(double) override {}
};

// The sound effects as the onboarding plays them.
struct OnboardingSounds {
  std::function<void(Sound)> play;
  std::function<void(Sound)> loop;
  std::function<void(Sound)> stop;
};

// The four steps of the practice skill.
const std::vector<std::string>& onboardingSampleSteps();
// The strip a left press drags the window by: (x, y) in window points from the bottom-left
// corner, the window `width` × `height`.
bool isOnboardingDragPoint(double x, double y, double width, double height);

inline constexpr char kVoiceSetupNeeded[] = "Voice setup is needed before previewing.";
// The practice's longest pill captions; each fits the pill whole.
inline constexpr char kAskForMicrophone[] = "No microphone yet: see the Permissions step.";
inline constexpr char kMicrophoneFailed[] = "The microphone didn't start. Check your input.";
inline constexpr char kPracticeTeachPin[] = "Practice \u00b7 tap Right Alt to finish";
inline constexpr double kOnboardingWidth = 720;
inline constexpr double kOnboardingHeight = 520;

// What the onboarding works with; each pointer must outlive it. `trace`, `home` and `card`
// are shown only when windows are presented.
struct OnboardingServices {
  MainLoop* loop = nullptr;
  SurfaceToolkit* toolkit = nullptr;
  SurfaceAccount* account = nullptr;
  AppPreferences* preferences = nullptr;
  SurfacePermissions* permissions = nullptr;
  ports::PillPort* pill = nullptr;
  ports::ThinkingPort* trace = nullptr;
  ports::HomePort* home = nullptr;
  // Without `home`: makes the demonstration home window over the practice's chat store,
  // once, when the onboarding is made; the onboarding owns it and drops it before the store.
  std::function<std::unique_ptr<ports::HomePort>(app::ChatStore& store)> makeHome;
  OnboardingCard* card = nullptr;
  OnboardingAudio* audio = nullptr;
  OnboardingSounds sounds;
  SoundSettings soundSettings;
  // The voice in use: the stored choice, else the configured one, else "marin".
  std::function<std::string()> voice;
  // The main screen's visible area, in the screens' coordinates; none without a screen.
  std::function<std::optional<ports::Rect>()> mainVisibleFrame;
  // Calls the function after the screens or their work areas changed, while the token it
  // returns is kept; none: no observation.
  std::function<std::shared_ptr<void>(std::function<void()>)> watchScreens;
  // The page's surface; the onboarding makes a new one at every start.
  std::function<std::unique_ptr<OnboardingSurface>()> makeSurface;
  // The address of the intro video among the resources; none without one.
  std::function<std::optional<std::string>()> introVideo;
  bool presentsWindows = true;
  // Screen frames to use instead of the system's.
  std::optional<std::vector<ports::Rect>> screenFrames;
};

class Onboarding final : public ports::OnboardingPort {
 public:
  explicit Onboarding(OnboardingServices services);
  ~Onboarding() override;
  Onboarding(const Onboarding&) = delete;
  Onboarding& operator=(const Onboarding&) = delete;

  bool isActive() const override { return active_; }
  bool shouldPresent() const override;
  std::optional<ports::Rect> homeFrame() const override;
  void start(bool replay) override;
  void yieldToExternalUI() override;
  void bringForward() override;
  void back() override;
  void hover(bool hovering) override;
  void commandTap() override;
  void doubleTap() override;
  void teachTap() override;
  void submit(const std::string& text) override;
  void microphone(const ports::Audio& audio) override;
  bool closedByWindow() const override { return closedByWindow_; }

  void next();
  void skip();
  OnboardingScene scene() const { return flow_.scene(); }
  // The state object the page renders from.
  Json stateMessage() const;
  // Whether Continue (or, on the last scene, Finish) would act now.
  bool canContinue() const;
  // The practice store of the demonstrations' conversations.
  app::ChatStore& demoStore() { return *demoStore_; }
  // The window of the current run; none before the first start and after completion.
  Window* window() const { return window_.get(); }
  void positionWindow();

  // Replaceable: asks for microphone access; the default answers with the current reading,
  // or asks the system when it is not granted.
  std::function<void(std::function<void(bool)>)> requestMicrophone;
  // Replaceable: when set, handles every permission request.
  std::function<void(const std::string&)> requestPermission;

 private:
  using Step = std::function<void(Onboarding&)>;
  void receive(const std::string& type, const Json& body);
  void pushState();
  void send(const Json& message);
  void enter();
  void cleanupScene();
  void checkPermissions();
  void accountChanged();
  void previewVoice(const std::string& voice);
  void allow(const std::string& name);
  void complete();
  // The last scene's finish, by its key or its button: completes when the flow can,
  // otherwise goes to the permissions.
  void finishTour();
  void later(double delay, Step step);
  void setPill(ports::PillMode mode, std::optional<std::string> caption);
  void sceneDone(const char* name, Sound sound);
  void addConversation(const std::string& user, ChatKind kind, const std::string& assistant);
  void stopPoll();

  void startMicPractice();
  void finishMicPractice();
  void runDemo(const std::string& name);
  void runHandOff();
  void finishTeaching();
  void showChecklist();
  double uptime() const;

  OnboardingServices services_;
  std::unique_ptr<app::ChatStore> demoStore_;
  std::unique_ptr<ports::HomePort> ownedHome_;  // from `makeHome`; goes before the store
  std::unique_ptr<Window> window_;
  std::unique_ptr<OnboardingSurface> surface_;
  OnboardingFlow flow_;
  std::uint64_t generation_ = 0;
  std::optional<TaskId> poll_;
  std::shared_ptr<void> screensWatch_;
  std::string draftEmail_;
  std::string draftName_;
  std::string voiceStatus_ = "Tap Preview to hear your voice.";
  bool micActive_ = false;
  bool micRequested_ = false;
  bool spoke_ = false;
  double lastSpeech_ = 0;
  bool voiceFinished_ = false;
  bool sceneReady_ = false;
  bool teachingDemo_ = false;
  bool learningDemo_ = false;
  bool learnedDemo_ = false;
  bool externalPresentation_ = false;
  bool demoStarted_ = false;
  bool finishing_ = false;
  bool closedByWindow_ = false;
  bool homeShown_ = false;
  std::uint64_t previewGeneration_ = 0;
  std::optional<double> lastMeterTime_;
  std::optional<std::vector<bool>> lastPermissions_;
  bool active_ = false;
  std::shared_ptr<Onboarding*> self_;
};

}  // namespace orvanel::app::surfaces
