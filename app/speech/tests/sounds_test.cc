/*
 * Runs the sound effects against a fake loop, a fake audio layer and a temporary folder, so no
 * test needs a device or a real mp3. The plain tests cover the rules: names, permission to start,
 * and reading and storing the preferences. The fixture tests call preload() first, which loads the
 * files, then start and stop sounds and compare the recorded events, the mixed samples or what
 * reached the "effects" stream. Time passes through loop_.advance(), while mix() pulls samples by
 * hand.
 */
#include "app/speech/sounds/sounds.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "base/testing/temp_directory.h"
#include "platform/audio/fake_audio.h"

namespace orvanel::app {
namespace {

using test_support::TempDirectory;

// Test sound files are text: "<frames> <value>" decodes to that many samples of that value.
std::optional<std::vector<float>> decodeTestSound(std::span<const std::byte> file) {
  std::istringstream text(std::string(reinterpret_cast<const char*>(file.data()), file.size()));
  std::size_t frames = 0;
  float value = 0.0f;
  if (!(text >> frames >> value)) return std::nullopt;
  // Round brackets pick the count-and-value constructor: "3 0.5" gives three samples of 0.5.
  return std::vector<float>(frames, value);
}

// Member order matters: defaults_ is built from folder_ and loop_, and sounds_ comes last so that
// it is destroyed first, while the objects it was given and the lists its callbacks write to still
// exist.
class SoundsTest : public ::testing::Test {
 protected:
  SoundsTest() {
    for (const Sound sound : kAllSounds) writeSound(sound, "4800 0.5");
  }

  void writeSound(Sound sound, std::string_view content) {
    (void)folder_.write("Sounds/" + std::string(rawValue(sound)) + ".mp3", content);
  }

  // Built on first use, so a test can change layer_ or the files before that. The recorded loop
  // count is 0 for a sound played once and -1 for an endless one.
  Sounds& sounds() {
    if (!sounds_) {
      sounds_ = std::make_unique<Sounds>(layer_, loop_, defaults_, folder_ / "Sounds", decodeTestSound,
                                         [this](std::string_view line) { trace_.emplace_back(line); });
      sounds_->onStarted = [this](Sound s, int loops, float volume) {
        events_.push_back("started " + std::string(rawValue(s)) + " " + std::to_string(loops) + " " +
                          std::to_string(volume));
      };
      sounds_->onStopped = [this](Sound s) { events_.push_back("stopped " + std::string(rawValue(s))); };
      sounds_->onEnded = [this](Sound s) { events_.push_back("ended " + std::string(rawValue(s))); };
    }
    return *sounds_;
  }

  TempDirectory folder_;
  FakeMainLoop loop_;
  platform::FakeAudio layer_;
  PreferenceStore defaults_{UserFolder{folder_.path(), "prefs"}, folder_ / "prefs/prefs.json", loop_.clock()};
  std::vector<std::string> trace_;
  std::vector<std::string> events_;
  std::unique_ptr<Sounds> sounds_;
};

TEST(SoundNames, MapRawValuesBothWays) {
  for (const Sound sound : kAllSounds) EXPECT_EQ(soundFromRawValue(rawValue(sound)), sound);
  EXPECT_EQ(soundFromRawValue("listen-off"), Sound::kListenOff);
  EXPECT_EQ(soundFromRawValue("listen_off"), std::nullopt);
  EXPECT_EQ(soundFromRawValue(""), std::nullopt);
}

TEST(SoundRules, OnlyMicrophoneSoundsStartOverSpeech) {
  for (const Sound sound : kAllSounds) {
    SCOPED_TRACE(rawValue(sound));
    const bool microphone = sound == Sound::kListenOn || sound == Sound::kListenOff;
    // The second argument is the on/off switch, the third tells whether speech is playing. With
    // the switch off, not even a microphone sound may start.
    EXPECT_TRUE(permitted(sound, true, false));
    EXPECT_EQ(permitted(sound, true, true), microphone);
    EXPECT_FALSE(permitted(sound, false, false));
    EXPECT_FALSE(permitted(sound, false, true));
  }
}

TEST(SoundRules, ReadsThePreferencesAsStored) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    bool enabled;
    float volume;
  };
  // Each stored value goes to both readers. As a volume, a number is held to 0 to 1; as a switch,
  // 0 is off but -0.2 is on, with volume 0. Text, null and arrays give the defaults, on and 0.5.
  const std::vector<Case> cases = {
      {nullptr, true, 0.5f}, {"true", true, 0.5f},  {"false", false, 0.5f}, {"0", false, 0.0f},
      {"1", true, 1.0f},     {"1.7", true, 1.0f},   {"-0.2", true, 0.0f},   {"0.3", true, 0.3f},
      {"\"1\"", true, 0.5f}, {"2", true, 1.0f},     {"null", true, 0.5f},   {"[0]", true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "nothing");
    const std::optional<Json> stored = c.stored ? std::optional<Json>(Json::parse(c.stored)) : std::nullopt;
    EXPECT_EQ(readSoundsEnabled(stored), c.enabled);
    EXPECT_EQ(readSoundsVolume(stored), c.volume);
  }
}

TEST(SoundRules, StoresTheVolumeAsItsShortestDecimal) {
  // 0.3f widened to a double would print as 0.30000001192092896, so the float's own shortest
  // decimal is stored. Values outside 0 to 1 are clamped.
  EXPECT_EQ(storedSoundsVolume(0.3f).dump(), "0.3");
  EXPECT_EQ(storedSoundsVolume(2.0f).dump(), "1");
  EXPECT_EQ(storedSoundsVolume(-0.2f).dump(), "0");
  EXPECT_EQ(storedSoundsVolume(0.25f).dump(), "0.25");
}

TEST_F(SoundsTest, StartsOnlyWhatTheRulesAllow) {
  sounds().preload();
  sounds().setSpeechPlaying(true);
  // Of the four starts asked for here, one goes through: speech blocks draw, and suppression
  // blocks success and wait-ping.
  sounds().play(Sound::kDraw);
  sounds().play(Sound::kListenOn);
  sounds().setSpeechPlaying(false);
  sounds().setSuppressed(true);
  sounds().play(Sound::kSuccess);
  sounds().loop(Sound::kWaitPing);
  sounds().stop(Sound::kListenOn);  // stopping still works while suppressed
  EXPECT_EQ(events_, (std::vector<std::string>{"started listen-on 0 0.500000", "stopped listen-on"}));
}

TEST_F(SoundsTest, SpeechAndTheSwitchStopLoopingSounds) {
  sounds().preload();
  sounds().loop(Sound::kWaitPing);
  sounds().play(Sound::kListenOff);
  // Speech ends the loop, but listen-off plays on to its end, and the loop doesn't come back when
  // speech stops. The 500 ms below outlast the clip's 100 ms.
  sounds().setSpeechPlaying(true);
  sounds().setSpeechPlaying(false);
  loop_.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(events_, (std::vector<std::string>{"started wait-ping -1 0.500000", "started listen-off 0 0.500000",
                                               "stopped wait-ping", "ended listen-off"}));
  events_.clear();
  sounds().loop(Sound::kWaitPing);
  sounds().setEnabled(false);
  sounds().play(Sound::kDone);
  EXPECT_EQ(events_, (std::vector<std::string>{"started wait-ping -1 0.500000", "stopped wait-ping"}));
  EXPECT_EQ(defaults_.get("soundsEnabled"), Json(false));
}

TEST_F(SoundsTest, MixesRestartsAndLoopsInTheEffectsStream) {
  writeSound(Sound::kKey, "3 0.5");
  writeSound(Sound::kSend, "2 0.75");
  sounds().preload();
  sounds().setVolume(1.0f);
  std::vector<float> out(5);
  sounds().loop(Sound::kKey);
  sounds().play(Sound::kSend);
  // Frames 0 and 1 add up to 0.5 + 0.75 = 1.25 and are held at 1.0. The loop sounds alone in
  // frames 2 to 4, its 3-frame clip having started over at frame 3.
  sounds().mix(out);
  // The loop repeats without a gap; the overlap of both clips at 1.
  EXPECT_EQ(out, (std::vector<float>{1.0f, 1.0f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(events_.back(), "ended send");
  // Playing again restarts from the beginning rather than adding a second copy.
  sounds().play(Sound::kSend);
  sounds().play(Sound::kSend);
  sounds().stop(Sound::kKey);
  // A second copy of send would have given 1.0 instead of 0.75. The buffer still holds the
  // previous mix, so the zeros show that mix() overwrites it.
  sounds().mix(out);
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.75f, 0.0f, 0.0f, 0.0f}));
  // The volume applies at once to a sounding loop.
  sounds().loop(Sound::kKey);
  sounds().setVolume(0.5f);
  sounds().mix(out);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(defaults_.get("soundsVolume"), Json(0.5));
}

TEST_F(SoundsTest, WritesTheMixToTheEffectsStreamOnlyWhileSomethingSounds) {
  sounds().preload();
  sounds().play(Sound::kSuccess);  // 4,800 frames: five 20 ms blocks
  loop_.advance(std::chrono::seconds(1));
  // The count is exact: no silence is written after the clip. Each sample is 0.5 from the file
  // times the default volume 0.5, and no timer is left once the sound has ended.
  EXPECT_EQ(layer_.written["effects"].size(), 4800u);
  EXPECT_EQ(layer_.written["effects"].front(), 0.25f);
  EXPECT_EQ(loop_.timerCount(), 0u);
}

TEST_F(SoundsTest, SkipsMissingFilesSilentlyAndTracesDamagedOnes) {
  const std::string big(kMaxSoundFileBytes + 1, ' ');
  writeSound(Sound::kKey, "not an mp3");
  writeSound(Sound::kWelcome, big);
  writeSound(Sound::kSend, "0 0.5");
  std::filesystem::remove(folder_ / "Sounds/draw.mp3");
  sounds().preload();
  EXPECT_EQ(trace_, (std::vector<std::string>{"Sound unavailable: key", "Sound unavailable: welcome",
                                              "Sound unavailable: send"}));
  EXPECT_FALSE(sounds().loaded(Sound::kDraw));
  EXPECT_TRUE(sounds().loaded(Sound::kDone));
  sounds().play(Sound::kKey);
  EXPECT_TRUE(events_.empty());
  // A second preload loads only what is missing and traces again what still fails.
  trace_.clear();
  writeSound(Sound::kKey, "10 0.5");
  sounds().preload();
  EXPECT_TRUE(sounds().loaded(Sound::kKey));
  // key loads now; welcome and send fail again, and the missing draw file stays untraced.
  EXPECT_EQ(trace_.size(), 2u);
}

TEST_F(SoundsTest, LoadsAndStartsWithoutADevice) {
  layer_.refuseOutputs = true;
  sounds().preload();
  sounds().play(Sound::kDone);
  // The start is reported although no output could be opened, and the clip still ends as time
  // passes.
  EXPECT_EQ(events_.size(), 1u);
  loop_.advance(std::chrono::seconds(1));
  EXPECT_EQ(events_.back(), "ended done");
  // The effects stream is opened again at the next start once a device answers.
  layer_.refuseOutputs = false;
  sounds().play(Sound::kDone);
  EXPECT_EQ(layer_.outputsOpened, 1);
}

}  // namespace
}  // namespace orvanel::app
