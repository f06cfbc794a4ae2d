/*
 * Turns the settings values into the JSON the settings page reads and ties the sound settings to
 * the preference store. The caller gathers a SettingsInputs, and settingsPayload() combines it
 * with the fixed voice list, folder text and version. Voices that come from a page are checked
 * against the same list that is offered to it.
 */
#include "app/surfaces/data/settings_payload.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/speech/sounds/sounds.h"

namespace orvanel::app::surfaces {

Json accountJson(const AccountState& state) {
  switch (state.kind) {
    case AccountState::Kind::kSignedIn:
      return Json{{"state", "signedIn"}, {"email", state.email}};
    case AccountState::Kind::kSignedOut:
    case AccountState::Kind::kSigningIn: {
      Json shown{{"state", "signedOut"}};
      // The last sign-in step or failure, when there is one to say.
      if (!state.message.empty()) shown["message"] = state.message;
      return shown;
    }
    case AccountState::Kind::kUnavailable:
      break;
  }
  return Json{{"state", "unavailable"}};
}

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const std::vector<std::string>& settingsVoices() {
  static const std::vector<std::string> kVoices = {"marin", "cedar", "alloy", "ash",  "ballad",
                                                   "coral", "echo",  "sage",  "shimmer", "verse"};
  return kVoices;
}

bool isSettingsVoice(const std::string& voice) {
  const auto& voices = settingsVoices();
  return std::find(voices.begin(), voices.end(), voice) != voices.end();
}

// The four functions hold a reference to the store and go to it on every call, so a change made
// elsewhere shows at the next read. The result of a write is dropped, so a caller learns nothing
// of a failed one.
SoundSettings preferenceSoundSettings(PreferenceStore& store) {
  SoundSettings settings;
  settings.enabled = [&store] { return readSoundsEnabled(store.get("soundsEnabled")); };
  settings.setEnabled = [&store](bool enabled) { (void)store.set("soundsEnabled", enabled); };
  settings.volume = [&store] { return readSoundsVolume(store.get("soundsVolume")); };
  settings.setVolume = [&store](float volume) { (void)store.set("soundsVolume", storedSoundsVolume(volume)); };
  return settings;
}

// Goes through text because widening the float directly would show its rounding: 0.7f becomes
// 0.699999988... as a double. Here to_chars writes "0.7" and from_chars reads that back as the
// double 0.7.
Json volumeJson(float volume) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, volume);
  double value = 0.0;
  std::from_chars(text, written.ptr, value);
  // An infinity or NaN survives the trip through text and has no JSON number, so the middle volume
  // stands in for it.
  if (!std::isfinite(value)) return Json(0.5);
  return Json(value);
}

Json settingsPayload(const SettingsInputs& inputs) {
  return Json{{"account", accountJson(inputs.account)},
              {"name", inputs.name},
              {"voice", inputs.voice},
              {"voices", settingsVoices()},
              {"soundsEnabled", inputs.soundsEnabled},
              {"soundsVolume", volumeJson(inputs.soundsVolume)},
              {"historyEnabled", inputs.historyEnabled},
              {"shareScreen", inputs.shareScreen},
              {"permissions", inputs.permissions},
              {"fileAccess", kFileAccessFolders},
              {"version", kSurfaceVersion}};
}

}  // namespace orvanel::app::surfaces
