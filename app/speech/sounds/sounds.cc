// The sound effects: names, the start rule, the preferences and the mixer that feeds the
// effects stream in small blocks while anything sounds.
#include "app/speech/sounds/sounds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "app/core/files/bounded_file.h"

namespace orvanel::app {
namespace {

// Indexed by the enum's numeric value, so the order must match Sound: kListenOn is 4 and gives
// "listen-on". The names are also the file names preload() looks for.
constexpr std::array<std::string_view, 13> kRawValues = {
    "wait-ping", "key", "success", "transition", "listen-on", "listen-off", "done",
    "welcome", "notch-open", "notch-close", "type-open", "send", "draw"};

// Period and block size belong together: 48,000 samples a second times 0.02 s is 960. Changing one
// alone would feed the stream faster or slower than it plays.
constexpr auto kMixPeriod = std::chrono::milliseconds(20);
constexpr std::size_t kMixFrames = 960;  // 20 ms at 48 kHz

// NaN needs its own test: it fails every ordering comparison, so std::min would hand it on as the
// volume.
float limitedVolume(float volume) {
  if (std::isnan(volume) || volume < 0.0f) return 0.0f;
  return std::min(volume, 1.0f);
}

}  // namespace

std::string_view rawValue(Sound sound) { return kRawValues[static_cast<std::size_t>(sound)]; }

std::optional<Sound> soundFromRawValue(std::string_view raw) {
  for (const Sound sound : kAllSounds) {
    if (rawValue(sound) == raw) return sound;
  }
  return std::nullopt;
}

bool permitted(Sound sound, bool enabled, bool speechPlaying) {
  return enabled && (!speechPlaying || sound == Sound::kListenOn || sound == Sound::kListenOff);
}

bool readSoundsEnabled(const std::optional<Json>& stored) {
  if (!stored) return true;
  if (stored->is_boolean()) return stored->get<bool>();
  if (stored->is_number_integer() || stored->is_number_unsigned()) {
    const auto number = stored->get<long long>();
    if (number == 0 || number == 1) return number == 1;
  } else if (stored->is_number_float()) {
    const double number = stored->get<double>();
    if (number == 0.0 || number == 1.0) return number == 1.0;
  }
  return true;
}

float readSoundsVolume(const std::optional<Json>& stored) {
  if (!stored || !stored->is_number()) return 0.5f;
  return limitedVolume(static_cast<float>(stored->get<double>()));
}

Json storedSoundsVolume(float volume) {
  const float limited = limitedVolume(volume);
  // The float's shortest decimal, read as a double, so 0.3f is stored as 0.3.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, limited);
  double value = 0.0;
  std::from_chars(text, written.ptr, value);
  // Within 0...1 only the two ends are whole, so 1.0f is stored as the integer 1 and 0.3f as the
  // decimal 0.3.
  if (value == std::trunc(value)) return Json(static_cast<std::int64_t>(value));
  return Json(value);
}

Sounds::Sounds(platform::AudioLayer& layer, MainLoop& loop, PreferenceStore& defaults, std::string folder,
               SoundDecoder decoder, Trace trace)
    : layer_(layer),
      loop_(loop),
      defaults_(defaults),
      folder_(std::move(folder)),
      decoder_(std::move(decoder)),
      trace_(std::move(trace)) {}

// The repeating task captures this, so it must not outlive the object.
Sounds::~Sounds() {
  if (pumpTask_ != 0) loop_.cancel(pumpTask_);
}

void Sounds::preload() {
  for (const Sound sound : kAllSounds) {
    if (voices_.contains(sound)) continue;
    const std::string path = folder_ + "/" + std::string(rawValue(sound)) + ".mp3";
    struct stat info {};
    // lstat does not follow links: a link to a missing file counts as present and goes on to the
    // read. Errors other than ENOENT do too.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) continue;
    std::optional<std::vector<float>> samples;
    if (const auto bytes = readBoundedFile(path, kMaxSoundFileBytes)) {
      samples = decoder_(std::as_bytes(std::span(bytes->data(), bytes->size())));
    }
    // Samples must not be empty: mix() would take 0 samples from a looping empty voice, never fill
    // the block and never leave its loop.
    if (!samples || samples->empty()) {
      trace_("Sound unavailable: " + std::string(rawValue(sound)));
      continue;
    }
    Voice voice;
    voice.samples = std::move(*samples);
    voice.gain = volume();
    voices_.emplace(sound, std::move(voice));
  }
  ensureOutput();
}

void Sounds::ensureOutput() {
  // A failed open leaves output_ null, and the next preload() or start() tries again; until then
  // pump() still mixes, so voices advance and end unheard.
  if (output_) return;
  std::string error;
  output_ = layer_.openOutput("effects", kEffectsSampleRate, error);
}

// A sound already sounding starts over from its first sample without an onStopped report. A loops
// value of 0 means one pass; mix() never counts it down, so any other value repeats until the
// sound is stopped.
void Sounds::start(Sound sound, int loops) {
  if (suppressed_) return;
  if (!permitted(sound, enabled(), speechPlaying_)) return;
  const auto found = voices_.find(sound);
  if (found == voices_.end()) return;
  Voice& voice = found->second;
  voice.position = 0;
  voice.loops = loops;
  voice.gain = volume();
  voice.sounding = true;
  ensureOutput();
  onStarted(sound, loops, voice.gain);
  if (pumpTask_ == 0) pumpTask_ = loop_.runEvery(kMixPeriod, [this] { pump(); });
}

void Sounds::silence(Sound sound, Voice& voice) {
  const bool wasSounding = voice.sounding;
  voice.sounding = false;
  voice.position = 0;
  if (wasSounding) onStopped(sound);
}

void Sounds::stop(Sound sound) {
  const auto found = voices_.find(sound);
  if (found != voices_.end()) silence(sound, found->second);
}

void Sounds::setSpeechPlaying(bool playing) {
  speechPlaying_ = playing;
  if (!playing) return;
  for (auto& [sound, voice] : voices_) {
    if (sound != Sound::kListenOn && sound != Sound::kListenOff) silence(sound, voice);
  }
}

bool Sounds::enabled() const { return readSoundsEnabled(defaults_.get("soundsEnabled")); }

void Sounds::setEnabled(bool enabled) {
  (void)defaults_.set("soundsEnabled", enabled);
  if (enabled) return;
  for (auto& [sound, voice] : voices_) silence(sound, voice);
}

float Sounds::volume() const { return readSoundsVolume(defaults_.get("soundsVolume")); }

void Sounds::setVolume(float volume) {
  (void)defaults_.set("soundsVolume", storedSoundsVolume(volume));
  const float gain = this->volume();
  for (auto& [sound, voice] : voices_) voice.gain = gain;
}

void Sounds::mix(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  for (auto& [sound, voice] : voices_) {
    // A block can span the end of a voice: with 960 frames wanted and a looping voice of 700
    // samples, the first pass takes 700 and rewinds, the second takes 260 and leaves position at
    // 260.
    std::size_t frame = 0;
    while (voice.sounding && frame < out.size()) {
      const std::size_t take = std::min(out.size() - frame, voice.samples.size() - voice.position);
      for (std::size_t i = 0; i < take; ++i) out[frame + i] += voice.samples[voice.position + i] * voice.gain;
      frame += take;
      voice.position += take;
      if (voice.position < voice.samples.size()) break;
      voice.position = 0;
      if (voice.loops == 0) {
        voice.sounding = false;
        // The voice is already rewound and silent here, so a callback may start it again; the loop
        // then sees sounding set and fills the rest of this block.
        onEnded(sound);
      }
    }
  }
  // Clipping waits until all voices are added: 0.8 + 0.8 - 0.7 stays 0.9, where clipping after
  // each voice would give 0.3.
  for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
}

void Sounds::pump() {
  // Checked before mixing, so the block in which the last voice ends is still written and the task
  // stops on a later tick.
  const bool anySounding =
      std::any_of(voices_.begin(), voices_.end(), [](const auto& entry) { return entry.second.sounding; });
  if (!anySounding) {
    // Nothing sounds: the stream gets nothing until the next start.
    loop_.cancel(pumpTask_);
    pumpTask_ = 0;
    return;
  }
  std::vector<float> block(kMixFrames);
  mix(block);
  if (output_) output_->write(block);
}

}  // namespace orvanel::app
