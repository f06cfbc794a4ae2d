/*
 * Drives AudioIO against a fake audio layer and a fake main loop, and checks the microphone
 * chunks, playback reports and trace lines it hands back. The fixture's callbacks append to mic_,
 * playback_ and trace_, so a test acts, runs the loop until idle and compares whole lists, which
 * also catches extra or misordered reports. Engine work is posted to that same loop through
 * LoopQueue, so it takes effect when the loop runs, not when the call returns. Failures and device
 * changes come from the fake layer's script and from calls on its newest engine.
 */
#include "app/speech/audio/audio_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "platform/audio/fake_audio.h"

namespace orvanel::app {
namespace {

// Runs the engine's queue on the test's loop, so every hop happens in one thread in order.
class LoopQueue final : public TaskQueue {
 public:
  explicit LoopQueue(MainLoop& loop) : loop_(loop) {}
  // Each task holds the flag by shared pointer and tests it again when it runs, so a task posted
  // before shutdown() is dropped afterwards, even once the queue itself is gone.
  void post(std::function<void()> task) override {
    if (*closed_) return;
    loop_.post([closed = closed_, task = std::move(task)] {
      if (!*closed) {
        task();
      }
    });
  }
  void shutdown() override { *closed_ = true; }

 private:
  MainLoop& loop_;
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

// Gives a repeating pattern rather than zeros: 1, 14, 27 and so on, wrapping at 256, so index 20
// (261) gives 5.
AudioBytes speechBytes(std::size_t size) {
  AudioBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 13 + 1);
  return bytes;
}

class AudioIOTest : public ::testing::Test {
 protected:
  AudioIOTest() {
    audio_ = std::make_unique<AudioIO>(layer_, std::make_unique<LoopQueue>(loop_), loop_, loop_.clock(),
                                       [this](std::string_view line) { trace_.emplace_back(line); });
    audio_->onMic = [this](const AudioBytes& chunk) { mic_.push_back(chunk.size()); };
    audio_->onSpeechPlayback = [this](bool value) { playback_.push_back(value); };
  }

  // Empty when the completion never ran, so comparing with true or false also proves that it was
  // called.
  std::optional<bool> start() {
    std::optional<bool> result;
    audio_->startAsync([&](bool running) { result = running; });
    loop_.runUntilIdle();
    return result;
  }

  platform::FakeAudioEngine& engine() { return *layer_.engines.back(); }

  // Quiet rather than zero samples, 0.01 each. With 0 channels the sample list is empty while the
  // frame count stays as given.
  void captureSilence(std::size_t frames, int channels = 1) {
    const std::vector<float> samples(frames * static_cast<std::size_t>(std::max(channels, 0)), 0.01f);
    engine().capture(samples, frames, channels);
    loop_.runUntilIdle();
  }

  // A failed ASSERT_TRUE leaves this helper, not the test that called it.
  void finishSpeech(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(engine().finishOldestSpeech());
    loop_.runUntilIdle();
  }

  // Declared ahead of audio_, so the loop, the layer and the lists exist when it is built and are
  // destroyed after it; its callbacks write into the lists.
  FakeMainLoop loop_;
  platform::FakeAudio layer_;
  std::vector<std::string> trace_;
  std::vector<std::size_t> mic_;
  std::vector<bool> playback_;
  std::unique_ptr<AudioIO> audio_;
};

TEST_F(AudioIOTest, StartsWithEchoCancellationAndHandsOnHundredMillisecondChunks) {
  EXPECT_EQ(start(), true);
  EXPECT_TRUE(audio_->running());
  EXPECT_TRUE(audio_->echoCancelled());
  EXPECT_EQ(engine().tapFrames(), 4800u);
  captureSilence(4800);
  captureSilence(4800);
  // The sizes are in bytes: 4,800 frames at 48,000 Hz are 100 ms, which become 2,400 samples of
  // two bytes each. The "flowing" line appears once although two chunks arrive.
  EXPECT_EQ(mic_, (std::vector<std::size_t>{4800, 4800}));
  const std::vector<std::string> expected = {"audio started (input 48000 Hz \u00d7 1, echo cancellation true)",
                                             "mic audio flowing (2400 samples per chunk)"};
  EXPECT_EQ(trace_, expected);
  // A second start finds the engine running and makes no new one.
  EXPECT_EQ(start(), true);
  EXPECT_EQ(layer_.engines.size(), 1u);
}

TEST_F(AudioIOTest, DropsMutedBuffersAndBuffersWithoutSamples) {
  ASSERT_EQ(start(), true);
  audio_->setMuted(true);
  captureSilence(4800);
  audio_->setMuted(false);
  captureSilence(0);
  captureSilence(4800, 0);
  EXPECT_TRUE(mic_.empty());
  // Two channels still give one mono-sized chunk of 4,800 bytes, and this single entry shows that
  // the three buffers before it left nothing behind.
  captureSilence(4800, 2);
  EXPECT_EQ(mic_, std::vector<std::size_t>{4800});
}

TEST_F(AudioIOTest, SetupFailuresRetryWithoutEchoCancellation) {
  struct Case {
    const char* name;
    platform::FakeAudioScript script;
    bool running;
    bool echoCancelled;
    std::vector<std::string> trace;
  };
  platform::FakeAudioScript refused;
  // A refusal is no start failure: the same attempt goes on without echo cancellation, so this
  // case expects no retry line.
  refused.voiceProcessingRefusal = "simulated refusal";
  platform::FakeAudioScript failsWithVoiceProcessing;
  failsWithVoiceProcessing.failWithVoiceProcessing = "simulated start failure";
  platform::FakeAudioScript failsTwice;
  // One result for each of the two attempts, with and without voice processing.
  failsTwice.startResults = {std::string("first"), std::string("second")};
  platform::FakeAudioScript stopsAfterAttach;
  stopsAfterAttach.stopAfterAttach = true;
  platform::FakeAudioScript zeroRate;
  zeroRate.format = {0.0, 1};
  platform::FakeAudioScript negativeRate;
  negativeRate.format = {-48000.0, 1};
  const std::vector<Case> cases = {
      {"voice processing refused", refused, true, false,
       {"voice processing true: simulated refusal",
        "audio started (input 48000 Hz \u00d7 1, echo cancellation false)"}},
      {"start fails with voice processing", failsWithVoiceProcessing, true, false,
       {"audio engine failed (voice processing true): simulated start failure",
        "retrying audio without echo cancellation",
        "audio started (input 48000 Hz \u00d7 1, echo cancellation false)"}},
      {"start fails twice", failsTwice, false, false,
       {"audio engine failed (voice processing true): first", "retrying audio without echo cancellation",
        "audio engine failed (voice processing false): second"}},
      {"stops after the speaker is attached", stopsAfterAttach, false, false,
       {"audio engine stopped after attaching the speaker (voice processing true)",
        "retrying audio without echo cancellation",
        "audio engine stopped after attaching the speaker (voice processing false)"}},
      {"zero input rate", zeroRate, false, false,
       {"audio engine failed (voice processing true): unusable input sample rate 0",
        "retrying audio without echo cancellation",
        "audio engine failed (voice processing false): unusable input sample rate 0"}},
      {"negative input rate", negativeRate, false, false,
       {"audio engine failed (voice processing true): unusable input sample rate -48000",
        "retrying audio without echo cancellation",
        "audio engine failed (voice processing false): unusable input sample rate -48000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer_.script = c.script;
    trace_.clear();
    // The previous case may have left an engine running, and a start would then make no new one
    // and never meet the new script. The trace is cleared first, so a stop that traced anything
    // would fail the case.
    audio_->stopAsync();
    loop_.runUntilIdle();
    EXPECT_EQ(start(), c.running);
    if (c.running) {
      EXPECT_EQ(audio_->echoCancelled(), c.echoCancelled);
    }
    EXPECT_EQ(trace_, c.trace);
    // A failed setup must leave no tap on the last engine tried.
    EXPECT_EQ(engine().hasTap(), c.running);
  }
}

TEST_F(AudioIOTest, ReportsSpeechPlaybackByGeneration) {
  ASSERT_EQ(start(), true);
  // Three chunks: true for each, false once after the last has played.
  for (int i = 0; i < 3; ++i) audio_->play(speechBytes(4800));
  loop_.runUntilIdle();
  finishSpeech(3);
  EXPECT_EQ(playback_, (std::vector<bool>{true, true, true, false}));

  // A flush reports false once; the discarded buffers' completions report nothing more.
  playback_.clear();
  audio_->play(speechBytes(4800));
  audio_->play(speechBytes(4800));
  audio_->flush();
  // The flush is queued behind both plays, so each reports true before the flush reports false.
  loop_.runUntilIdle();
  EXPECT_EQ(playback_, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(engine().queuedSpeech(), 0u);
  // A flush empties the queue but leaves the speaker playing, ready for the next chunk.
  EXPECT_TRUE(engine().speakerPlaying());

  // Odd and one-byte chunks: the odd byte is ignored, one byte is dropped.
  playback_.clear();
  audio_->play(speechBytes(4801));
  audio_->play(speechBytes(1));
  loop_.runUntilIdle();
  EXPECT_EQ(engine().queuedSpeech(), 1u);
  finishSpeech(1);
  EXPECT_EQ(playback_, (std::vector<bool>{true, false}));
  // Three played, two flushed, and the odd chunk's 2,400 whole frames.
  EXPECT_EQ(engine().scheduledSamples().size(), 6u * 2400u);
}

TEST_F(AudioIOTest, ConvertsSpeechSamplesExactly) {
  ASSERT_EQ(start(), true);
  // Little-endian pairs: 0x8000 is -32,768, 0x7fff is 32,767, 0x0001 is 1 and 0xffff is -1.
  // Dividing by 32,768, a power of two, is exact in a float, so equality can be tested.
  const AudioBytes chunk = {std::byte{0x00}, std::byte{0x80}, std::byte{0xff}, std::byte{0x7f},
                            std::byte{0x01}, std::byte{0x00}, std::byte{0xff}, std::byte{0xff}};
  audio_->play(chunk);
  loop_.runUntilIdle();
  EXPECT_EQ(engine().scheduledSamples(),
            (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f, -1.0f / 32768.0f}));
}

TEST_F(AudioIOTest, DropsSpeechWhileStopped) {
  audio_->play(speechBytes(4800));
  loop_.runUntilIdle();
  EXPECT_TRUE(playback_.empty());
  ASSERT_EQ(start(), true);
  // The completion of a stop runs after the stop's own flush was reported.
  audio_->stopAsync([this] { playback_.push_back(true); });
  loop_.runUntilIdle();
  // The stop reports false although nothing was playing; the true comes from the completion.
  EXPECT_EQ(playback_, (std::vector<bool>{false, true}));
  EXPECT_FALSE(engine().isRunning());
  playback_.clear();
  audio_->play(speechBytes(4800));
  loop_.runUntilIdle();
  EXPECT_TRUE(playback_.empty());
  EXPECT_FALSE(audio_->running());
}

TEST_F(AudioIOTest, RestartsAfterDeviceChangesAtMostOnceInThreeSeconds) {
  ASSERT_EQ(start(), true);
  // A change whose simple restart works keeps the same engine.
  engine().changeDevices(true);
  loop_.runUntilIdle();
  EXPECT_EQ(layer_.engines.size(), 1u);
  EXPECT_TRUE(engine().isRunning());

  // A failed simple restart rebuilds the engine.
  trace_.clear();
  engine().changeDevices(false);
  loop_.runUntilIdle();
  // The earlier simple restart did not start the three-second guard, or this rebuild would have
  // been held back with no time passed.
  EXPECT_EQ(layer_.engines.size(), 2u);
  EXPECT_TRUE(engine().isRunning());
  ASSERT_FALSE(trace_.empty());
  EXPECT_EQ(trace_.front(), "audio device changed; restarting engine");

  // Within 3 s of that rebuild, another failure leaves the engine stopped.
  loop_.advance(std::chrono::milliseconds(2999));
  trace_.clear();
  engine().changeDevices(false);
  loop_.runUntilIdle();
  EXPECT_EQ(trace_, std::vector<std::string>{"audio stopped again; not restarting yet"});
  EXPECT_EQ(layer_.engines.size(), 2u);
  // Still true although the restart was held back: a later device change can bring the audio back
  // without a new start.
  EXPECT_TRUE(audio_->running());

  // Once the guard has passed, the next failure rebuilds again.
  loop_.advance(std::chrono::milliseconds(1));
  // 2,999 ms and 1 ms make exactly 3,000 since the rebuild, and that is already enough.
  engine().changeDevices(false);
  loop_.runUntilIdle();
  EXPECT_EQ(layer_.engines.size(), 3u);
  EXPECT_TRUE(engine().isRunning());
}

TEST_F(AudioIOTest, IgnoresNoticesOfAReplacedEngine) {
  ASSERT_EQ(start(), true);
  platform::FakeAudioEngine& first = engine();
  first.changeDevices(false);  // leads to a full rebuild: `first` is released
  loop_.runUntilIdle();
  ASSERT_EQ(layer_.engines.size(), 2u);
  // A notice already on its way from the old engine finds a different current one.
  platform::FakeAudioEngine& second = engine();
  trace_.clear();
  // A requested stop ends the current engine and traces nothing.
  audio_->stopAsync();
  loop_.runUntilIdle();
  EXPECT_FALSE(second.isRunning());
  EXPECT_TRUE(trace_.empty());
}

}  // namespace
}  // namespace orvanel::app
