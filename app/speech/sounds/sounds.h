// Sounds: the app's short sound effects. Each loaded sound is a decoded sample buffer with
// one voice; one mixer plays every sounding voice into the layer's "effects" stream, under
// the user's switch and volume and the rule that only the microphone sounds start over
// speech. Main loop only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/core/prefs/preference_store.h"
#include "platform/audio/audio_layer.h"

namespace orvanel::app {

enum class Sound {
  kWaitPing, kKey, kSuccess, kTransition, kListenOn, kListenOff, kDone,
  kWelcome, kNotchOpen, kNotchClose, kTypeOpen, kSend, kDraw,
};

inline constexpr std::array<Sound, 13> kAllSounds = {
    Sound::kWaitPing, Sound::kKey, Sound::kSuccess, Sound::kTransition, Sound::kListenOn,
    Sound::kListenOff, Sound::kDone, Sound::kWelcome, Sound::kNotchOpen, Sound::kNotchClose,
    Sound::kTypeOpen, Sound::kSend, Sound::kDraw};

// The sound's file name without extension, such as "wait-ping".
std::string_view rawValue(Sound sound);
// The sound of that file name; none for any other text.
std::optional<Sound> soundFromRawValue(std::string_view raw);

// The start rule: enabled, and either no speech sounds or the sound is a microphone sound.
bool permitted(Sound sound, bool enabled, bool speechPlaying);

// The user's switch: a stored Boolean (JSON true/false, or the numbers 0 and 1), else true.
bool readSoundsEnabled(const std::optional<Json>& stored);
// The user's volume: a stored number as a 32-bit float limited to 0...1, else 0.5.
float readSoundsVolume(const std::optional<Json>& stored);
// The volume as stored: limited to 0...1, written as the shortest decimal that reads back
// as the same 32-bit float.
Json storedSoundsVolume(float volume);

inline constexpr double kEffectsSampleRate = 48000.0;
// Sound files larger than this are not read.
inline constexpr std::size_t kMaxSoundFileBytes = 4 * 1024 * 1024;

// Turns a sound file's bytes into mono float samples at 48,000 Hz; none when it cannot.
using SoundDecoder = std::function<std::optional<std::vector<float>>(std::span<const std::byte> file)>;

class Sounds {
 public:
  // `folder` holds "<raw value>.mp3" for each sound. `layer`, `loop` and `defaults` must
  // outlive this object.
  Sounds(platform::AudioLayer& layer, MainLoop& loop, PreferenceStore& defaults, std::string folder,
         SoundDecoder decoder, Trace trace);
  ~Sounds();
  Sounds(const Sounds&) = delete;
  Sounds& operator=(const Sounds&) = delete;

  // Loads every sound not loaded yet and opens the effects stream. A missing file is
  // skipped silently; one that cannot be read or decoded traces "Sound unavailable: ".
  void preload();
  void play(Sound sound) { start(sound, 0); }
  void loop(Sound sound) { start(sound, -1); }
  // Stops and rewinds the sound when it is loaded.
  void stop(Sound sound);

  bool suppressed() const { return suppressed_; }
  void setSuppressed(bool suppressed) { suppressed_ = suppressed; }
  bool speechPlaying() const { return speechPlaying_; }
  // True stops every sound but the microphone sounds, every time it is set.
  void setSpeechPlaying(bool playing);
  bool enabled() const;
  // False stops every sound.
  void setEnabled(bool enabled);
  float volume() const;
  // Stores the limited volume and applies it at once to every loaded sound.
  void setVolume(float volume);
  bool loaded(Sound sound) const { return voices_.contains(sound); }

  // Mixes the next `out.size()` samples of every sounding voice, clipped to [-1, 1].
  void mix(std::span<float> out);

  // Reports for the probe and tests.
  std::function<void(Sound, int loops, float volume)> onStarted = [](Sound, int, float) {};
  std::function<void(Sound)> onStopped = [](Sound) {};
  std::function<void(Sound)> onEnded = [](Sound) {};

 private:
  struct Voice {
    std::vector<float> samples;
    std::size_t position = 0;
    int loops = 0;
    float gain = 0.5f;
    bool sounding = false;
  };

  void start(Sound sound, int loops);
  void silence(Sound sound, Voice& voice);
  void ensureOutput();
  void pump();

  platform::AudioLayer& layer_;
  MainLoop& loop_;
  PreferenceStore& defaults_;
  std::string folder_;
  SoundDecoder decoder_;
  Trace trace_;
  std::map<Sound, Voice> voices_;
  bool suppressed_ = false;
  bool speechPlaying_ = false;
  std::unique_ptr<platform::AudioOutput> output_;
  TaskId pumpTask_ = 0;
};

}  // namespace orvanel::app
