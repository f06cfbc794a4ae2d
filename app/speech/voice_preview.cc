// The voice sample's playback over the preview stream.
#include "app/speech/voice_preview.h"

#include <cstring>

#include "app/speech/wav_image.h"

namespace orvanel::app {
namespace {

// Starts at the highest byte: C0 5D with size 2 gives 0x5D, then 0x5DC0, which is 24000. The
// caller must make sure that at + size lies inside bytes.
std::uint32_t littleEndian(std::span<const std::byte> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
  return value;
}

bool hasTag(std::span<const std::byte> bytes, std::size_t at, const char* tag) {
  return std::memcmp(bytes.data() + at, tag, std::strlen(tag)) == 0;
}

}  // namespace

std::optional<std::vector<float>> readWavSamples(std::span<const std::byte> image) {
  if (image.size() < kWavHeaderSize) return std::nullopt;
  if (!hasTag(image, 0, "RIFF") || !hasTag(image, 8, "WAVEfmt ") || !hasTag(image, 36, "data")) return std::nullopt;
  if (littleEndian(image, 16, 4) != 16 || littleEndian(image, 20, 2) != 1 || littleEndian(image, 22, 2) != 1 ||
      littleEndian(image, 34, 2) != 16) {
    return std::nullopt;
  }
  const std::uint64_t declared = littleEndian(image, 40, 4);
  const std::uint64_t present = image.size() - kWavHeaderSize;
  // The smaller of the declared and actual sizes keeps the loop inside a shortened image: 10 bytes
  // declared with 7 present gives 3 frames.
  const std::size_t frames = static_cast<std::size_t>(std::min(declared, present) / 2);
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto bits = static_cast<std::uint16_t>(littleEndian(image, kWavHeaderSize + 2 * i, 2));
    // The step through int16_t restores the sign: 0x8000 becomes -32768 and then -1.0, while
    // 0x7FFF stays just under 1.0.
    samples[i] = static_cast<float>(static_cast<std::int16_t>(bits)) / 32768.0f;
  }
  return samples;
}

VoicePreview::VoicePreview(platform::AudioLayer& layer, MainLoop& loop)
    : layer_(layer), loop_(loop), self_(std::make_shared<VoicePreview*>(this)) {}

VoicePreview::~VoicePreview() {
  // Goes first so that a drain notice still waiting on the loop finds an expired token.
  self_.reset();
  output_.reset();
}

std::optional<VoicePreviewError> VoicePreview::play(std::span<const std::byte> audio,
                                                    std::function<void()> onFinish) {
  stop();
  if (!wavSampleFits(audio.size())) return VoicePreviewError{"VoicePreview", 2, kTooLongText};
  const auto image = wavImage(audio);
  std::optional<std::vector<float>> samples;
  if (image) samples = readWavSamples(*image);
  if (!samples) return VoicePreviewError{"VoicePreview", 1, "The sample could not be read."};
  std::string error;
  auto output = layer_.openOutput("preview", 24000.0, error);
  if (!output) return VoicePreviewError{"AudioDevice", 1, error};

  const std::uint64_t number = ++sampleNumber_;
  std::weak_ptr<VoicePreview*> token = self_;
  MainLoop* loop = &loop_;
  // Ending by itself, or failing while it plays, both end the sample.
  output->onDrained = [token, loop, number](bool) {
    // The notice may come on another thread, so the token and number are looked at only on the
    // loop. stop and play both raise the number, so a late notice from sample 1 no longer matches
    // once a stop has made it 2.
    loop->post([token, number] {
      const auto self = token.lock();
      if (self && (*self)->sampleNumber_ == number) (*self)->stop();
    });
  };
  output_ = std::move(output);
  completion_ = std::move(onFinish);
  setSpeechPlaying(true);
  if (!samples->empty()) output_->write(*samples);
  output_->drain();
  return std::nullopt;
}

void VoicePreview::stop() {
  if (!output_) return;
  ++sampleNumber_;
  output_->flush();
  output_.reset();
  setSpeechPlaying(false);
  // Taken out before it runs, because the callback may call play again and store a new
  // completion_.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion();
}

}  // namespace orvanel::app
