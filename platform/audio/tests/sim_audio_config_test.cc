// The simulated device's description.
#include "platform/audio/sim/sim_audio_config.h"

#include <gtest/gtest.h>

namespace orvanel::platform::sim {
namespace {

// Pins down how the JSON text of a device description becomes a SimAudioConfig. Absent keys leave
// optional fields empty and switches off, present keys are carried over, and a bad value is
// refused with a text that names the key. The tests pass literal texts to parseSimAudioConfig, so
// no file or device is involved and the paths in them need not exist.
TEST(SimAudioConfig, EmptyObjectMeansTheDefaults) {
  Result<SimAudioConfig> config = parseSimAudioConfig("{}");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_FALSE(config.value().input);
  EXPECT_FALSE(config.value().inputRate);
  EXPECT_FALSE(config.value().outputDir);
  EXPECT_FALSE(config.value().refuseVoiceProcessing);
  EXPECT_EQ(config.value().start, SimStart::kOk);
  EXPECT_FALSE(config.value().stopAfterAttach);
  EXPECT_TRUE(config.value().changes.empty());
}

TEST(SimAudioConfig, ReadsEveryKey) {
  Result<SimAudioConfig> config = parseSimAudioConfig(
      R"({"input":"/in.wav","input_rate":-48000,"input_channels":0,"output_dir":"/out","voice_processing":"refuse",)"
      R"("start":"fail_with_voice_processing","stop_after_attach":true,)"
      R"("changes":[{"at":1.5,"restart":"fails"},{"at":0.5,"restart":"ok"}]})");
  ASSERT_TRUE(config.ok()) << config.error();
  const SimAudioConfig& c = config.value();
  EXPECT_EQ(c.input, "/in.wav");
  // A negative rate and zero channels are accepted on purpose: the description can make the device
  // report a broken format.
  EXPECT_EQ(c.inputRate, -48000.0);
  EXPECT_EQ(c.inputChannels, 0);
  EXPECT_EQ(c.outputDir, "/out");
  EXPECT_TRUE(c.refuseVoiceProcessing);
  EXPECT_EQ(c.start, SimStart::kFailWithVoiceProcessing);
  EXPECT_TRUE(c.stopAfterAttach);
  ASSERT_EQ(c.changes.size(), 2u);
  // The changes were given as 1.5 and then 0.5 and come back in order of time, each with its own
  // restart answer.
  EXPECT_EQ(c.changes[0].at, 0.5);
  EXPECT_TRUE(c.changes[0].restartSucceeds);
  EXPECT_EQ(c.changes[1].at, 1.5);
  EXPECT_FALSE(c.changes[1].restartSucceeds);
  // One description holds one start value, so the remaining one gets a parse of its own.
  EXPECT_EQ(parseSimAudioConfig(R"({"start":"fail"})").value().start, SimStart::kFail);
}

// A wrong type and a value out of range share one text: "48000" in quotes and 1e300 read alike,
// and so do 1.5 and 100000 channels. A missing time is reported like a negative one.
TEST(SimAudioConfig, RefusesBadValuesNamingTheKey) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "the description must be a JSON object"},
      {R"({"input":"in.wav"})", "input must be an absolute path"},
      {R"({"output_dir":7})", "output_dir must be a text"},
      {R"({"input_rate":"48000"})", "input_rate must be a number between -1000000 and 1000000"},
      {R"({"input_rate":1e300})", "input_rate must be a number between -1000000 and 1000000"},
      {R"({"input_channels":1.5})", "input_channels must be a whole number between -64 and 64"},
      {R"({"input_channels":100000})", "input_channels must be a whole number between -64 and 64"},
      {R"({"voice_processing":"maybe"})", "voice_processing must be one of ok, refuse"},
      {R"({"start":true})", "start must be one of ok, fail_with_voice_processing, fail"},
      {R"({"stop_after_attach":1})", "stop_after_attach must be true or false"},
      {R"({"changes":{}})", "changes must be a list"},
      {R"({"changes":[{"at":-1}]})", "each change needs \"at\": seconds at or after 0"},
      {R"({"changes":[{"restart":"ok"}]})", "each change needs \"at\": seconds at or after 0"},
      {R"({"changes":[{"at":1,"restart":"never"}]})", "a change's restart must be one of ok, fails"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<SimAudioConfig> config = parseSimAudioConfig(c.text);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), c.error);
  }
  // For malformed JSON only the failure is fixed, not its wording.
  EXPECT_FALSE(parseSimAudioConfig("{").ok());
}

}  // namespace
}  // namespace orvanel::platform::sim
