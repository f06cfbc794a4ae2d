// Choosing the audio backend from ORVANEL_AUDIO.
#include "platform/audio/audio_selection.h"

#include <gtest/gtest.h>

#include "base/testing/temp_directory.h"
#include "platform/audio/pulse_audio.h"
#include "platform/audio/sim/sim_audio.h"
#include "base/simulated_clock.h"

namespace orvanel::platform {
namespace {

// Checks how a value of ORVANEL_AUDIO becomes a backend. Accepted values are told apart by the
// dynamic type of the layer that audioFromEnvironment returns, refused ones by their exact error
// text. The sim cases point at JSON descriptions in a temporary folder that lives as long as the
// test body. The last test covers the names that tie an echo module to a process number, and how
// that number is read back from a module's arguments.
TEST(AudioSelection, ChoosesEachBackend) {
  SimulatedClock clock;
  test_support::TempDirectory folder;
  const std::string description = folder.write("audio.json", R"({"input_rate":16000})");
  for (const auto& [environment, check] :
       std::vector<std::pair<Environment, std::function<bool(AudioLayer&)>>>{
           {Environment{}, [](AudioLayer& l) { return dynamic_cast<PulseAudio*>(&l) != nullptr; }},
           {Environment{{"ORVANEL_AUDIO", "pulse"}}, [](AudioLayer& l) { return dynamic_cast<PulseAudio*>(&l) != nullptr; }},
           {Environment{{"ORVANEL_AUDIO", "none"}}, [](AudioLayer& l) { return dynamic_cast<NoAudio*>(&l) != nullptr; }},
           {Environment{{"ORVANEL_AUDIO", "sim:" + description}},
            [](AudioLayer& l) {
              // The cast gives null for another backend, so it is tested before the dereference. A
              // rate of 16000 shows that the description behind the path was read, not just the
              // prefix recognised.
              auto* sim = dynamic_cast<sim::SimAudio*>(&l);
              return sim != nullptr && sim->format().sampleRate == 16000;
            }},
       }) {
    // The unset case expects the same backend as the pulse case, so it needs a label of its own in
    // a failure report.
    SCOPED_TRACE(lookup(environment, "ORVANEL_AUDIO").value_or("(unset)"));
    Result<std::unique_ptr<AudioLayer>> layer = audioFromEnvironment(environment, clock);
    ASSERT_TRUE(layer.ok()) << layer.error();
    EXPECT_TRUE(check(*layer.value()));
  }
}

TEST(AudioSelection, NoneRefusesEveryStartAndOutput) {
  NoAudio none;
  auto engine = none.freshEngine();
  EXPECT_EQ(engine->start(), "no audio device");
  std::string error;
  // openOutput signals failure by an empty result and puts the text in error, while start returns
  // the text itself.
  EXPECT_FALSE(none.openOutput("effects", 48000, error));
  EXPECT_EQ(error, "no audio device");
}

TEST(AudioSelection, RefusesWhatItCannotUse) {
  SimulatedClock clock;
  test_support::TempDirectory folder;
  // This is well-formed JSON with an unknown value, so the refusal comes from checking the
  // description and not from reading the file.
  const std::string bad = folder.write("bad.json", R"({"start":"sometimes"})");
  const struct {
    std::string value;
    std::string error;
  } cases[] = {
      {"alsa", "ORVANEL_AUDIO must be pulse, none or sim: followed by an absolute path, not alsa"},
      {"sim:audio.json", "ORVANEL_AUDIO names a description by a relative path: audio.json"},
      {"sim:" + folder.path("missing.json"), folder.path("missing.json") + ": No such file or directory"},
      {"sim:" + bad, bad + ": start must be one of ok, fail_with_voice_processing, fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Result<std::unique_ptr<AudioLayer>> layer = audioFromEnvironment(Environment{{"ORVANEL_AUDIO", c.value}}, clock);
    ASSERT_FALSE(layer.ok());
    EXPECT_EQ(layer.error(), c.error);
  }
}

// The digits must fill the whole stretch between prefix and suffix and give a positive number:
// 12x, an empty stretch and 0 yield no owner. Twelve digits are refused although they fit a 64-bit
// long, and xsource_name shows that the key must match as a whole word.
TEST(EchoModule, OwnerComesFromOurSourceNameOnly) {
  const struct {
    const char* arguments;
    std::optional<long> owner;
  } cases[] = {
      {"source_master=\"a\" source_name=orvanel_corvantis_echo_1234.source sink_name=x", 1234},
      {"source_name=orvanel_corvantis_echo_7.source", 7},
      {"source_name=echo_1234.source", std::nullopt},
      {"source_name=orvanel_corvantis_echo_.source", std::nullopt},
      {"source_name=orvanel_corvantis_echo_12x.source", std::nullopt},
      {"xsource_name=orvanel_corvantis_echo_12.source", std::nullopt},
      {"source_name=orvanel_corvantis_echo_0.source", std::nullopt},
      {"source_name=orvanel_corvantis_echo_123456789012.source", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(echoModuleOwner(c.arguments), c.owner);
  }
  EXPECT_EQ(echoSourceName(42), "orvanel_corvantis_echo_42.source");
  EXPECT_EQ(echoSinkName(42), "orvanel_corvantis_echo_42.sink");
}

}  // namespace
}  // namespace orvanel::platform
