/*
 * Checks the way from raw sample bytes to the output: readWavSamples turns a WAV image into
 * floats, and VoicePreview plays bytes on the "preview" stream. play() reports speech as playing
 * at once; a sample's own end arrives through the loop, while a new sample ends the old one right
 * away. Either way speech is switched off before the finish callback runs, and both callbacks
 * write to one list so that this order is checked.
 */
#include "app/speech/voice_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/loop/fake_main_loop.h"
#include "app/speech/wav_image.h"
#include "platform/audio/fake_audio.h"

namespace orvanel::app {
namespace {

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
  return bytes;
}

TEST(WavSamples, ReadsTheImagesThisSystemWrites) {
  struct Case {
    const char* name;
    std::vector<std::byte> audio;
    std::vector<float> samples;
  };
  // Samples are signed 16-bit, low byte first, divided by 32768: 00 80 is -32768 and gives -1.0,
  // while ff 7f is 32767 and stays just below 1.0.
  const std::vector<Case> cases = {
      {"two samples", bytesOf({0x00, 0x80, 0xff, 0x7f}), {-1.0f, 32767.0f / 32768.0f}},
      {"odd byte ignored", bytesOf({0x01, 0x00, 0x05}), {1.0f / 32768.0f}},
      {"one byte", bytesOf({0x05}), {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = wavImage(c.audio);
    ASSERT_TRUE(image);
    EXPECT_EQ(readWavSamples(*image), c.samples);
  }
  auto damaged = *wavImage(bytesOf({1, 2}));
  damaged[22] = std::byte{2};  // two channels
  EXPECT_EQ(readWavSamples(damaged), std::nullopt);
  // The tag alone, without the rest of the header, must be refused.
  EXPECT_EQ(readWavSamples(bytesOf({'R', 'I', 'F', 'F'})), std::nullopt);
}

class VoicePreviewTest : public ::testing::Test {
 protected:
  VoicePreviewTest() {
    preview_.setSpeechPlaying = [this](bool value) {
      events_.push_back(value ? "speech_playing true" : "speech_playing false");
    };
  }
  std::function<void()> finish(int id) {
    return [this, id] { events_.push_back("finished " + std::to_string(id)); };
  }

  FakeMainLoop loop_;
  platform::FakeAudio layer_;
  VoicePreview preview_{layer_, loop_};
  std::vector<std::string> events_;
};

TEST_F(VoicePreviewTest, PlaysASampleAndFinishesOnceOnTheLoop) {
  // 00 40 is 16384, which gives 0.5, and 00 c0 is -16384, which gives -0.5.
  EXPECT_EQ(preview_.play(bytesOf({0x00, 0x40, 0x00, 0xc0}), finish(1)), std::nullopt);
  EXPECT_EQ(events_, std::vector<std::string>{"speech_playing true"});
  loop_.runUntilIdle();
  EXPECT_EQ(events_, (std::vector<std::string>{"speech_playing true", "speech_playing false", "finished 1"}));
  EXPECT_EQ(layer_.written["preview"], (std::vector<float>{0.5f, -0.5f}));
  preview_.stop();  // nothing plays any more
  EXPECT_EQ(events_.size(), 3u);
}

TEST_F(VoicePreviewTest, ANewSampleEndsThePreviousOneFirst) {
  ASSERT_EQ(preview_.play(bytesOf({1, 0}), finish(1)), std::nullopt);
  ASSERT_EQ(preview_.play(bytesOf({2, 0}), finish(2)), std::nullopt);
  // "finished 1" arrives inside the second play() call, before the loop has run.
  EXPECT_EQ(events_, (std::vector<std::string>{"speech_playing true", "speech_playing false", "finished 1",
                                               "speech_playing true"}));
  // The first sample's late end notice changes nothing; the second ends by itself.
  loop_.runUntilIdle();
  EXPECT_EQ(events_.back(), "finished 2");
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "finished 2"), 1);
}

TEST_F(VoicePreviewTest, AnEmptySampleEndsOnTheNextTurn) {
  // One byte holds no whole sample, yet play() succeeds and the finish comes from the loop, not
  // from inside the call.
  ASSERT_EQ(preview_.play(bytesOf({7}), finish(1)), std::nullopt);
  EXPECT_TRUE(preview_.playing());
  loop_.runUntilIdle();
  EXPECT_EQ(events_.back(), "finished 1");
  EXPECT_FALSE(preview_.playing());
}

TEST_F(VoicePreviewTest, WithoutAnOutputReturnsTheDeviceErrorAndCallsNothing) {
  layer_.refuseOutputs = true;
  const auto error = preview_.play(bytesOf({1, 0}), finish(1));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "AudioDevice");
  EXPECT_EQ(error->message, "no audio device");
  // Running the loop shows that no finish notice was queued either; the returned error is the
  // caller's only sign.
  loop_.runUntilIdle();
  EXPECT_TRUE(events_.empty());
}

TEST_F(VoicePreviewTest, StopEndsThePlayingSample) {
  ASSERT_EQ(preview_.play(bytesOf({1, 0}), finish(1)), std::nullopt);
  preview_.stop();
  // The loop still runs after stop(), so a late end notice would show up as a second finish.
  loop_.runUntilIdle();
  EXPECT_EQ(events_, (std::vector<std::string>{"speech_playing true", "speech_playing false", "finished 1"}));
}

}  // namespace
}  // namespace orvanel::app
