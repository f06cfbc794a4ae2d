/*
 * Runs the first-launch tour: a borderless window with one page, a flow that picks the scene, and
 * practice scenes played with the pill, card, trace and home. Page messages arrive in receive(),
 * and taps, hovers and sound through their own methods. These change the flow or the scene flags,
 * and pushState() sends the page a full new state. enter() resets the scene through
 * cleanupScene(), which raises generation_ so that delayed steps of the scene just left do
 * nothing. start() must come first, since most methods return at once while active_ is false, and
 * complete() ends the run and calls onFinish.
 */
#include "app/surfaces/onboarding/onboarding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace orvanel::app::surfaces {
namespace {

using ports::PillMode;

constexpr char kPracticeSkillName[] = "Archive desktop videos";
constexpr char kHandOffHost[] = "drive.example.com";

// Trimmed of white space and line breaks at both ends.
std::string onboardingTrimmed(const std::string& text) {
  const char* const blanks = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  // A last non-blank character is certain here, because a first one was found.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// An empty string is a value and is returned. None means that the key is missing or holds
// something other than text.
std::optional<std::string> onboardingText(const Json& body, const char* key) {
  const Json* value = jsonMember(body, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool onboardingFlag(const Json& flags, const char* key) {
  const Json* value = jsonMember(flags, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

const std::vector<std::string>& onboardingSampleSteps() {
  static const std::vector<std::string> kSteps = {"Find the videos on your Desktop", "Open your archive folder in Drive",
                                                  "Upload the videos", "Check every upload finished"};
  return kSteps;
}

// The area is the top 56 points without the rightmost 110. As y grows upwards, a window of 800 ×
// 600 can be dragged where y is 544 to 600 and x is 0 up to, but not including, 690.
bool isOnboardingDragPoint(double x, double y, double width, double height) {
  return y <= height && y >= height - 56 && x >= 0 && x < width - 110;
}

// The initialisers read services_, not the parameter, which has been moved from by then. The flow
// made here is a first value that start() replaces.
Onboarding::Onboarding(OnboardingServices services)
    : services_(std::move(services)),
      flow_(services_.account->state().kind != AccountState::Kind::kUnavailable, false),
      self_(std::make_shared<Onboarding*>(this)) {
  draftName_ = services_.preferences->userName();
  ChatStoreSetup setup;
  // Practice chats go to a store in memory, apart from the user's own. If it fails to open,
  // demoStore_ stays empty, addConversation() does nothing and no home is made here.
  setup.inMemory = true;
  setup.clock = &services_.loop->clock();
  auto store = app::ChatStore::open(std::move(setup));
  if (store) demoStore_ = std::move(store).value();
  // A home passed in by the caller wins. One made here is owned by ownedHome_, and services_.home
  // merely points to it, so later code need not tell them apart.
  if (services_.home == nullptr && services_.makeHome && demoStore_) {
    ownedHome_ = services_.makeHome(*demoStore_);
    services_.home = ownedHome_.get();
  }

  // Callbacks given to longer-lived objects hold this weak pointer instead of `this`. After
  // destruction they find nothing and do nothing.
  std::weak_ptr<Onboarding*> weak = self_;
  const auto with = [weak](Step step) {
    return [weak, step = std::move(step)] {
      if (const auto self = weak.lock(); self && *self) step(**self);
    };
  };
  SurfaceAccount* account = services_.account;
  // The account's earlier callback is kept inside the new one and called first, even after this
  // object is gone.
  account->onChange = [previous = std::move(account->onChange), weak] {
    if (previous) previous();
    if (const auto self = weak.lock(); self && *self) (*self)->accountChanged();
  };
  if (OnboardingCard* card = services_.card) {
    card->onEnd = with([](Onboarding& self) { self.finishTeaching(); });
    card->onCancel = with([](Onboarding& self) {
      if (!self.active_ || self.finishing_) return;
      // Cancelling the demonstration leaves the teaching scene for the one before it, as back()
      // does.
      self.flow_.back();
      self.enter();
    });
    card->onKeep = with([](Onboarding& self) { self.next(); });
    card->onImprove = [weak](const std::string&) {
      if (const auto self = weak.lock(); self && *self) (*self)->showChecklist();
    };
  }
  if (ports::HomePort* home = services_.home) {
    // The practice home lists this one sample skill instead of the user's skills, and the
    // completion is called before the function returns.
    home->loadSkills = [](std::function<void(const Json&)> completion) {
      Json steps = Json::array();
      for (const std::string& step : onboardingSampleSteps()) steps.push_back(step);
      completion(Json::array({Json{{"id", "intro-sample"},
                                   {"name", kPracticeSkillName},
                                   {"goal", "Upload your Desktop videos to Drive"},
                                   {"steps", std::move(steps)},
                                   {"inputs", Json::array({Json{{"name", "Destination folder"}}})}}}));
    };
    home->onAsk = [weak](const std::string&) {
      if (const auto self = weak.lock(); self && *self) {
        (*self)->setPill(PillMode::kSpeaking, "This is a practice conversation.");
      }
    };
    home->onSettings = with([](Onboarding& self) {
      if (self.onSettings) self.onSettings();
    });
  }
  if (services_.watchScreens) {
    screensWatch_ = services_.watchScreens([weak] {
      if (const auto self = weak.lock(); self && *self && (*self)->active_) (*self)->positionWindow();
    });
  }
  // Completes at once when the flag is already set, otherwise when the permission request answers.
  // Code passing a completion must cope with both.
  requestMicrophone = [this](std::function<void(bool)> completion) {
    if (onboardingFlag(services_.permissions->flags(), "microphone")) {
      completion(true);
    } else {
      services_.permissions->request("microphone", std::move(completion));
    }
  };
  onPreview = [](std::function<void(const std::string&)> status) { status(kVoiceSetupNeeded); };
}

Onboarding::~Onboarding() {
  // Cancelled first, so that no further permission check is started by the loop.
  stopPoll();
  screensWatch_.reset();
  *self_ = nullptr;
  // The pointer was cleared before this reset because a callback now running may still hold a
  // locked copy. It then sees null instead of a dead object.
  self_.reset();
}

// Uses the monotonic clock, so setting the system time does not upset the pauses measured with it.
double Onboarding::uptime() const {
  return std::chrono::duration<double>(services_.loop->clock().monotonicNow()).count();
}

bool Onboarding::shouldPresent() const {
  const std::optional<Json> done = services_.preferences->defaults().get("onboardingDone");
  const AccountState account = services_.account->state();
  // A missing or non-boolean "onboardingDone" counts as not done.
  return OnboardingFlow::shouldPresent(done && done->is_boolean() && done->get<bool>(),
                                       account.kind != AccountState::Kind::kUnavailable,
                                       account.kind == AccountState::Kind::kSignedIn);
}

std::optional<ports::Rect> Onboarding::homeFrame() const {
  // There is a frame just while the notch scene has the home on screen.
  if (!active_ || !homeShown_ || services_.home == nullptr) return std::nullopt;
  return services_.home->screenRect();
}

void Onboarding::stopPoll() {
  if (poll_) services_.loop->cancel(*poll_);
  poll_.reset();
}

// A second start without `replay` merely raises the running tour. With `replay` it starts over,
// and the old scene is cleaned up first so that its delayed steps and sounds do not run into the
// new one.
void Onboarding::start(bool replay) {
  if (active_) {
    if (!replay) {
      bringForward();
      return;
    }
    cleanupScene();
    stopPoll();
  }
  active_ = true;
  if (onBegin) onBegin();
  const AccountState account = services_.account->state();
  // A new flow forgets the progress of an earlier run. checkPermissions() below gives it the
  // permission flags again.
  flow_ = OnboardingFlow(account.kind != AccountState::Kind::kUnavailable,
                         account.kind == AccountState::Kind::kSignedIn);
  draftName_ = services_.preferences->userName();
  finishing_ = false;
  // Reset here, not in complete(), so the owner can still ask after the end whether the user
  // closed the window.
  closedByWindow_ = false;
  // hide() raises no onClose, so replacing the window does not count as closing it.
  if (window_) window_->hide();

  std::weak_ptr<Onboarding*> weak = self_;
  auto surface = services_.makeSurface();
  surface->onMessage = [weak](const std::string& type, const Json& body) {
    if (const auto self = weak.lock(); self && *self) (*self)->receive(type, body);
  };
  WindowStyle style;
  style.width = kOnboardingWidth;
  style.height = kOnboardingHeight;
  style.titled = false;
  style.panel = true;
  style.dragArea = isOnboardingDragPoint;
  auto window = services_.toolkit->makeWindow(style);
  window->setContent(surface->view());
  // Closed by the window manager (Alt+F4, a frame's close button): the onboarding ends as at
  // its last page, on a later turn, and is never left believed on screen.
  // A window close is no consent to be heard: `closedByWindow()` tells the owner so.
  window->onClose = [this] {
    // When the tour is already ending, a completion is scheduled and a second one must not be
    // added.
    if (!active_ || finishing_) return;
    // Set before the delayed end, so messages from the page and taps are ignored in between.
    finishing_ = true;
    closedByWindow_ = true;
    // complete() destroys the window, and with it this very callback, so it has to wait until the
    // callback has returned.
    later(0, [](Onboarding& self) { self.complete(); });
  };
  // The old window goes after the new one holds the new page.
  window_ = std::move(window);
  // Replaced after window_, so the old surface outlives the old window that was showing its view.
  surface_ = std::move(surface);
  positionWindow();
  bringForward();
  checkPermissions();
  enter();
  // SurfacePermissions raises no change of its own, so a grant made in the system settings is
  // found by asking once a second.
  poll_ = services_.loop->runEvery(seconds(1.0), [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->checkPermissions();
  });
}

// Takes the first of the given screen frames, else the main screen's visible frame, else 1280 ×
// 800 at the origin.
void Onboarding::positionWindow() {
  if (!window_) return;
  std::optional<ports::Rect> frame;
  if (services_.screenFrames && !services_.screenFrames->empty()) {
    frame = services_.screenFrames->front();
  } else if (services_.mainVisibleFrame) {
    frame = services_.mainVisibleFrame();
  }
  const ports::Rect area = frame.value_or(ports::Rect{0, 0, 1280, 800});
  // Centred across. The point 260 above the bottom edge lies 46% of the way down the area: at a
  // height of 800 that is y = 432, so the bottom edge goes to 172.
  window_->move(area.x + area.width / 2 - kOnboardingWidth / 2, area.y + area.height - 0.46 * area.height - 260);
}

void Onboarding::bringForward() {
  if (!services_.presentsWindows || !window_) return;
  // While a sign-in goes on elsewhere the window stays behind, so that it does not cover what the
  // user is working in. Any other state ends the yielding and raises it.
  if (externalPresentation_ && services_.account->state().kind == AccountState::Kind::kSigningIn) return;
  externalPresentation_ = false;
  window_->setLevel(WindowLevel::kFloating);
  window_->present();
}

// The flag is set even without a window, because bringForward() and checkPermissions() read it
// later. The normal level comes before lower(), as a floating window would stay above the others.
void Onboarding::yieldToExternalUI() {
  externalPresentation_ = true;
  if (!window_) return;
  window_->setLevel(WindowLevel::kNormal);
  window_->lower();
}

void Onboarding::send(const Json& message) {
  // Without a page the message is dropped, not queued. A page that loads later gets everything
  // from the state sent on "ready".
  if (surface_) surface_->send(message);
}

void Onboarding::pushState() {
  if (!active_ || !surface_) return;
  send(Json{{"type", "state"}, {"state", stateMessage()}});
}

// Collects the whole state on every call, so a page that missed an earlier message is brought up
// to date by the next one.
Json Onboarding::stateMessage() const {
  const AccountState account = services_.account->state();
  std::string auth = "signedOut";
  if (account.kind == AccountState::Kind::kSignedIn) auth = "signedIn";
  // While signing in, the stage itself is the page's "auth" value, such as "emailSent". An
  // unavailable account reads "signedOut" here and is told apart by "accountAvailable".
  if (account.kind == AccountState::Kind::kSigningIn) auth = account.stage;
  Json voices = Json::array();
  for (const std::string& voice : settingsVoices()) voices.push_back(voice);
  const std::optional<std::string> video = services_.introVideo ? services_.introVideo() : std::nullopt;
  return Json{
      {"scene", onboardingSceneName(flow_.scene())},
      {"accountAvailable", flow_.accountAvailable()},
      {"auth", auth},
      {"email", draftEmail_},
      {"authError", account.kind == AccountState::Kind::kSignedOut ? account.message : ""},
      {"permissions",
       Json{{"microphone", flow_.microphoneAllowed},
            {"accessibility", flow_.accessibilityAllowed},
            {"screen", lastPermissions_ ? (*lastPermissions_)[2] : false}}},
      {"name", draftName_},
      {"voice", services_.voice ? services_.voice() : services_.preferences->voice()},
      {"voices", std::move(voices)},
      {"soundOn", services_.soundSettings.enabled ? services_.soundSettings.enabled() : true},
      {"introVideo", video ? Json(*video) : Json(nullptr)},
      {"canContinue", canContinue()},
      {"typingOnly", flow_.typingOnly},
  };
}

// Tells the page whether to offer its continue button. next() makes its own checks for the
// practice scenes, so a change to those cases belongs in both places.
bool Onboarding::canContinue() const {
  switch (flow_.scene()) {
    case OnboardingScene::kSignIn:
      return services_.account->state().kind == AccountState::Kind::kSignedIn;
    case OnboardingScene::kSay:
    case OnboardingScene::kType:
    case OnboardingScene::kHandOff:
    case OnboardingScene::kNotch:
      return sceneReady_;
    case OnboardingScene::kTeach:
      return learnedDemo_;
    case OnboardingScene::kPermissions:
    case OnboardingScene::kFinish:
      return flow_.permissionsReady();
    default:
      return true;
  }
}

void Onboarding::checkPermissions() {
  const Json flags = services_.permissions->flags();
  // The order is fixed: stateMessage() reads the screen flag as element 2.
  const std::vector<bool> reading = {onboardingFlag(flags, "microphone"), onboardingFlag(flags, "accessibility"),
                                     onboardingFlag(flags, "screen")};
  flow_.microphoneAllowed = reading[0];
  flow_.accessibilityAllowed = reading[1];
  // The first reading counts as a change, since there is nothing to compare it with.
  const bool changed = !lastPermissions_ || *lastPermissions_ != reading;
  // Stored before pushState(), which reads it back for the page.
  lastPermissions_ = reading;
  if (!changed) return;
  pushState();
  // A permission that changed while the system settings were in front brings the tour back.
  // Without a change the window stays where it is.
  if (externalPresentation_ && flow_.scene() == OnboardingScene::kPermissions) bringForward();
}

void Onboarding::cleanupScene() {
  // Delayed steps and microphone answers remember this number, so raising it cancels those still
  // pending.
  ++generation_;
  micRequested_ = false;
  micActive_ = false;
  if (services_.audio) services_.audio->stopAsync();
  // Raised before the preview is stopped, so a status reported by the stopping itself is ignored.
  ++previewGeneration_;
  if (onStopPreview) onStopPreview();
  send(Json{{"type", "previewing"}, {"voice", nullptr}});
  if (services_.sounds.stop) services_.sounds.stop(Sound::kWaitPing);
  services_.pill->closeTyping();
  services_.pill->unpin();
  services_.pill->dismiss();
  // A practice caption is the scene's own: the next scene, and the assistant once the
  // onboarding is done, start without it.
  services_.pill->caption("");
  // Without windows of its own the tour has not shown these, so it does not hide them.
  if (services_.presentsWindows) {
    if (services_.card) services_.card->hide(0);
    if (services_.trace) services_.trace->hide();
    if (services_.home) services_.home->hide();
  }
  homeShown_ = false;
  // The scene's progress starts from nothing, so going back to a practice scene means doing it
  // again.
  demoStarted_ = sceneReady_ = teachingDemo_ = learningDemo_ = learnedDemo_ = voiceFinished_ = false;
  lastMeterTime_.reset();
}

void Onboarding::enter() {
  cleanupScene();
  // Has to follow cleanupScene(), which dismisses the pill and would remove this hint.
  if (flow_.scene() == OnboardingScene::kNotch) setPill(PillMode::kListening, "Hover here for Home");
  checkPermissions();
  // checkPermissions() sends the state just when a flag changed, so the new scene needs its own
  // push.
  pushState();
}

// Repeats the conditions of the practice scenes because calls come from the page and from the
// card, whatever the page's button shows. Other scenes are left to the flow.
void Onboarding::next() {
  if (!active_ || finishing_) return;
  switch (flow_.scene()) {
    case OnboardingScene::kSay:
    case OnboardingScene::kType:
    case OnboardingScene::kHandOff:
    case OnboardingScene::kNotch:
      if (!sceneReady_) return;
      break;
    case OnboardingScene::kTeach:
      if (!learnedDemo_) return;
      break;
    case OnboardingScene::kYours:
      // Saves the trimmed form on leaving the scene. While the user types, "setName" stores the
      // text as it stands.
      services_.preferences->setUserName(onboardingTrimmed(draftName_));
      break;
    default:
      break;
  }
  const OnboardingScene before = flow_.scene();
  flow_.next(services_.account->state().kind == AccountState::Kind::kSignedIn);
  // The flow may refuse to move. Entering again would then wipe the scene's progress and play a
  // sound for nothing.
  if (flow_.scene() == before) return;
  if (services_.sounds.play) services_.sounds.play(Sound::kTransition);
  enter();
}

void Onboarding::back() {
  if (!active_ || finishing_) return;
  flow_.back();
  // Runs even if the flow stays where it is, which starts the scene afresh.
  enter();
}

void Onboarding::skip() {
  if (!active_ || finishing_) return;
  flow_.skip();
  enter();
}

// Runs `step` after `delay` seconds if the same scene is still on. If the user leaves the "say"
// practice after 2 seconds, its step at 2.8 finds a newer generation and does nothing.
void Onboarding::later(double delay, Step step) {
  std::weak_ptr<Onboarding*> weak = self_;
  const std::uint64_t generation = generation_;
  services_.loop->runAfter(seconds(delay), [weak, generation, step = std::move(step)] {
    const auto self = weak.lock();
    if (!self || !*self || !(*self)->active_ || (*self)->generation_ != generation) return;
    step(**self);
  });
}

void Onboarding::setPill(PillMode mode, std::optional<std::string> caption) {
  services_.pill->set(mode, std::move(caption), ports::kDefaultLinger);
}

void Onboarding::accountChanged() {
  if (!active_) return;
  const AccountState account = services_.account->state();
  // The waiting sound follows the account and not the scene, so it stops as soon as the sign-in
  // ends in any way.
  if (account.kind == AccountState::Kind::kSigningIn) {
    if (services_.sounds.loop) services_.sounds.loop(Sound::kWaitPing);
  } else if (services_.sounds.stop) {
    services_.sounds.stop(Sound::kWaitPing);
  }
  pushState();
  if (flow_.scene() != OnboardingScene::kSignIn) return;
  if (account.kind == AccountState::Kind::kSignedIn) {
    // Raised before moving on, because next() does not bring the window forward and it may be
    // behind a browser.
    bringForward();
    next();
  } else if (account.kind != AccountState::Kind::kSigningIn && externalPresentation_) {
    // The sign-in ended without success, so the window returns to show the message.
    bringForward();
  }
}

// Handles one message from the page. Unknown types, wrongly typed values and messages that do not
// fit the scene are ignored without an answer.
void Onboarding::receive(const std::string& type, const Json& body) {
  if (!active_ || finishing_) return;
  const bool inSignIn = flow_.scene() == OnboardingScene::kSignIn;
  if (type == "ready") {
    pushState();
  } else if (type == "next") {
    next();
  } else if (type == "back") {
    back();
  } else if (type == "skip") {
    skip();
  } else if (type == "signInGoogle") {
    if (!inSignIn) return;
    services_.account->signInWithGoogle();
    // Asked after the call, so a sign-in that did not start leaves the window in front.
    if (services_.account->state().kind == AccountState::Kind::kSigningIn) yieldToExternalUI();
    pushState();
  } else if (type == "cancelSignIn") {
    if (!inSignIn) return;
    services_.account->cancelSignIn();
    pushState();
  } else if (type == "signInEmail") {
    const auto email = onboardingText(body, "email");
    if (!inSignIn || !email) return;
    // Kept so that the state sent to the page carries the address back, also after a failure.
    draftEmail_ = onboardingTrimmed(*email);
    services_.account->emailLink(draftEmail_);
    pushState();
  } else if (type == "allow") {
    if (const auto name = onboardingText(body, "permission")) allow(*name);
  } else if (type == "typingOnly") {
    // Offered while no microphone answers: the typing path works without one.
    if (flow_.scene() != OnboardingScene::kPermissions || flow_.microphoneAllowed) return;
    flow_.typingOnly = true;
    next();
    // Needed when next() does not change the scene, as it then sends nothing and the page would
    // not learn of the flag.
    pushState();
  } else if (type == "setName") {
    if (const auto name = onboardingText(body, "name")) {
      draftName_ = *name;
      services_.preferences->setUserName(*name);
    }
  } else if (type == "setVoice") {
    const auto voice = onboardingText(body, "voice");
    // A name outside the offered list is dropped before it can reach the preferences.
    if (!voice || !isSettingsVoice(*voice)) return;
    services_.preferences->setVoice(*voice);
    pushState();
  } else if (type == "previewVoice") {
    const auto voice = onboardingText(body, "voice");
    if (voice && isSettingsVoice(*voice)) previewVoice(*voice);
  } else if (type == "setSound") {
    const Json* on = jsonMember(body, "on");
    if (on == nullptr || !on->is_boolean()) return;
    if (services_.soundSettings.setEnabled) services_.soundSettings.setEnabled(on->get<bool>());
    pushState();
  } else if (type == "sound") {
    const auto name = onboardingText(body, "name");
    if (!name) return;
    const std::optional<Sound> sound = soundFromRawValue(*name);
    if (sound && services_.sounds.play) services_.sounds.play(*sound);
  } else if (type == "demo") {
    if (const auto name = onboardingText(body, "name")) runDemo(*name);
  } else if (type == "finish") {
    // The scene is checked here because finishTour() itself does not check it.
    if (flow_.scene() == OnboardingScene::kFinish) finishTour();
  }
}

// Starting a preview also saves the voice as the choice. The newest preview wins: the raised
// number makes later reports of an earlier one count for nothing.
void Onboarding::previewVoice(const std::string& voice) {
  const std::uint64_t generation = ++previewGeneration_;
  if (onStopPreview) onStopPreview();
  services_.preferences->setVoice(voice);
  send(Json{{"type", "previewing"}, {"voice", services_.voice ? services_.voice() : voice}});
  if (!onPreview) return;
  std::weak_ptr<Onboarding*> weak = self_;
  onPreview([weak, generation](const std::string& status) {
    const auto self = weak.lock();
    if (!self || !*self || !(*self)->active_ || (*self)->previewGeneration_ != generation) return;
    // This status means the sound has begun, so the page keeps its mark. Any other status ends the
    // preview, whether it finished or failed.
    if (status == kPlayingPreview) return;
    (*self)->send(Json{{"type", "previewing"}, {"voice", nullptr}});
  });
}

void Onboarding::allow(const std::string& name) {
  if (name != "microphone" && name != "accessibility" && name != "screen") return;
  // A handler set in requestPermission replaces the whole of the built-in way below, including the
  // microphone's.
  if (requestPermission) {
    requestPermission(name);
    checkPermissions();
    return;
  }
  std::weak_ptr<Onboarding*> weak = self_;
  if (name == "microphone") {
    requestMicrophone([weak](bool) {
      if (const auto self = weak.lock(); self && *self) (*self)->checkPermissions();
    });
    return;
  }
  // For the other two the user works in the system's settings, so the window steps behind them
  // until checkPermissions() sees a change.
  externalPresentation_ = true;
  if (window_) {
    window_->setLevel(WindowLevel::kNormal);
    window_->lower();
  }
  // The answer is not used, as the poll picks up the flag once a second.
  services_.permissions->request(name, [](bool) {});
  services_.permissions->openPrivacy(name == "accessibility" ? "Privacy_Accessibility" : "Privacy_ScreenCapture");
}

// The scene is cleaned up first, while the page and window can still take messages. onFinish comes
// last, when both are gone and active_ is false, so the owner may start a new run from it.
void Onboarding::complete() {
  cleanupScene();
  stopPoll();
  services_.preferences->defaults().set("onboardingDone", true);
  if (window_) window_->hide();
  // Goes before the surface whose view it holds.
  window_.reset();
  surface_.reset();
  active_ = false;
  if (onFinish) onFinish();
}

// ---- Practice and demonstrations ----

void Onboarding::sceneDone(const char* name, Sound sound) {
  if (services_.sounds.play) services_.sounds.play(sound);
  // Sent before "demoDone", so the page already knows it can continue. Callers must therefore set
  // sceneReady_ or learnedDemo_ before calling this.
  pushState();
  send(Json{{"type", "demoDone"}, {"name", name}});
}

// Adds a finished practice chat, which the practice home can list: the user's line, the reply,
// then the status done.
void Onboarding::addConversation(const std::string& user, ChatKind kind, const std::string& assistant) {
  if (!demoStore_) return;
  const std::string id = demoStore_->begin(user, kind);
  demoStore_->append(id, "assistant", assistant);
  demoStore_->update(id, std::nullopt, ChatStatus::kDone, std::nullopt);
}

// The same key starts the microphone practice in one scene and ends the tour in another. Elsewhere
// it does nothing.
void Onboarding::commandTap() {
  if (!active_ || finishing_) return;
  if (flow_.scene() == OnboardingScene::kVoice) {
    startMicPractice();
  } else if (flow_.scene() == OnboardingScene::kFinish) {
    finishTour();
  }
}

void Onboarding::finishTour() {
  // Reads the flags afresh, since the last poll may be up to a second old when the flow decides.
  checkPermissions();
  flow_.finish();
  if (flow_.completed()) {
    // Blocks further input during the half second in which the page shows the key press.
    finishing_ = true;
    send(Json{{"type", "key"}, {"key", "command"}});
    later(0.5, [](Onboarding& self) { self.complete(); });
  } else {
    // The flow did not accept the end, so the tour goes on with the scene that skip() chooses.
    flow_.skip();
    enter();
  }
}

void Onboarding::startMicPractice() {
  // A request still waiting, a practice under way and one already finished all refuse another tap.
  if (micRequested_ || voiceFinished_) return;
  micRequested_ = true;
  std::weak_ptr<Onboarding*> weak = self_;
  const std::uint64_t generation = generation_;
  // Looks the object up again for every answer. It gives null once the tour has ended or the scene
  // was left while the system was asking.
  const auto current = [weak, generation]() -> Onboarding* {
    const auto self = weak.lock();
    if (!self || !*self || !(*self)->active_ || (*self)->generation_ != generation) return nullptr;
    return *self;
  };
  const auto failed = [](Onboarding& self, const char* text) {
    // Cleared so that another tap can try again.
    self.micRequested_ = false;
    self.voiceStatus_ = text;
    self.setPill(PillMode::kSpeaking, self.voiceStatus_);
    self.pushState();
  };
  requestMicrophone([current, failed](bool granted) {
    Onboarding* self = current();
    if (self == nullptr) return;
    if (!granted) {
      failed(*self, kAskForMicrophone);
      return;
    }
    if (self->services_.audio == nullptr) {
      failed(*self, kMicrophoneFailed);
      return;
    }
    self->services_.audio->startAsync([current, failed](bool started) {
      // Looked up once more, because the scene may have changed while the microphone was starting.
      Onboarding* self = current();
      if (self == nullptr) return;
      if (!started) {
        failed(*self, kMicrophoneFailed);
        return;
      }
      self->send(Json{{"type", "key"}, {"key", "command"}});
      self->micActive_ = true;
      // The pause rule in microphone() waits for a first loud sound, so a user who hesitates is
      // not cut off by it.
      self->spoke_ = false;
      self->lastSpeech_ = self->uptime();
      self->setPill(PillMode::kHearing, "Go on, say hi.");
      if (self->services_.sounds.play) self->services_.sounds.play(Sound::kListenOn);
      self->pushState();
      // Ends the practice after 7 seconds even if nothing was heard. If a pause ended it earlier,
      // this call finds micActive_ false.
      self->later(7.0, [](Onboarding& onboarding) { onboarding.finishMicPractice(); });
    });
  });
}

void Onboarding::microphone(const ports::Audio& audio) {
  if (!active_ || !micActive_ || flow_.scene() != OnboardingScene::kVoice) return;
  services_.pill->micAudio(audio);
  // Two bytes make one sample, and an odd byte at the end is ignored.
  const std::size_t count = audio.size() / 2;
  const auto sampleAt = [&audio](std::size_t i) {
    // The low byte comes first: 0x34, 0x12 gives 0x1234, or 4660. The cast to 16 signed bits turns
    // 0xFF, 0xFF into -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::to_integer<unsigned>(audio[2 * i])) |
                                     static_cast<std::uint16_t>(std::to_integer<unsigned>(audio[2 * i + 1]) << 8));
  };
  const double now = uptime();
  // Sends at most about 20 levels a second. The tiny allowance keeps rounding from delaying a
  // level that is exactly due.
  if (!lastMeterTime_ || now - *lastMeterTime_ >= 0.05 - 1e-9) {
    lastMeterTime_ = now;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = sampleAt(i) / 32768.0;
      sum += value * value;
    }
    // Counting at least one sample avoids dividing by zero on an empty buffer, which then gives 0.
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
    // Maps loudness to 0 to 1: an rms of 0.015 or less gives 0, 0.115 gives 0.5, and 0.215 or more
    // gives 1.
    send(Json{{"type", "micLevel"}, {"value", std::clamp((rms - 0.015) * 5, 0.0, 1.0)}});
  }
  int peak = 0;
  // Widened to int first, so that the absolute value of -32768 fits.
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(sampleAt(i))));
  // Speech is judged by the peak of every buffer, including those that send no level. 701 is about
  // 2% of full scale.
  if (peak >= 701) {
    spoke_ = true;
    lastSpeech_ = now;
  } else if (spoke_ && now - lastSpeech_ >= 1.5 - 1e-9) {
    // After speech, 1.5 seconds of quiet end the practice: if the last loud buffer came at 3.0, a
    // quiet one at 4.5 does it.
    finishMicPractice();
  }
}

void Onboarding::finishMicPractice() {
  // Both the pause and the 7-second limit lead here, and this check lets just the first one
  // through.
  if (!micActive_) return;
  micActive_ = false;
  if (services_.audio) services_.audio->stopAsync();
  // Keeps the practice from being started again until the scene is entered anew.
  voiceFinished_ = true;
  if (services_.sounds.play) services_.sounds.play(Sound::kListenOff);
  setPill(PillMode::kSpeaking, "Hi! I heard you.");
  pushState();
  send(Json{{"type", "micDone"}});
}

void Onboarding::runDemo(const std::string& name) {
  // A demonstration runs once per visit to its scene, as cleanupScene() clears the flag.
  if (!active_ || finishing_ || demoStarted_) return;
  if (name == "say" && flow_.scene() == OnboardingScene::kSay) {
    demoStarted_ = true;
    setPill(PillMode::kHearing, "open the context cache file");
    later(1.3, [](Onboarding& self) { self.setPill(PillMode::kWorking, "Opening context-cache.html"); });
    // Both delays count from the start of the demonstration, so this follows 1.5 seconds after the
    // one before.
    later(2.8, [](Onboarding& self) {
      self.setPill(PillMode::kSpeaking, "Opened context-cache.html");
      self.addConversation("open the context cache file", ChatKind::kRequest, "Opened context-cache.html");
      // Must come before sceneDone(), which sends the state that unlocks the continue button.
      self.sceneReady_ = true;
      self.sceneDone("say", Sound::kDone);
    });
  } else if (name == "handOff" && flow_.scene() == OnboardingScene::kHandOff) {
    runHandOff();
  } else if (name == "type" && flow_.scene() == OnboardingScene::kType) {
    // The page's button opens the typing field as the double tap does, for a keyboard
    // without the key. It starts no demonstration: the user's own text does.
    doubleTap();
  }
}

// Plays an upload as captions and trace steps on a timer. No file is touched.
void Onboarding::runHandOff() {
  demoStarted_ = true;
  setPill(PillMode::kWorking, "Uploading your Desktop videos");
  // Decided once and captured, so the trace gets its finish exactly when it got its begin.
  const bool shown = services_.presentsWindows && services_.trace != nullptr;
  if (shown) services_.trace->begin("Uploading three videos");
  const std::vector<std::string> steps = {std::string("Opening ") + kHandOffHost, "Clicking New", "Choosing File upload",
                                          "Giving it 3 videos from your Desktop", "Checking the uploads finished"};
  if (shown) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // The five steps appear at 0.4, 1.5, 2.6, 3.7 and 4.8 seconds, ahead of the finish at 6.7.
      later(0.4 + 1.1 * static_cast<double>(i), [text = steps[i]](Onboarding& self) { self.services_.trace->step(text); });
    }
  }
  later(6.7, [shown](Onboarding& self) {
    if (shown) self.services_.trace->finish("done");
    self.sceneReady_ = true;
    self.setPill(PillMode::kSpeaking, "All three videos are in Drive");
    self.addConversation("Upload the Desktop videos to Drive", ChatKind::kTask,
                         "All three videos are in Drive (practice).");
    self.sceneDone("handOff", Sound::kDone);
  });
}

// Opens the typing field and shows the key press on the page. The scene is completed later by
// submit().
void Onboarding::doubleTap() {
  if (!active_ || flow_.scene() != OnboardingScene::kType) return;
  send(Json{{"type", "key"}, {"key", "doubleCommand"}});
  services_.pill->openTyping();
}

// Any text gets the same reminder reply, and the text itself becomes the user's line of the
// practice chat.
void Onboarding::submit(const std::string& text) {
  if (!active_ || flow_.scene() != OnboardingScene::kType) return;
  setPill(PillMode::kWorking, text);
  later(1.3, [text](Onboarding& self) {
    self.setPill(PillMode::kSpeaking, "Done. I'll remind you at 6pm.");
    self.addConversation(text, ChatKind::kRequest, "Done. I'll remind you at 6pm.");
    self.sceneReady_ = true;
    self.sceneDone("type", Sound::kDone);
  });
}

// The first tap starts the demonstration and a second one ends it early. Taps while it is
// learning, or after it has learned, do nothing.
void Onboarding::teachTap() {
  if (!active_ || flow_.scene() != OnboardingScene::kTeach || learnedDemo_ || learningDemo_) return;
  if (teachingDemo_) {
    finishTeaching();
    return;
  }
  send(Json{{"type", "key"}, {"key", "option"}});
  teachingDemo_ = true;
  if (services_.presentsWindows && services_.card) services_.card->showDemo();
  services_.pill->pin(kPracticeTeachPin);
  pushState();
  // Ends the demonstration by itself after 6 seconds. If it was ended before, finishTeaching()
  // finds teachingDemo_ false and returns.
  later(6.0, [](Onboarding& self) { self.finishTeaching(); });
}

void Onboarding::finishTeaching() {
  // The second tap, the card's end button and the timer all come here, and the first to arrive
  // clears teachingDemo_ for the others.
  if (!active_ || flow_.scene() != OnboardingScene::kTeach || !teachingDemo_) return;
  teachingDemo_ = false;
  learningDemo_ = true;
  services_.pill->unpin();
  if (services_.presentsWindows && services_.card) {
    services_.card->showLearning(std::string(kPracticeSkillName) + " \u00b7 sample demonstration");
  }
  later(1.8, [](Onboarding& self) {
    self.learningDemo_ = false;
    // Set before sceneDone(), because canContinue() reads it for the state sent there.
    self.learnedDemo_ = true;
    self.showChecklist();
    self.addConversation(kPracticeSkillName, ChatKind::kSkill, "Learned a sample skill. Nothing was recorded.");
    self.sceneDone("teach", Sound::kSuccess);
  });
}

void Onboarding::showChecklist() {
  if (!services_.presentsWindows || services_.card == nullptr) return;
  services_.card->showChecklist(kPracticeSkillName, {"Destination folder"}, onboardingSampleSteps(), {}, {});
}

// Shows the practice home while the pointer is over the notch and hides it on leaving.
void Onboarding::hover(bool hovering) {
  if (!active_ || flow_.scene() != OnboardingScene::kNotch) return;
  if (!hovering) {
    if (services_.presentsWindows && services_.home) services_.home->hide();
    // sceneReady_ is left alone, so one hover is enough to continue even after the pointer has
    // gone.
    homeShown_ = false;
    return;
  }
  if (services_.presentsWindows && services_.home) {
    services_.home->show();
    homeShown_ = true;
  }
  // Set even when no home can be shown, as the scene could not be passed otherwise.
  sceneReady_ = true;
  pushState();
  send(Json{{"type", "notchHovered"}});
}

}  // namespace orvanel::app::surfaces
