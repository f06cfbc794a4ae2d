// The settings page's payload and the permission flags the pages show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/prefs/app_preferences.h"
#include "app/surfaces/data/surface_account.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

// The speech voices, in the order the pages offer them.
const std::vector<std::string>& settingsVoices();
bool isSettingsVoice(const std::string& voice);

inline constexpr char kFileAccessFolders[] = "Desktop, Documents, Downloads";
inline constexpr char kSurfaceVersion[] = "0.4.0";

// The sound effects' switch and volume, as the settings show and change them.
struct SoundSettings {
  std::function<bool()> enabled;
  std::function<void(bool)> setEnabled;
  std::function<float()> volume;
  std::function<void(float)> setVolume;
};
// Over the preference keys "soundsEnabled" and "soundsVolume"; `store` must outlive it.
SoundSettings preferenceSoundSettings(PreferenceStore& store);

// The permission flags {"microphone", "accessibility", "screen"}, and the system's requests.
class SurfacePermissions {
 public:
  virtual ~SurfacePermissions() = default;
  virtual Json flags() = 0;
  // Asks for `name` ("microphone", "accessibility" or "screen"); the completion runs later
  // on the loop with whether it was granted.
  virtual void request(const std::string& name, std::function<void(bool)> completion) = 0;
  // Opens a pane of the system's privacy settings by its name.
  virtual void openPrivacy(const std::string& pane) = 0;
};

struct SettingsInputs {
  AccountState account;
  Json permissions;
  std::string name;
  std::string voice;
  bool soundsEnabled = true;
  float soundsVolume = 0.5F;
  bool historyEnabled = true;
  bool shareScreen = true;
};

// The eleven keys of the settings state.
Json settingsPayload(const SettingsInputs& inputs);

// The volume as the shortest decimal of the 32-bit float: 0.7f is 0.7.
Json volumeJson(float volume);

}  // namespace orvanel::app::surfaces
