// SettingsWindow: the settings window, whose whole content is the "settings" page. It pushes
// the complete settings state to the page, applies the page's changes to the preferences,
// asks for permissions, keeps the list of running apps the history may exclude, plays voice
// previews through its owner and forwards the account's actions. A read-only window (the
// snapshot mode's) shows the state but applies nothing but "ready".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/core/prefs/app_preferences.h"
#include "app/core/prefs/notification_center.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/bridge/window.h"
#include "app/surfaces/data/settings_payload.h"
#include "app/surfaces/data/surface_account.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

enum class SettingsSection { kGeneral, kVoice, kShortcuts, kPrivacy, kHistory, kPermissions, kAccount, kAbout };
const std::vector<SettingsSection>& allSettingsSections();
const char* settingsSectionName(SettingsSection section);
// "General" … "About".
std::string settingsSectionTitle(SettingsSection section);
// The section of an exact raw value, or none.
std::optional<SettingsSection> settingsSectionNamed(const std::string& raw);

inline constexpr char kPlayingPreview[] = "Playing preview";
inline constexpr char kVoiceNotAvailable[] = "Voice isn't available yet.";
inline constexpr char kSettingsTitle[] = "Orvanel Corvantis Settings";

struct RunningApp {
  std::string bundle;
  std::string name;
};

// Sorted by name in code-point order (UTF-8 byte order), stably.
void sortByName(std::vector<RunningApp>& apps);

// What the window works with; each reference must outlive the window.
struct SettingsServices {
  MainLoop* loop = nullptr;
  SurfaceToolkit* toolkit = nullptr;
  SurfaceAccount* account = nullptr;
  AppPreferences* preferences = nullptr;
  NotificationCenter* center = nullptr;
  SurfacePermissions* permissions = nullptr;
  SoundSettings sounds;
  // The voice in use: the stored choice, else the configured one, else "marin".
  std::function<std::string()> voice;
  // The running applications of the desktop, in its order (terminated ones left out).
  std::function<std::vector<RunningApp>()> runningApps;
  // Where the app keeps its files ({"data", "preferences", "logs"}), shown in About.
  Json folders = Json::object();
};

class SettingsWindow {
 public:
  SettingsWindow(SettingsServices services, bool readOnly);
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  void show();
  // Closes the window, as the user would.
  void hide();
  void select(SettingsSection section);
  void accountChanged() { pushState(std::nullopt); }
  void pollPermissions();

  Window& window() const { return *window_; }
  WebSurface& surface() const { return *surface_; }
  bool readOnly() const { return readOnly_; }

  std::function<void()> onReady;
  std::function<void(bool)> onHistory;
  std::function<void(bool)> onScreenSharing;
  // Plays a preview of the stored voice and reports through the status function.
  std::function<void(std::function<void(const std::string&)>)> onPreview;
  std::function<void()> onHealth;
  std::function<void()> onReplay;
  std::function<void()> onOpenHistory;
  std::function<void()> onSignInEmail;
  // Replaces the window's own file-access notice when set.
  std::function<void()> onFileAccess;
  // The window's own file-access notice (a dialog in the program).
  std::function<void()> showFileAccessNotice;
  // Replaces the window's own permission requests when set.
  std::function<void(const std::string&)> requestPermission;
  std::function<void()> signInGoogle;
  std::function<void()> signOut;

 private:
  void receive(const std::string& type, const Json& body);
  void pushState(std::optional<SettingsSection> section);
  void applySetting(const Json& body);
  void previewVoice(const std::string& voice);
  void allow(const std::string& name);
  void windowWillClose();
  std::vector<RunningApp> runningApps() const;

  SettingsServices services_;
  bool readOnly_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<WebSurface> surface_;
  std::optional<TaskId> poll_;
  std::optional<NotificationCenter::Token> historyObserver_;
  Json lastPermissions_ = Json::object();
  std::uint64_t previewGeneration_ = 0;
  std::shared_ptr<SettingsWindow*> self_;
};

}  // namespace orvanel::app::surfaces
