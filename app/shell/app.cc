// The delegate's launch and termination order, status display, menus, health check, Escape,
// reopen, addresses and the callback wiring of its neighbours.
#include "app/shell/app.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/hands/hands.h"
#include "app/shell/escape_action.h"
#include "app/shell/grapheme_text.h"
#include "app/shell/shell_address.h"
#include "app/shell/speaker.h"
#include "platform/input/input_event.h"

namespace orvanel::app::shell {
namespace {

constexpr char kVoiceMissingKey[] = "Voice setup is needed before previewing.";
constexpr char kPreviewFailed[] = "Couldn't play the preview. Check your audio output and try again.";
// The health check's finding when the action service gave no report, with the log that tells
// why: named only when the service's errors were written there (a service that never
// started wrote none).
std::string noAnswer(const std::string& serviceLog) {
  const std::string said = "Didn't answer the health check.";
  std::error_code error;
  // The error_code form returns false for a missing or unreadable path instead of throwing.
  const bool written = !serviceLog.empty() && std::filesystem::is_regular_file(serviceLog, error);
  return written ? said + " See " + serviceLog + "." : said;
}
constexpr double kTypedPauseLinger = 8;
constexpr double kOfflineLinger = 3;
constexpr double kErrorLinger = 6;
constexpr char kListeningCaption[] = "Listening\u2026";  // the live caption when not teaching

struct SymbolWord {
  const char* symbol;
  const char* word;
};

// Matched by exact text. A symbol that is not listed reads as "Connecting", so a new icon needs a
// row here to get its own word.
constexpr SymbolWord kStatusWords[] = {
    {"waveform", "Starting"},         {"exclamationmark.triangle", "Setup needed"},
    {"waveform.circle.fill", "Listening"}, {"waveform.badge.mic", "Hearing you"},
    {"ellipsis.circle", "Thinking"},  {"bolt.fill", "Working"},
    {"mic.slash", "Paused"},          {"wifi.exclamationmark", "Reconnecting"},
};

// The printed form of a doctor report's value: text unchanged, a number in decimal, a
// missing value as empty text.
std::string printedValue(const Json& check, const char* key) {
  const Json* value = jsonMember(check, key);
  if (value == nullptr || value->is_null()) return "";
  // Text is returned without quotes, whereas dump would add them; the number 3 becomes "3" and
  // true becomes "true".
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

// Checks without a usable name share the key "?", so in the problems list the last of them
// replaces the others.
std::string checkName(const Json& check) {
  const Json* name = jsonMember(check, "name");
  return name != nullptr && name->is_string() ? name->get<std::string>() : "?";
}

// Strict about the type: a missing "ok", the number 1 or the text "true" counts as a failure.
bool checkPassed(const Json& check) {
  const Json* ok = jsonMember(check, "ok");
  return ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

std::string statusWord(const std::string& symbol) {
  for (const SymbolWord& entry : kStatusWords) {
    if (symbol == entry.symbol) return entry.word;
  }
  return "Connecting";
}

std::string statusText(const std::string& symbol) { return "Orvanel Corvantis \u00b7 " + statusWord(symbol); }

std::shared_ptr<App> App::create(AppParts parts, AppSeams seams) {
  return std::shared_ptr<App>(new App(std::move(parts), std::move(seams)));
}

// Wires no callbacks here: weak_from_this gives an empty pointer until a shared_ptr owns the App,
// so that work waits for applicationDidFinishLaunching.
App::App(AppParts parts, AppSeams seams) : parts_(std::move(parts)), seams_(std::move(seams)) {}

App::~App() = default;

// Built on the first call and kept afterwards, as with the settings and the onboarding below.
// Callbacks set on the returned port therefore stay in place for later calls.
ports::HomePort& App::home() {
  if (!home_) home_ = parts_.makeHome();
  return *home_;
}

ports::SettingsPort& App::settings() {
  if (!settings_) settings_ = parts_.makeSettings();
  return *settings_;
}

ports::OnboardingPort& App::onboarding() {
  if (!onboarding_) onboarding_ = parts_.makeOnboarding();
  return *onboarding_;
}

// ---- Launch and termination ----

void App::applicationDidFinishLaunching() {
  trace("launched");
  parts_.chats->removeLegacyFixtures();
  // A sign-in page that nothing could open is said where it is seen, whichever window asked.
  parts_.account->onSignInPageUnopened = [weak = weak_from_this()](const std::string& message) {
    if (auto self = weak.lock()) self->notice("Sign-in", message);
  };
  parts_.account->start();
  parts_.sounds->preload();
  parts_.pill->prepare();
  // Callbacks handed to the neighbours hold the App weakly, so they neither keep it alive nor run
  // on one that is gone.
  parts_.audio->onSpeechPlayback = [weak = weak_from_this()](bool playing) {
    if (auto self = weak.lock()) self->parts_.sounds->setSpeechPlaying(playing);
  };
  installEscapeShortcut();
  connectHome();
  // Has to come before configureOnboarding, which copies the onPreview that is set here.
  connectSettings();
  connectPillHover();
  setIcon("waveform");
  buildMenus();
  // Connected before the listener starts, so the first tap already finds its handler.
  connectGestures();
  parts_.rightCommand->start(false);
  // Without a key there is no voice session and live_ stays null. The menus, home panel and
  // settings still work, and a later reopen looks for the key again.
  const std::optional<std::string> key = seams_.config->openAIKey();
  if (!key) {
    setIcon("exclamationmark.triangle");
    showSetupNeeded();
  } else {
    startVoice(*key);
  }
  // Comes last because it may start the intro at once, and the intro's callbacks work on the voice
  // session made above.
  configureOnboarding();
}

void App::showSetupNeeded() {
  const std::string advice = setupAdvice();
  trace("setup needed: " + advice);
  notice("Setup needed", advice);
}

void App::showNoTray() {
  const std::string wayBack = "Open Orvanel Corvantis again to bring up its home panel, with Settings and Quit.";
  trace("no tray: " + wayBack);
  // Without a voice session the advice and the way back share one notice, so the user gets both.
  if (live_) {
    notice("No tray", wayBack);
  } else {
    notice("Setup needed", setupAdvice() + "\n" + wayBack);
  }
}

std::string App::setupAdvice() const {
  if (seams_.config->isRelease()) return "Sign in to use the beta. AI access must be configured for this release.";
  return "Add OPENAI_API_KEY to " + seams_.config->repo() + "/.env, then reopen Orvanel.";
}

void App::startVoice(const std::string& key) {
  // Kept by the App and reused, because the session receives only a plain pointer to it. The
  // speaker must live as long as a session that uses it.
  if (!speaker_) speaker_ = std::make_unique<Speaker>(*parts_.audio, *parts_.pill);
  ports::LiveArguments arguments;
  arguments.apiKey = key;
  arguments.output = speaker_.get();
  std::shared_ptr<ports::LivePort> live = parts_.makeLive(arguments);
  live->activityHistory().configureSummaries(live->hands());
  // Stored before wire runs, because wire and its helpers take their weak reference from live_ and
  // not from their argument.
  live_ = live;
  // The History menu was made before the conversation; without a start below nothing
  // else would replace its "Not available" until the host asks before opening it.
  parts_.historyMenu->recorderChanged();
  // While the onboarding shows, the history waits for its end, as at its start.
  const bool introShowing = onboarding_ && onboarding_->isActive();
  if (seams_.preferences->historyEnabled() && !introShowing) live->activityHistory().start();
  // The callbacks are in place before start, so the session's first state change is not lost.
  wire(*live);
  live->start();
}

void App::applicationWillTerminate() {
  trace("quitting");
  // Listening ends first, before anything slower: the conversation stops taking the
  // microphone's audio, the gestures can no longer start it again, and the microphone stops.
  if (live_) live_->pause();
  disconnectGestures();
  // Follows the two steps above on purpose: stopped earlier, the microphone could be started again
  // by a tap or by a conversation that is still listening.
  parts_.audio->stopAsync();
  parts_.pointedCapture->cancel();
  parts_.pointingOverlay->hide();
  // Removes the monitors by the tokens that install returned, and then forgets the tokens so that
  // they cannot be removed twice.
  for (const int token : escapeMonitors_) seams_.escapeMonitors->remove(token);
  escapeMonitors_.clear();
  if (live_) {
    // A demonstration is cancelled while the history and the hands are still running; both are
    // stopped after it.
    if (live_->teaching()) live_->cancelTeaching();
    live_->activityHistory().stop();
    if (seams_.observeHands) seams_.observeHands("Hands.stop", Json::array());
    if (std::shared_ptr<hands::Hands> hands = live_->hands()) hands->stop();
  }
}

void App::configureOnboarding() {
  ports::OnboardingPort& intro = onboarding();
  const std::weak_ptr<App> weak = weak_from_this();
  // Clears the stage for the intro: the pending capture and drawing, the conversation, microphone,
  // history and preview stop, and the windows and overlays are hidden. onFinish brings back the
  // history and the conversation where that applies.
  intro.onBegin = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // A capture still under way compares this number when it finishes and drops its snapshot if
    // the number has moved.
    ++self->pointGeneration_;
    self->parts_.pointedCapture->cancel();
    self->parts_.rightCommand->cancelDrawing();
    if (self->live_) self->live_->pause();
    self->parts_.voiceCapture->setEnabled(false);
    if (self->live_) self->live_->activityHistory().stop();
    self->parts_.voicePreview->stop();
    self->home().hide();
    self->settings().hide();
    self->parts_.panel->hide(0);
    self->parts_.steps->hide();
    self->parts_.cursor->hide();
  };
  intro.onFinish = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // With a session the history starts again if it is enabled, and the conversation resumes
    // unless the window was simply closed. Without a session the setup advice that was held back
    // during the intro is shown now.
    if (self->live_) {
      if (self->seams_.preferences->historyEnabled()) self->live_->activityHistory().start();
      // Closed through the window manager: the conversation waits, paused, until the user
      // starts it (Right Ctrl, the status item or the pill).
      if (self->onboarding().closedByWindow()) {
        self->trace("onboarding closed: listening stays off");
      } else {
        self->live_->resume();
        const std::string name = self->seams_.preferences->userName();
        if (!name.empty()) self->parts_.pill->caption("Hi, " + name + ". What would you like to do?");
      }
    } else {
      self->showSetupNeeded();
    }
    // Said once, when the onboarding ends, with or without a key: with no tray, nothing else
    // shows the way back.
    if (!self->seams_.statusItem->hosted()) self->showNoTray();
  };
  // Copies the function as it is now; a later change to the settings' onPreview would not reach
  // the intro.
  intro.onPreview = settings().onPreview;
  intro.onSettings = [weak] {
    auto self = weak.lock();
    if (self) self->openSettings();
  };
  intro.onStopPreview = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->parts_.voicePreview->stop();
    if (self->live_) self->live_->pause();
  };
  // The one microphone feeds either the intro or the conversation, not both. While paused the
  // conversation still receives the chunk and decides for itself, but the pill gets none, so it
  // shows no sound level for audio nobody listens to.
  parts_.audio->onMic = [weak](const ports::Audio& chunk) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().microphone(chunk);
    } else if (self->live_) {
      self->live_->micAudio(chunk);
      if (!self->live_->paused()) self->parts_.pill->micAudio(chunk);
    }
  };
  // Keeps the handler that was set before and runs it first, since assigning onChange would
  // otherwise silence it.
  std::function<void()> earlier = parts_.account->onChange;
  parts_.account->onChange = [weak, earlier] {
    if (earlier) earlier();
    auto self = weak.lock();
    if (!self) return;
    // Signing out brings the intro back. The second test matters because the account can change
    // during the intro, which must not start over then.
    if (self->parts_.account->state() == ports::AccountState::kSignedOut && !self->onboardingActive()) {
      self->startIntro(false);
    }
  };
  // Asked after the callbacks are set, because starting the intro relies on them.
  if (intro.shouldPresent()) startIntro(false);
}

void App::startIntro(bool replay) {
  // The intro pauses the conversation and stops the history when it begins, which would cut into a
  // running task or demonstration. The sign-out and replay paths both pass through this check.
  if (live_ && (live_->taskRunning() || live_->teaching())) {
    notice("Finish your task first", "Replay the intro once the current task or demonstration is finished.");
    return;
  }
  onboarding().start(replay);
}

// ---- Status item, pill and menus ----

void App::setIcon(const std::string& symbol) { seams_.statusItem->set(symbol, statusText(symbol)); }

void App::render(ports::LiveState state) {
  trace(std::string("state ") + ports::liveStateName(state));
  // The state is traced but not drawn while the intro shows or the user types. Nothing is queued:
  // closing the typing field draws the state of that moment instead.
  if (onboardingActive() || parts_.pill->isTyping()) return;
  ports::PillPort& pill = *parts_.pill;
  switch (state) {
    case ports::LiveState::kConnecting:
      setIcon("waveform");
      pill.set(ports::PillMode::kWorking, "Connecting\u2026", ports::kDefaultLinger);
      break;
    case ports::LiveState::kLive:
      setIcon("waveform.circle.fill");
      // Teaching has no state of its own here, so the live state asks the session which caption
      // applies.
      pill.set(ports::PillMode::kListening,
               live_ && live_->teaching() ? "Teaching \u00b7 tap Right Alt when you're done" : kListeningCaption,
               ports::kDefaultLinger);
      break;
    case ports::LiveState::kHearing:
      setIcon("waveform.badge.mic");
      pill.set(ports::PillMode::kHearing, "Listening", ports::kDefaultLinger);
      break;
    case ports::LiveState::kThinking:
      setIcon("ellipsis.circle");
      // Passes no caption, here and for kWorking. showTeachingOver depends on this when it
      // replaces the teaching text.
      pill.set(ports::PillMode::kWorking, std::nullopt, ports::kDefaultLinger);
      break;
    case ports::LiveState::kWorking:
      setIcon("bolt.fill");
      pill.set(ports::PillMode::kWorking, std::nullopt, ports::kDefaultLinger);
      break;
    case ports::LiveState::kPaused:
      setIcon("mic.slash");
      parts_.cursor->hide();
      // A typed conversation keeps the pill for a while after pausing, so the reply can still be
      // read; a spoken one dismisses it at once.
      if (live_ && live_->textConversation()) {
        pill.set(ports::PillMode::kIdle, std::nullopt, kTypedPauseLinger);
      } else {
        pill.dismiss();
      }
      break;
    case ports::LiveState::kOffline:
      setIcon("wifi.exclamationmark");
      pill.set(ports::PillMode::kIdle, "Reconnecting\u2026", kOfflineLinger);
      break;
  }
}

void App::toggle(const std::string& source) {
  ++pointGeneration_;
  parts_.pointedCapture->cancel();
  if (onboardingActive()) {
    onboarding().commandTap();
    return;
  }
  // Returns true after telling the user that there is no session. Past this line live_ is set,
  // which the code below relies on.
  if (explainMissingVoice(source)) return;
  trace("toggle from " + source + " (paused=" + (live_->paused() ? "true" : "false") + ")");
  parts_.voicePreview->stop();
  live_->togglePause();
  // Read after the toggle, so the sound tells the new state: going from paused to listening plays
  // kListenOn.
  parts_.sounds->play(live_->paused() ? ports::Sound::kListenOff : ports::Sound::kListenOn);
}

// Sends the tap to the intro while it shows, so that it can be practised there without starting a
// real demonstration.
void App::teach(const std::string& source) {
  if (onboardingActive()) {
    onboarding().teachTap();
    return;
  }
  if (explainMissingVoice(source)) return;
  trace("teach from " + source + " (teaching=" + (live_->teaching() ? "true" : "false") + ")");
  live_->toggleTeaching();
}

void App::iconClicked(IconClick click) {
  if (click == IconClick::kRight || click == IconClick::kControl) {
    seams_.statusItem->openMenu();
  } else {
    toggle("icon");
  }
}

void App::buildMenus() {
  const std::weak_ptr<App> weak = weak_from_this();
  // Turns a member function into a menu callback that holds the App weakly and does nothing once
  // it is gone.
  auto action = [weak](void (App::*member)()) {
    return [weak, member] {
      if (auto self = weak.lock()) ((*self).*member)();
    };
  };
  ports::HistoryMenuPort& history = *parts_.historyMenu;
  // Looks the session up on each call instead of storing it, because the menus are built before
  // the first session exists and one may only come with a reopen. Until then the answer is null.
  history.history = [weak]() -> ports::HistoryPort* {
    auto self = weak.lock();
    return self && self->live_ ? &self->live_->activityHistory() : nullptr;
  };
  // The submenu's "Open History" opens the window of that name, not the Work panel.
  history.onOpen = action(&App::openHistoryWindow);
  history.onResult = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->notice("History", text);
  };

  menu_ = std::make_shared<ports::Menu>();
  auto add = [this](std::string title, std::string key, std::function<void()> run) {
    ports::MenuItem item;
    item.title = std::move(title);
    item.key = std::move(key);
    item.action = std::move(run);
    menu_->items.push_back(std::move(item));
  };
  add("Turn on / off  (tap Right Ctrl)", "", action(&App::toggleFromMenu));
  add("Teach a task  (tap Right Alt)", "", action(&App::teachFromMenu));
  ports::MenuItem historyItem;
  historyItem.title = "History";
  // Made after the callbacks above are set on the history menu, so its items have something to
  // call.
  historyItem.submenu = history.makeMenu();
  menu_->items.push_back(std::move(historyItem));
  add("Home", "", action(&App::openHome));
  add("Settings\u2026", ",", action(&App::openSettings));
  menu_->items.push_back(ports::MenuItem::makeSeparator());
  // Quit goes straight to the application port without locking the App, so this pointer has to
  // stay valid as long as the menu does.
  ports::ApplicationPort* application = seams_.application;
  add("Quit Orvanel Corvantis", "q", [application] { application->terminate(); });
  seams_.statusItem->setMenu(menu_);

  mainMenu_ = std::make_shared<ports::Menu>();
  ports::MenuItem appItem;
  appItem.title = "Orvanel Corvantis";
  // The main menu shows the same entries as the tray menu, from a copy, so each menu has its own
  // tree.
  appItem.submenu = ports::copyMenu(*menu_);
  mainMenu_->items.push_back(std::move(appItem));
  seams_.application->setMainMenu(mainMenu_);
}

void App::openHome() {
  // During the intro the home panel is the intro's own, opened as if the pointer hovered over the
  // pill.
  if (onboardingActive()) {
    onboarding().hover(true);
  } else {
    showHome();
  }
}

void App::openSettings() {
  // The intro first makes room, so that it does not cover the settings window.
  if (onboardingActive()) onboarding().yieldToExternalUI();
  settings().show();
}

// Opens the Work panel; the History window belongs to openHistoryWindow, which the panel reaches
// through onTimeline.
void App::openHistory() {
  if (explainMissingVoice("history")) return;
  if (!workPanel_) {
    // Built on first use, because it needs the history of a session and there may be none at
    // launch. The check above guarantees one here.
    workPanel_ = parts_.makeWorkPanel(live_->activityHistory());
    workPanel_->onTimeline = [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->openHistoryWindow();
    };
  }
  workPanel_->show();
}

void App::openHistoryWindow() {
  if (explainMissingVoice("history")) return;
  if (!historyPanel_) historyPanel_ = parts_.makeHistoryPanel(live_->activityHistory(), live_->hands());
  historyPanel_->show();
}

// ---- Health check ----

void App::healthCheck() {
  // The check below dereferences the session's hands, so it cannot run without a session.
  if (explainMissingVoice("health check")) return;
  localChecks();
  std::shared_ptr<hands::Hands> hands = live_->hands();
  if (seams_.observeHands) seams_.observeHands("Hands.doctor", Json::array());
  // The log path is read before the request, so the finding can name it however the request ends.
  // The report arrives in a callback, and the App may be gone by then.
  hands->doctor([weak = weak_from_this(), serviceLog = hands->serviceLogPath()](Json report) {
    auto self = weak.lock();
    if (!self) return;
    // Anything but a non-empty list counts as no answer. It is blamed on the service only if its
    // program is there to run.
    if (!report.is_array() || report.empty()) {
      if (self->seams_.isExecutableFile(self->seams_.config->handsExecutable())) {
        self->problems_["Action service"] = noAnswer(serviceLog);
      } else {
        // Nothing could answer: the local check says the service is not installed and
        // where it is looked for.
        self->problems_.erase("Action service");
      }
    } else {
      // The service answered, so an earlier "didn't answer" no longer holds.
      self->problems_.erase("Action service");
      for (const Json& check : report) {
        const std::string name = checkName(check);
        if (checkPassed(check)) {
          // Problems are kept by name between checks, so a check that passes now clears its own
          // earlier entry.
          self->problems_.erase(name);
          self->trace("health " + name + ": ok");
        } else {
          const std::string message = printedValue(check, "message");
          self->problems_[name] = message + " " + printedValue(check, "fix");
          self->trace("health " + name + ": FAIL " + message);
        }
      }
    }
    // Run a second time after the report, so the state shown is that of this moment. Where the
    // report uses the name of a local check, the local finding is the one that stays.
    self->localChecks();
    self->showProblems();
  });
}

// Writes or erases one entry per check, so a repeated run does not pile up old findings. Entries
// under other names are left alone.
void App::localChecks() {
  auto check = [this](const std::string& name, bool passed, const std::string& text) {
    if (passed) {
      problems_.erase(name);
    } else {
      problems_[name] = text;
    }
  };
  ports::PermissionsPort& permissions = *seams_.permissions;
  check("Microphone", permissions.microphone(),
        "No sound server with a microphone answers. Start PipeWire or PulseAudio and connect a microphone.");
  check("Accessibility", permissions.accessibility(),
        "Needed for the Right Ctrl/Right Alt keys and teaching. Turn on assistive technologies in your desktop's "
        "accessibility settings.");
  check("Screen Recording", permissions.screenRecording(),
        "Needed to record demonstrations as video. Orvanel can't read the screen of this desktop session.");
  // The history can only be asked through a session. Without one the entry is erased, so that an
  // old problem does not stay on show.
  if (live_) {
    const ports::HistoryHealth health = live_->activityHistory().health();
    check("History", !health.problem.has_value(), health.problem.value_or(""));
  } else {
    problems_.erase("History");
  }
  check("Python setup", seams_.isExecutableFile(seams_.config->handsExecutable()), seams_.config->handsSetupMessage());
}

void App::showProblems() {
  // Problems win over the success messages: a single entry is enough for "Needs attention", with
  // one line for each name.
  if (!problems_.empty()) {
    // std::map orders its keys by character codes.
    std::string body;
    for (const auto& [name, text] : problems_) {
      if (!body.empty()) body += "\n";
      body += name + ": " + text;
    }
    notice("Needs attention", body);
    return;
  }
  if (!live_) {
    notice("Checks complete", "Orvanel is ready.\nHistory: Not available");
    return;
  }
  const ports::HistoryHealth health = live_->activityHistory().health();
  // "All checks passed" needs a history that is capturing. With history switched off the checks
  // are merely "complete", and the status line tells why.
  notice(health.capturing ? "All checks passed" : "Checks complete", "Orvanel is ready.\nHistory: " + health.status);
}

// ---- Escape, reopen and addresses ----

void App::installEscapeShortcut() {
  const std::weak_ptr<App> weak = weak_from_this();
  // The returned value tells the monitor whether the key was taken: true for an Escape handled
  // here, false for a key that goes on to its window.
  escapeMonitors_.push_back(seams_.escapeMonitors->install(ports::EscapeMonitorKind::kGlobal, [weak](const ports::KeyPress& key) {
    return escapeFilter(weak, key);
  }));
  escapeMonitors_.push_back(seams_.escapeMonitors->install(ports::EscapeMonitorKind::kLocal, [weak](const ports::KeyPress& key) {
    // Escape typed into the home panel or the History window is theirs; a press without a
    // window counts as the History window's while there is no History window either.
    if (auto self = weak.lock(); self && key.isEscape) {
      const bool passes = key.window == ports::KeyPress::Window::kHome || key.window == ports::KeyPress::Window::kHistory ||
                          (key.window == ports::KeyPress::Window::kNone && !self->historyPanel_);
      if (passes) return false;
    }
    return escapeFilter(weak, key);
  }));
}

// Takes a plain Escape and lets the others pass; Escape with a modifier belongs to somebody else.
bool App::escapeFilter(const std::weak_ptr<App>& weak, const ports::KeyPress& key) {
  if (!key.isEscape || key.anyModifier) return false;
  // A held key is swallowed without acting, otherwise its repeats would count as further presses
  // and could cancel a demonstration as a double press.
  if (key.repeat) return true;
  if (auto self = weak.lock()) self->escapePressed(key.timeMs);
  return true;
}

// One press undoes one layer, with the topmost first: a drawing, then the intro, then the typing
// field, and only then the reply, the demonstration or the pill. The early returns keep a press
// from reaching two of them.
void App::escapePressed(std::optional<std::uint32_t> timeMs) {
  ++pointGeneration_;
  parts_.pointedCapture->cancel();
  if (parts_.rightCommand->isDrawing()) {
    parts_.rightCommand->cancelDrawing();
    return;
  }
  if (onboardingActive()) {
    onboarding().back();
    return;
  }
  parts_.voicePreview->stop();
  if (parts_.pill->isTyping()) {
    parts_.pill->closeTyping();
    // The states that arrived during typing were not drawn, so the current one is drawn now.
    if (live_) render(live_->state());
    return;
  }
  const bool teaching = live_ && live_->teaching();
  // A double press is timed by the presses' own times, as the right-key gestures are, so a
  // busy loop that handles them late never pulls them apart or together. The press's time is
  // the previous press's plus the time between their events on the backend's clock.
  const std::uint32_t pressedMs = timeMs.value_or(static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(seams_.loop->clock().monotonicNow()).count()));
  // Continues the previous press's time by the distance between the two stamps. If the last press
  // was at 100.0 seconds with stamp 100000 and this one has stamp 100300, now is 100.3. The first
  // press has no predecessor and simply uses its stamp in seconds.
  const double now = lastEscape_ ? *lastEscape_ + platform::input::millisecondsBetween(lastEscapeMs_, pressedMs) / 1000.0
                                 : pressedMs / 1000.0;
  lastEscapeMs_ = pressedMs;
  std::shared_ptr<ports::LivePort> live = live_;
  const EscapeAction action =
      resolveEscape(teaching, now, lastEscape_, [live] { return live ? live->interruptReply() : false; });
  switch (action) {
    case EscapeAction::kKeepTeaching:
      // A lone Escape during a demonstration changes nothing, so it cannot be lost by accident.
      break;
    case EscapeAction::kCancelTeaching:
      trace("Escape: double press cancelled teaching");
      live_->cancelTeaching();
      break;
    case EscapeAction::kInterruptReply:
      trace("Escape: interrupted reply");
      // During teaching the pill keeps its teaching text, which tells how to finish.
      if (!teaching) parts_.pill->set(ports::PillMode::kListening, "Listening\u2026", ports::kDefaultLinger);
      break;
    case EscapeAction::kDismiss:
      trace("Escape: dismiss voice");
      // Can be reached without a session, since the pill and the panels may show notices then as
      // well.
      if (live_) live_->pause();
      parts_.pill->dismiss();
      parts_.teachCard->hide(0);
      parts_.panel->hide(0);
      parts_.steps->hide();
      parts_.cursor->hide();
      break;
  }
}

bool App::applicationShouldHandleReopen() {
  // The setup advice says to add the key and open the app again: the key counts now,
  // whatever is on screen. The onboarding goes on; its end finds the voice session ready.
  if (!live_) startVoiceIfConfigured();
  if (onboardingActive()) {
    onboarding().bringForward();
    return false;
  }
  // Of the two remaining ways, the home panel stands in for a missing tray.
  if (!seams_.statusItem->hosted()) {
    // Without a tray the home panel is the way in: Settings and the rest are reached there.
    showHome();
  } else if (live_ && live_->paused()) {
    toggle("reopen");
  }
  return false;
}

void App::startVoiceIfConfigured() {
  // Comes before the key is asked for; otherwise a key added since the launch would not be seen.
  if (seams_.rereadConfiguration) seams_.rereadConfiguration();
  const std::optional<std::string> key = seams_.config->openAIKey();
  if (!key) {
    trace("reopen: still no speech key");
    // With a tray the advice comes back; without one the home panel shows instead. Over the
    // onboarding nothing shows: its end gives the advice.
    if (seams_.statusItem->hosted() && !onboardingActive()) showSetupNeeded();
    return;
  }
  trace("reopen: speech key found");
  // Takes down the setup notice, which no longer holds once a key is found.
  parts_.panel->hide(0);
  setIcon("waveform");
  startVoice(*key);
}

void App::showHome() {
  // No notice may cover the panel, its tabs or its Quit.
  parts_.panel->hide(0);
  home().show();
}

// A guard for actions that need a session: true means the user has been told and the caller must
// stop, false means live_ can be used.
bool App::explainMissingVoice(const std::string& source) {
  if (live_) return false;
  trace("no voice session for " + source);
  notice("Setup needed", "Orvanel has no voice session yet. " + setupAdvice());
  return true;
}

void App::open(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    // An address that is not the settings one is passed to the account, which handles the sign-in
    // links.
    if (isSettingsAddress(url)) {
      openSettings();
    } else {
      parts_.account->handle(url);
    }
  }
}

// ---- Wiring ----

void App::connectHome() {
  ports::HomePort& panel = home();
  const std::weak_ptr<App> weak = weak_from_this();
  panel.loadSkills = [weak](std::function<void(const Json&)> completion) {
    auto self = weak.lock();
    if (!self || !self->live_) {
      // The completion runs without a session as well, with an empty list, so the panel is not
      // left waiting.
      completion(Json::array());
      return;
    }
    if (self->seams_.observeHands) self->seams_.observeHands("Hands.skills", Json::array());
    self->live_->hands()->skills([completion](Json list) { completion(list); });
  };
  panel.onAsk = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    // Hidden first in both cases, so that neither the pill nor the setup notice appears beneath
    // the panel.
    self->home().hide();
    if (!self->explainMissingVoice("home")) self->live_->type(text, std::nullopt);
  };
  panel.onReply = [weak](const std::string& thread, const std::string& text) {
    auto self = weak.lock();
    // Passes the thread, so the reply joins that conversation; a question asked through onAsk
    // passes none. Without a session the reply is dropped without a notice.
    if (self && self->live_) self->live_->type(text, thread);
  };
  panel.onStop = [weak] {
    auto self = weak.lock();
    if (self && self->live_) self->live_->stopTask();
  };
  // The panel gives way to the window it opens, as it does to a question asked from it.
  panel.onHistory = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->home().hide();
    self->openHistory();
  };
  panel.onSettings = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->home().hide();
    self->openSettings();
  };
  ports::ApplicationPort* application = seams_.application;
  panel.onQuit = [application] { application->terminate(); };
}

void App::connectSettings() {
  ports::SettingsPort& window = settings();
  const std::weak_ptr<App> weak = weak_from_this();
  window.onHistory = [weak](bool on) {
    auto self = weak.lock();
    if (!self || !self->live_) return;
    // The history follows the switch at once, without waiting for a new session. With no session
    // there is nothing to switch here; startVoice reads the preference when one is made.
    if (on) {
      self->live_->activityHistory().resume();
    } else {
      self->live_->activityHistory().stop();
    }
  };
  window.onScreenSharing = [weak](bool on) {
    auto self = weak.lock();
    if (self && self->live_) self->live_->setScreenSharing(on);
  };
  window.onOpenHistory = [weak] {
    if (auto self = weak.lock()) self->openHistory();
  };
  window.onSignInEmail = [weak] {
    if (auto self = weak.lock()) self->startIntro(true);
  };
  window.onHealth = [weak] {
    if (auto self = weak.lock()) self->healthCheck();
  };
  window.onReplay = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // A store that cannot be written leaves the intro's own flag as it was; the replay
    // still starts.
    (void)self->seams_.preferences->defaults().set("onboardingDone", false);
    self->startIntro(true);
  };
  window.onPreview = [weak](std::function<void(const std::string&)> done) {
    if (auto self = weak.lock()) self->previewVoice(std::move(done));
  };
}

// Reports through done: empty text means that the preview played to its end, and other text is a
// message for the user.
void App::previewVoice(std::function<void(const std::string&)> done) {
  if (!live_) {
    done(kVoiceMissingKey);
    return;
  }
  live_->previewVoice([weak = weak_from_this(), done](std::optional<ports::Audio> audio, const std::string& message) {
    auto self = weak.lock();
    if (audio && self) {
      // The two calls of done belong to different outcomes: the inner one follows playback that
      // started, the one below tells that it could not start.
      const bool playing = self->parts_.voicePreview->play(*audio, [done] { done(""); });
      if (!playing) done(kPreviewFailed);
      return;
    }
    done(message);
  });
}

void App::connectPillHover() {
  ports::PillPort& pill = *parts_.pill;
  const std::weak_ptr<App> weak = weak_from_this();
  pill.onHomeHover = [weak](bool hovering) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().hover(hovering);
    } else if (hovering) {
      self->showHome();
    } else {
      self->home().hide();
    }
  };
  // Picks the panel by the same test as the hover above, so the frame belongs to the panel that
  // the hover opened.
  pill.homeHoverFrame = [weak]() -> std::optional<ports::Rect> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return self->onboardingActive() ? self->onboarding().homeFrame() : self->home().screenRect();
  };
}

void App::disconnectGestures() {
  ports::CommandTapPort& tap = *parts_.rightCommand;
  // Comes first, while onDrawCancelled is still connected and can hide the overlay and stop the
  // drawing sound.
  tap.cancelDrawing();
  tap.onTap = nullptr;
  tap.onUndoTap = nullptr;
  tap.onDoubleTap = nullptr;
  tap.onTeachTap = nullptr;
  // Answers false instead of being cleared like the others, because calling an empty std::function
  // throws and this one has to return a value.
  tap.drawingAllowed = [] { return false; };
  tap.onDrawStart = nullptr;
  tap.onDraw = nullptr;
  tap.onDrawCancelled = nullptr;
  tap.onDrawEnd = nullptr;
}

void App::connectGestures() {
  ports::CommandTapPort& tap = *parts_.rightCommand;
  ports::PillPort& pill = *parts_.pill;
  const std::weak_ptr<App> weak = weak_from_this();
  tap.onTap = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().commandTap();
      return;
    }
    // Remembered before the toggle changes it, for onUndoTap. Without a session it counts as
    // paused.
    self->commandWasPaused_ = self->live_ ? self->live_->paused() : true;
    self->toggle("Right Ctrl");
  };
  tap.onUndoTap = [weak] {
    auto self = weak.lock();
    if (!self || !self->live_ || self->onboardingActive()) return;
    // Restores the state from before the tap instead of toggling again. If the conversation was
    // paused, the tap turned it on and the undo pauses it, even if the state has changed in
    // between.
    if (self->commandWasPaused_) {
      self->live_->pause();
    } else {
      self->live_->resume();
    }
  };
  tap.onDoubleTap = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().doubleTap();
    } else {
      // Opens the typing field even without a session; onSubmit explains the missing voice when
      // text is sent.
      self->parts_.pill->openTyping();
    }
  };
  pill.onSubmit = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().submit(text);
    } else if (!self->explainMissingVoice("pill")) {
      self->live_->type(text, std::nullopt);
    }
  };
  pill.onTypingCancelled = [weak] {
    auto self = weak.lock();
    if (self && self->live_) self->render(self->live_->state());
  };
  tap.onTeachTap = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->onboardingActive()) {
      self->onboarding().teachTap();
    } else {
      self->teach("Right Alt");
    }
  };
  tap.drawingAllowed = [weak] {
    auto self = weak.lock();
    // Drawing needs a session to receive the pointed area, and the intro does not use it.
    return self && !self->onboardingActive() && self->live_ != nullptr;
  };
  std::shared_ptr<ports::SoundPort> sounds = parts_.sounds;
  // Holds the sounds by shared pointer, so that they can be started and stopped even if the App is
  // gone by then.
  tap.onDrawStart = [weak, sounds] {
    if (auto self = weak.lock()) {
      ++self->pointGeneration_;
      self->parts_.pointedCapture->cancel();
      // Closes the typing field, because the state display is held back while it is open.
      self->parts_.pill->closeTyping();
    }
    sounds->play(ports::Sound::kDraw);
  };
  tap.onDraw = [weak](const std::vector<ports::Point>& points) {
    if (auto self = weak.lock()) self->parts_.pointingOverlay->show(points);
  };
  tap.onDrawCancelled = [weak, sounds] {
    if (auto self = weak.lock()) self->parts_.pointingOverlay->hide();
    sounds->stop(ports::Sound::kDraw);
  };
  tap.onDrawEnd = [weak, sounds](const std::vector<ports::Point>& points) {
    auto self = weak.lock();
    if (self) self->parts_.pointingOverlay->hide();
    sounds->stop(ports::Sound::kDraw);
    if (!self) return;
    const std::optional<ports::Rect> rect = ports::pointingBounds(points);
    // A stroke without usable bounds ends here, after the overlay and the sound are already
    // cleared.
    if (!rect) return;
    // Escape, a new stroke, a toggle or the onboarding's start in the meantime each move the
    // generation on: the snapshot of an abandoned capture is dropped.
    const int generation = self->pointGeneration_;
    self->parts_.pointedCapture->capture(*rect, [weak, generation](ports::PointedSnapshot snapshot) {
      auto self = weak.lock();
      if (!self || self->pointGeneration_ != generation || self->onboardingActive()) return;
      self->parts_.voicePreview->stop();
      if (self->live_) self->live_->point(snapshot);
      self->parts_.pill->set(ports::PillMode::kHearing, "What about it?", ports::kDefaultLinger);
    });
  };
}

void App::wire(ports::LivePort& live) {
  const std::weak_ptr<App> weak = weak_from_this();
  // The session stores these callbacks itself, so a shared pointer in them would keep it alive for
  // good. The weak one also lets a late callback notice that it has ended.
  const std::weak_ptr<ports::LivePort> weakLive = live_;
  live.onState = [weak](ports::LiveState state) {
    auto self = weak.lock();
    if (!self || self->onboardingActive()) return;
    // The microphone follows the session's pause state here, before the display is updated. During
    // the intro the return above leaves it to the intro.
    self->parts_.voiceCapture->setEnabled(self->live_ && !self->live_->paused());
    self->render(state);
  };
  live.onHeard = [weak](const std::string& text) {
    auto self = weak.lock();
    if (self && !self->onboardingActive()) self->parts_.pill->caption(text);
  };
  live.onSay = [weak](const std::string& text) {
    auto self = weak.lock();
    if (self && !self->onboardingActive()) self->parts_.pill->set(ports::PillMode::kSpeaking, text, ports::kDefaultLinger);
  };
  live.onProgress = [weak, weakLive](const std::string& text) {
    auto self = weak.lock();
    auto conversation = weakLive.lock();
    if (!self || !conversation) return;
    self->home().progress(text);
    if (conversation->taskRunning()) {
      // Steps are begun on the first progress of a task and then only extended, so later messages
      // do not reset the list.
      if (!self->parts_.steps->active()) self->parts_.steps->begin("Working");
      self->parts_.steps->step(text);
    } else {
      self->parts_.pill->caption(text);
    }
  };
  live.onTaskQuestion = [weak, weakLive](std::optional<std::string> question) {
    auto self = weak.lock();
    auto conversation = weakLive.lock();
    // Teaching keeps its own text pinned to the pill, so a task's question may neither replace nor
    // unpin it.
    if (!self || !conversation || conversation->teaching()) return;
    if (!question) {
      self->parts_.pill->unpin();
      return;
    }
    // Pinned only while paused, when the user would not hear the question. If the conversation is
    // listening, no ping or pin is needed.
    if (!conversation->paused()) return;
    self->parts_.sounds->play(ports::Sound::kWaitPing);
    self->parts_.pill->pin("Your task asks: " + shortenToCharacters(*question, 70, 69) +
                           " \u00b7 Right Ctrl to answer");
  };
  std::shared_ptr<ports::SoundPort> sounds = parts_.sounds;
  live.onResult = [weak, weakLive, sounds](const std::string& status, const std::string& message) {
    // Stands before the locks, so the sound marks a finished task even if the window side is gone.
    if (status == "done") sounds->play(ports::Sound::kDone);
    auto self = weak.lock();
    auto conversation = weakLive.lock();
    if (!self || !conversation) return;
    self->parts_.cursor->hide();
    self->parts_.pill->caption(message);
    // Another task may still be running when one result arrives; its steps stay open until none is
    // left.
    if (!conversation->taskRunning()) self->parts_.steps->finish(status);
  };
  live.onError = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    self->parts_.cursor->hide();
    self->parts_.pill->set(ports::PillMode::kIdle, text, kErrorLinger);
  };
  live.onFatal = [weak](const std::string& problem, const std::string& fix) {
    auto self = weak.lock();
    if (!self) return;
    // Kept in the problems list under "Voice", so it appears together with what the health check
    // found before.
    self->problems_["Voice"] = problem + " " + fix;
    self->showProblems();
  };
  live.onPointedReady = [weak] {
    if (auto self = weak.lock()) self->parts_.pill->set(ports::PillMode::kHearing, "What about it?", ports::kDefaultLinger);
  };
  wireTeaching(live);

  if (std::shared_ptr<hands::Hands> hands = live.hands()) {
    hands->onCursor = [weak](std::optional<hands::Hands::Point> point) {
      auto self = weak.lock();
      if (!self) return;
      // No point means that the hands have left the screen, and the drawn cursor disappears.
      if (point) {
        self->parts_.cursor->move(ports::Point{point->x, point->y}, [] {});
      } else {
        self->parts_.cursor->hide();
      }
    };
  }

  wireVoiceCapture();
}

void App::wireTeaching(ports::LivePort& live) {
  const std::weak_ptr<App> weak = weak_from_this();
  const std::weak_ptr<ports::LivePort> weakLive = live_;
  std::shared_ptr<ports::SoundPort> sounds = parts_.sounds;
  live.onTeachStarted = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Forgets an Escape pressed before the demonstration, so that it cannot pair with the first
    // press during it and cancel the recording.
    self->lastEscape_.reset();
    self->parts_.teachCard->showRecording();
    self->parts_.pill->pin("Teaching \u00b7 tap Right Alt when you're done");
  };
  live.onTeachFailed = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    // The pill is freed from its teaching text before the card changes, here and in the two
    // callbacks below.
    self->showTeachingOver();
    self->parts_.teachCard->showFailed(text);
  };
  live.onTeachCancelled = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->lastEscape_.reset();
    self->showTeachingOver();
    self->parts_.teachCard->hide(0);
  };
  live.onTeachLearning = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    self->showTeachingOver();
    self->parts_.teachCard->showLearning(text);
  };
  live.onTeachLearned = [weak, sounds](const std::string& name, const std::string& hint) {
    if (auto self = weak.lock()) self->parts_.teachCard->showLearned(name, hint);
    sounds->play(ports::Sound::kSuccess);
  };
  live.onRaiseHand = [weak](const std::string& question) {
    if (auto self = weak.lock()) self->parts_.teachCard->raiseHand(question);
  };
  live.onLowerHand = [weak] {
    if (auto self = weak.lock()) self->parts_.teachCard->lowerHand();
  };
  // The card's buttons reach the conversation directly.
  ports::TeachCardPort& card = *parts_.teachCard;
  card.onEnd = [weakLive] {
    if (auto live = weakLive.lock()) live->stopTeaching();
  };
  card.onCancel = [weakLive] {
    if (auto live = weakLive.lock()) live->cancelTeaching();
  };
  card.onImprove = [weakLive](const std::string& text) {
    // Sent as if the user had typed it, so the change goes through the ordinary conversation and
    // its tools. The text names the tool to use.
    if (auto live = weakLive.lock()) {
      live->type("Change the skill you just learned: " + text + ". Use revise_skill, then tell me briefly what changed.",
                 std::nullopt);
    }
  };
  card.onHandTapped = [weakLive] {
    if (auto live = weakLive.lock()) live->type("Yes? What's your question?", std::nullopt);
  };
  card.onRetry = [weakLive] {
    if (auto live = weakLive.lock()) live->retryLearning();
  };
}

// Unpins the teaching text and draws the session's current state in its place. Without a session
// unpinning is enough.
void App::showTeachingOver() {
  parts_.pill->unpin();
  if (!live_) return;
  const ports::LiveState state = live_->state();
  render(state);
  const bool keepsCaption = state == ports::LiveState::kThinking || state == ports::LiveState::kWorking;
  // In these two states render sets no caption, so the teaching text would stay behind. The other
  // tests repeat render's own conditions, so the caption is not written over the intro or the
  // typing field.
  if (keepsCaption && !onboardingActive() && !parts_.pill->isTyping()) parts_.pill->caption(kListeningCaption);
}

void App::wireVoiceCapture() {
  const std::weak_ptr<App> weak = weak_from_this();
  const std::weak_ptr<ports::LivePort> weakLive = live_;
  ports::VoiceCapturePort& capture = *parts_.voiceCapture;
  MainLoop* loop = seams_.loop;
  capture.requestAccess = [loop](std::function<void(bool)> completion) {
    // No per-app microphone permission on this desktop: granted, delivered on the loop.
    loop->post([completion] { completion(true); });
  };
  capture.start = [weak](std::function<void(bool)> completion) {
    if (auto self = weak.lock()) self->parts_.audio->startAsync(std::move(completion));
  };
  capture.stop = [weak] {
    if (auto self = weak.lock()) self->parts_.audio->stopAsync();
  };
  // Tells the session whether the microphone really runs, which can differ from what was asked
  // for.
  capture.ready = [weakLive](bool running) {
    if (auto conversation = weakLive.lock()) conversation->setMicrophoneReady(running);
  };
  capture.failed = [weak, weakLive](const std::string& text) {
    auto self = weak.lock();
    auto conversation = weakLive.lock();
    if (!self || !conversation) return;
    // Paused before the notice, so the conversation does not go on waiting for sound that will not
    // come.
    conversation->pause();
    self->notice("Microphone", text);
  };
}

}  // namespace orvanel::app::shell
