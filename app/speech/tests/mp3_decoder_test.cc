/*
 * Runs decodeMp3 on the app's real sounds and on input that holds no MP3 audio. readAll loads each
 * sound from the source tree named by ORVANEL_SOURCE_DIR; the decoded samples must then have a
 * plausible length and loudness. Bad input must give std::nullopt.
 */
#include "app/speech/sounds/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/speech/sounds/sounds.h"

namespace orvanel::app {
namespace {

std::vector<std::byte> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty text and so an empty vector, which the caller's
  // ASSERT_FALSE on empty() turns into a failure.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  return std::vector<std::byte>(begin, begin + text.size());
}

TEST(Mp3Decoder, DecodesEverySoundOfTheApp) {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const Sound sound : kAllSounds) {
    const std::string name(rawValue(sound));
    SCOPED_TRACE(name);
    const auto file = readAll(std::string(source) + "/app/resources/Sounds/" + name + ".mp3");
    ASSERT_FALSE(file.empty());
    EXPECT_LT(file.size(), 64u * 1024u);
    const auto samples = decodeMp3(file);
    ASSERT_TRUE(samples);
    const double seconds = static_cast<double>(samples->size()) / 48000.0;
    // At 48000 samples a second, 0.05 s is 2400 samples and 1.6 s is 76800.
    EXPECT_GE(seconds, 0.05);
    EXPECT_LE(seconds, name == "welcome" ? 3.0 : 1.6);  // the encoder pads a few milliseconds
    double squares = 0.0;
    float peak = 0.0f;
    for (const float s : *samples) {
      squares += static_cast<double>(s) * s;
      peak = std::max(peak, std::fabs(s));
    }
    // The root mean square rules out a sound that decodes to silence.
    EXPECT_GT(std::sqrt(squares / static_cast<double>(samples->size())), 0.01);
    EXPECT_LT(peak, 0.9f);
  }
}

TEST(Mp3Decoder, RefusesWhatIsNotMp3Audio) {
  const std::string text = "not an mp3";
  const auto* begin = reinterpret_cast<const std::byte*>(text.data());
  EXPECT_EQ(decodeMp3(std::vector<std::byte>(begin, begin + text.size())), std::nullopt);
  EXPECT_EQ(decodeMp3({}), std::nullopt);
  EXPECT_EQ(decodeMp3(std::vector<std::byte>(4096, std::byte{0})), std::nullopt);
}

}  // namespace
}  // namespace orvanel::app
