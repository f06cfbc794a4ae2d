/*
 * Keeps the settings page and the stored preferences in step. Messages from the page arrive in
 * receive(), which changes a preference or calls an owner's hook; pushState() then rebuilds the
 * whole state from the services and sends it, so the page shows what was stored and not what it
 * asked for. Account changes, history notices and a one-second permission poll lead to the same
 * push. Callbacks that may outlive the window reach it through a weak handle on self_.
 */
#include "app/surfaces/settings/settings_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvanel::app::surfaces {

const std::vector<SettingsSection>& allSettingsSections() {
  static const std::vector<SettingsSection> kSections = {
      SettingsSection::kGeneral,     SettingsSection::kVoice,   SettingsSection::kShortcuts,
      SettingsSection::kPrivacy,     SettingsSection::kHistory, SettingsSection::kPermissions,
      SettingsSection::kAccount,     SettingsSection::kAbout};
  return kSections;
}

const char* settingsSectionName(SettingsSection section) {
  switch (section) {
    case SettingsSection::kGeneral:
      return "general";
    case SettingsSection::kVoice:
      return "voice";
    case SettingsSection::kShortcuts:
      return "shortcuts";
    case SettingsSection::kPrivacy:
      return "privacy";
    case SettingsSection::kHistory:
      return "history";
    case SettingsSection::kPermissions:
      return "permissions";
    case SettingsSection::kAccount:
      return "account";
    case SettingsSection::kAbout:
      return "about";
  }
  return "general";
}

std::string settingsSectionTitle(SettingsSection section) {
  std::string title = settingsSectionName(section);
  // Relies on the raw names starting with a lowercase ASCII letter: 'v' - 'a' + 'A' is 'V', so
  // "voice" becomes "Voice".
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::optional<SettingsSection> settingsSectionNamed(const std::string& raw) {
  for (SettingsSection section : allSettingsSections()) {
    if (raw == settingsSectionName(section)) return section;
  }
  return std::nullopt;
}

void sortByName(std::vector<RunningApp>& apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) { return a.name < b.name; });
}

// The toolkit, account and center are used at once and must not be null. Preferences and
// permissions are needed from the first push, and the loop from show().
SettingsWindow::SettingsWindow(SettingsServices services, bool readOnly)
    : services_(std::move(services)), readOnly_(readOnly), self_(std::make_shared<SettingsWindow*>(this)) {
  surface_ = std::make_unique<WebSurface>(services_.toolkit->makeWebView(), "settings");
  WindowStyle style;
  style.width = 760;
  style.height = 540;
  style.title = kSettingsTitle;
  window_ = services_.toolkit->makeWindow(style);
  window_->setContentSize(style.width, style.height);
  window_->setTitle(style.title);
  window_->setContent(surface_->view());

  // A default until the owner sets its own hook. It answers with a status straight away, which
  // clears the page's preview mark.
  onPreview = [](std::function<void(const std::string&)> status) { status(kVoiceNotAvailable); };
  SurfaceAccount* account = services_.account;
  signInGoogle = [account] { account->signInWithGoogle(); };
  signOut = [account] { account->signOut(); };

  // self_ owns a pointer to the window, not the window itself. Callbacks hold it weakly and test
  // both the lock and the pointer, so one that fires after destruction does nothing.
  std::weak_ptr<SettingsWindow*> weak = self_;
  surface_->onMessage = [weak](const std::string& type, const Json& body) {
    if (const auto self = weak.lock(); self && *self) (*self)->receive(type, body);
  };
  window_->onClose = [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->windowWillClose();
  };
  // The account has a single onChange slot, so the handler already there is kept and called first.
  // Code that later assigns the slot without chaining in the same way would cut this window off
  // from account changes.
  account->onChange = [previous = std::move(account->onChange), weak] {
    if (previous) previous();
    if (const auto self = weak.lock(); self && *self) (*self)->pushState(std::nullopt);
  };
  // A hidden window skips the push; show() sends a fresh state anyway.
  historyObserver_ = services_.center->observe(kHistoryStatusChanged, [weak] {
    const auto self = weak.lock();
    if (self && *self && (*self)->window_->isVisible()) (*self)->pushState(std::nullopt);
  });
}

// The poll and the observer are withdrawn, but the account's onChange wrapper stays in place and
// relies on the emptied handle. Setting the pointer to null also covers a callback that holds a
// lock on the handle while the window is destroyed.
SettingsWindow::~SettingsWindow() {
  if (poll_) services_.loop->cancel(*poll_);
  if (historyObserver_) services_.center->remove(*historyObserver_);
  *self_ = nullptr;
  self_.reset();
}

std::vector<RunningApp> SettingsWindow::runningApps() const {
  if (!services_.runningApps) return {};
  return services_.runningApps();
}

void SettingsWindow::pushState(std::optional<SettingsSection> section) {
  // Remembered on each push, so that the poll compares against the flags the page was last sent.
  lastPermissions_ = services_.permissions->flags();
  SettingsInputs inputs;
  inputs.account = readOnly_ ? services_.account->cachedState() : services_.account->state();
  inputs.permissions = lastPermissions_;
  inputs.name = services_.preferences->userName();
  // The voice and sound hooks are optional. Without them the page gets the stored voice, sounds on
  // and a volume of 0.5.
  inputs.voice = services_.voice ? services_.voice() : services_.preferences->voice();
  inputs.soundsEnabled = services_.sounds.enabled ? services_.sounds.enabled() : true;
  inputs.soundsVolume = services_.sounds.volume ? services_.sounds.volume() : 0.5F;
  inputs.historyEnabled = services_.preferences->historyEnabled();
  inputs.shareScreen = services_.preferences->shareScreen();
  Json state = settingsPayload(inputs);
  state["folders"] = services_.folders;

  std::vector<RunningApp> excluded;
  for (const auto& [bundle, name] : services_.preferences->historyExcludedApps()) excluded.push_back({bundle, name});
  sortByName(excluded);
  Json excludedJson = Json::array();
  for (const RunningApp& app : excluded) excludedJson.push_back(Json{{"bundle", app.bundle}, {"name", app.name}});
  Json running = Json::array();
  for (const RunningApp& app : runningApps()) {
    // Apps whose history is not captured are left out, so the page offers only those that can
    // still be excluded.
    if (services_.preferences->captures(app.bundle)) running.push_back(Json{{"bundle", app.bundle}, {"name", app.name}});
  }
  state["excludedApps"] = std::move(excludedJson);
  state["runningApps"] = std::move(running);

  Json message{{"type", "state"}, {"state", std::move(state)}};
  // Ordinary refreshes carry no section; only select() adds one.
  if (section) message["section"] = settingsSectionName(*section);
  surface_->updateSettings(message);
}

void SettingsWindow::show() {
  pushState(std::nullopt);
  window_->centre();
  if (readOnly_) {
    window_->orderFrontWithoutFocus();
  } else {
    window_->present();
  }
  // show() may be called on a window that is already open, so the old timer is cancelled first and
  // a single poll runs.
  if (poll_) services_.loop->cancel(*poll_);
  std::weak_ptr<SettingsWindow*> weak = self_;
  poll_ = services_.loop->runEvery(seconds(1.0), [weak] {
    const auto self = weak.lock();
    if (self && *self && (*self)->window_->isVisible()) (*self)->pollPermissions();
  });
}

void SettingsWindow::hide() {
  window_->hide();
  windowWillClose();
}

void SettingsWindow::select(SettingsSection section) { pushState(section); }

void SettingsWindow::pollPermissions() {
  // Pushes only on a difference, so an unchanged system causes no page traffic.
  if (services_.permissions->flags() != lastPermissions_) pushState(std::nullopt);
}

// Reached both from hide() and from the window's own close callback. A second call finds poll_
// empty and has no effect.
void SettingsWindow::windowWillClose() {
  if (poll_) services_.loop->cancel(*poll_);
  poll_.reset();
}

void SettingsWindow::receive(const std::string& type, const Json& body) {
  if (type == "ready") {
    // The state goes out before onReady runs, so an owner waiting for readiness acts on a page
    // that has already been sent its content.
    pushState(std::nullopt);
    if (onReady) onReady();
    return;
  }
  if (readOnly_) return;
  // Gives none for a member that is absent or not a string, which lets the branches below ignore
  // malformed messages.
  const auto text = [&body](const char* key) -> std::optional<std::string> {
    const Json* value = jsonMember(body, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  if (type == "set") {
    applySetting(body);
  } else if (type == "previewVoice") {
    const auto voice = text("voice");
    if (voice && isSettingsVoice(*voice)) previewVoice(*voice);
  } else if (type == "allow") {
    const auto name = text("permission");
    if (name && (*name == "microphone" || *name == "accessibility" || *name == "screen")) allow(*name);
  } else if (type == "refreshHistoryApps") {
    pushState(std::nullopt);
  } else if (type == "excludeHistoryApp") {
    const auto bundle = text("bundle");
    if (!bundle) return;
    // Only an app that is running now can be excluded, and its name is taken from the desktop's
    // list and not from the message. If the app has quit meanwhile, nothing is stored.
    for (const RunningApp& app : runningApps()) {
      if (app.bundle != *bundle) continue;
      auto excluded = services_.preferences->historyExcludedApps();
      excluded[app.bundle] = app.name;
      services_.preferences->setHistoryExcludedApps(excluded);
      pushState(std::nullopt);
      return;
    }
  } else if (type == "includeHistoryApp") {
    const auto bundle = text("bundle");
    if (!bundle) return;
    // No running check here: an app must be removable from the list after it has quit. Erasing an
    // unknown bundle changes nothing.
    auto excluded = services_.preferences->historyExcludedApps();
    excluded.erase(*bundle);
    services_.preferences->setHistoryExcludedApps(excluded);
    pushState(std::nullopt);
  } else if (type == "openHistory") {
    if (onOpenHistory) onOpenHistory();
  } else if (type == "fileAccess") {
    if (onFileAccess) {
      onFileAccess();
    } else if (showFileAccessNotice) {
      showFileAccessNotice();
    }
  } else if (type == "checkEverything") {
    if (onHealth) onHealth();
  } else if (type == "replayIntro") {
    if (onReplay) onReplay();
  } else if (type == "signInGoogle") {
    if (signInGoogle) signInGoogle();
  } else if (type == "signInEmail") {
    hide();
    if (onSignInEmail) onSignInEmail();
  } else if (type == "signOut") {
    if (signOut) signOut();
    pushState(std::nullopt);
  }
}

// An unknown key returns without a push. A known key with a value of the wrong type stores nothing
// but still reaches the push at the end, which puts the page back to the stored value.
void SettingsWindow::applySetting(const Json& body) {
  const Json* keyValue = jsonMember(body, "key");
  if (keyValue == nullptr || !keyValue->is_string()) return;
  const std::string key = keyValue->get<std::string>();
  const Json* value = jsonMember(body, "value");
  const bool isText = value != nullptr && value->is_string();
  const bool isBool = value != nullptr && value->is_boolean();
  if (key == "name") {
    if (isText) services_.preferences->setUserName(value->get<std::string>());
  } else if (key == "voice") {
    if (isText && isSettingsVoice(value->get<std::string>())) services_.preferences->setVoice(value->get<std::string>());
  } else if (key == "soundsEnabled") {
    if (isBool && services_.sounds.setEnabled) services_.sounds.setEnabled(value->get<bool>());
  } else if (key == "soundsVolume") {
    // Non-finite numbers are dropped first because clamp would let a NaN through. After that 1.4
    // becomes 1.0 and -0.2 becomes 0.0.
    if (value != nullptr && value->is_number() && std::isfinite(value->get<double>()) && services_.sounds.setVolume) {
      services_.sounds.setVolume(static_cast<float>(std::clamp(value->get<double>(), 0.0, 1.0)));
    }
  } else if (key == "historyEnabled") {
    if (isBool) {
      services_.preferences->setHistoryEnabled(value->get<bool>());
      if (onHistory) onHistory(value->get<bool>());
    }
  } else if (key == "shareScreen") {
    if (isBool) {
      services_.preferences->setShareScreen(value->get<bool>());
      if (onScreenSharing) onScreenSharing(value->get<bool>());
    }
  } else {
    return;
  }
  pushState(std::nullopt);
}

void SettingsWindow::previewVoice(const std::string& voice) {
  // Choosing a preview also selects the voice. It has to be stored before onPreview runs, because
  // that hook receives no voice name.
  services_.preferences->setVoice(voice);
  pushState(std::nullopt);
  // Numbers the previews so that late reports can be told apart: if preview 1 reports after
  // preview 2 has begun, 1 no longer equals previewGeneration_ and the report is ignored.
  const std::uint64_t generation = ++previewGeneration_;
  surface_->send(Json{{"type", "previewing"}, {"voice", voice}});
  if (!onPreview) return;
  std::weak_ptr<SettingsWindow*> weak = self_;
  onPreview([weak, generation](const std::string& status) {
    const auto self = weak.lock();
    // "Playing preview" means the sound is still going, so the mark stays. Any other status, an
    // error text included, ends it with a null voice.
    if (!self || !*self || (*self)->previewGeneration_ != generation || status == kPlayingPreview) return;
    (*self)->surface_->send(Json{{"type", "previewing"}, {"voice", nullptr}});
  });
}

void SettingsWindow::allow(const std::string& name) {
  if (requestPermission) {
    requestPermission(name);
    pushState(std::nullopt);
    return;
  }
  std::weak_ptr<SettingsWindow*> weak = self_;
  // Pushes again when the answer arrives, since the push at the end of this method may run before
  // it.
  const auto pushLater = [weak](bool) {
    if (const auto self = weak.lock(); self && *self) (*self)->pushState(std::nullopt);
  };
  if (name == "microphone") {
    const Json flags = services_.permissions->flags();
    const Json* granted = jsonMember(flags, "microphone");
    // With the microphone already granted there is nothing left to request, so the privacy pane is
    // opened instead.
    if (granted != nullptr && granted->is_boolean() && granted->get<bool>()) {
      services_.permissions->openPrivacy("Privacy_Microphone");
    } else {
      services_.permissions->request(name, pushLater);
    }
  } else if (name == "accessibility") {
    // The next state push (or poll) shows the answer.
    services_.permissions->request(name, [](bool) {});
    services_.permissions->openPrivacy("Privacy_Accessibility");
  } else {
    services_.permissions->request(name, [](bool) {});
    services_.permissions->openPrivacy("Privacy_ScreenCapture");
  }
  pushState(std::nullopt);
}

}  // namespace orvanel::app::surfaces
