// The simulated device on a simulated clock: what the microphone delivers, what the outputs
// record, and its scripted failures.
#include "platform/audio/sim/sim_audio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/testing/temp_directory.h"
#include "base/simulated_clock.h"

namespace orvanel::platform::sim {
namespace {

// Drives the simulated device by hand: advance moves the simulated clock and then calls runDue,
// which carries out what has come due, such as tap buffers, completions and scripted changes.
// Because the tests do not sleep, times are exact to the millisecond. Microphone input is written
// with WavRecorder, and recordings are read back through parseWav as whole 16-bit values, so they
// can be compared without a tolerance. Most steps follow one path: a config goes through make, the
// device gives out an engine or output, and advance makes it work.
constexpr std::uint64_t kMs = 1'000'000;

// The two vectors grow together, so one index describes the same buffer in both. A buffer without
// samples still adds an entry, which is how the cases without channels are counted.
struct Captured {
  std::vector<std::vector<float>> buffers;
  std::vector<int> channels;
};

class SimAudioTest : public ::testing::Test {
 protected:
  std::unique_ptr<SimAudio> make(SimAudioConfig config) {
    Result<std::unique_ptr<SimAudio>> made = SimAudio::create(std::move(config), clock_, false);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return made.ok() ? std::move(made).value() : nullptr;
  }

  // A 48 kHz mono input whose sample n is n / 65536 (recorded as 16-bit).
  std::string rampInput(std::size_t frames) {
    const std::string path = folder_ / "input.wav";
    Result<WavRecorder> recorder = WavRecorder::create(path, 48000);
    std::vector<float> samples(frames);
    // Neighbouring samples differ by 1 / 32768, one 16-bit step, so each is stored and read back
    // exactly and tells its own position. The remainder keeps values below 1, where they are not
    // clipped; the ramp starts again at sample 32768.
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i % 32768) / 32768.0f;
    EXPECT_TRUE(recorder.value().append(samples.data(), samples.size()));
    return path;
  }

  void advance(std::uint64_t ms, SimAudio& device) {
    // A Duration counts nanoseconds here, so 100 ms become 100,000,000.
    clock_.advance(Duration(static_cast<Duration::rep>(ms * kMs)));
    // One long step can make several things due: moving on by 250 ms delivers each tap buffer that
    // ended in that time.
    device.runDue();
  }

  std::vector<int> recorded(const std::string& name) {
    std::ifstream in(folder_ / (name + ".wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<WavAudio> audio = parseWav(bytes);
    EXPECT_TRUE(audio.ok()) << name;
    std::vector<int> values;
    if (audio.ok()) {
      // Undoes the division by 32768. A 16-bit value times a power of two is exact in a float, so
      // the cast cuts nothing off.
      for (float value : audio.value().samples) values.push_back(static_cast<int>(value * 32768.0f));
    }
    return values;
  }

  static void tapInto(AudioEngine& engine, Captured& captured, std::size_t frames) {
    engine.installTap(frames, [&captured](const CaptureBuffer& buffer) {
      // The samples are copied, so the tests can look at them after the callback has returned.
      captured.buffers.emplace_back(buffer.interleaved.begin(), buffer.interleaved.end());
      captured.channels.push_back(buffer.channels);
    });
  }

  SimulatedClock clock_;
  test_support::TempDirectory folder_;
};

TEST_F(SimAudioTest, MicrophoneDeliversTheInputOneBufferPerBufferLengthThenSilence) {
  SimAudioConfig config;
  // 7200 frames last 150 ms at 48 kHz, which is one and a half of the 4800-frame buffers, so the
  // file ends in the middle of the second.
  config.input = rampInput(7200);
  auto device = make(config);
  auto engine = device->freshEngine();
  EXPECT_EQ(engine->inputFormat().sampleRate, 48000);
  EXPECT_EQ(engine->inputFormat().channels, 1);
  Captured captured;
  tapInto(*engine, captured, 4800);
  // start returns an error text or nothing, so false means that it succeeded.
  ASSERT_FALSE(engine->start());
  // A buffer of 4800 frames spans 100 ms and is delivered only when that time is over: nothing at
  // 99 ms, one buffer at 100.
  advance(99, *device);
  EXPECT_TRUE(captured.buffers.empty());
  advance(1, *device);
  ASSERT_EQ(captured.buffers.size(), 1u);
  EXPECT_EQ(captured.buffers[0][4799], 4799 / 32768.0f);
  // The clock now stands at 350 ms. The buffers ending at 200 and 300 have arrived, the one ending
  // at 400 has not.
  advance(250, *device);
  ASSERT_EQ(captured.buffers.size(), 3u);
  // Frames 4,800 to 7,199 come from the file, the rest is silence.
  EXPECT_EQ(captured.buffers[1][0], 4800 / 32768.0f);
  EXPECT_EQ(captured.buffers[1][2399], 7199 / 32768.0f);
  EXPECT_EQ(captured.buffers[1][2400], 0.0f);
  EXPECT_EQ(captured.buffers[2], std::vector<float>(4800, 0.0f));

  // A removed tap hears nothing more; a stopped engine neither.
  engine->removeTap();
  advance(200, *device);
  EXPECT_EQ(captured.buffers.size(), 3u);
}

TEST_F(SimAudioTest, ReportsTheFormatItIsToldAndDeliversItEvenWhenBroken) {
  const struct {
    double rate;
    long long channels;
    std::size_t buffers;  // in 200 ms with 100 ms buffers
    std::size_t samples;
  } cases[] = {
      {16000, 2, 2, 3200},  // every channel of a mono file hears it
      {8000, 0, 2, 0},      // no channel: buffers without data
      {8000, -3, 2, 0},
      {0, 1, 0, 0},         // no time passes in a buffer of a rate of 0
      {-48000, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    SimAudioConfig config;
    config.input = rampInput(100);
    config.inputRate = c.rate;
    config.inputChannels = c.channels;
    auto device = make(config);
    auto engine = device->freshEngine();
    EXPECT_EQ(engine->inputFormat().sampleRate, c.rate);
    EXPECT_EQ(engine->inputFormat().channels, c.channels);
    Captured captured;
    // A tenth of a second, 1600 frames at 16000 or 800 at 8000. A rate of 0 or below gives no
    // usable size, so any positive number serves there.
    tapInto(*engine, captured, c.rate > 0 ? static_cast<std::size_t>(c.rate / 10) : 1600);
    // A broken format does not keep the engine from starting; it shows only in what the tap
    // receives.
    ASSERT_FALSE(engine->start());
    advance(200, *device);
    ASSERT_EQ(captured.buffers.size(), c.buffers);
    if (c.buffers > 0) {
      EXPECT_EQ(captured.buffers[0].size(), c.samples);
      EXPECT_EQ(captured.channels[0], c.channels);
    }
    if (c.channels == 2) {
      // Indices 2 and 3 are both channels of frame 1, and both hold sample 1 of the file. The 48
      // kHz file is thus read frame by frame without rate conversion, which at 16000 would have
      // landed on sample 3.
      EXPECT_EQ(captured.buffers[0][2], 1 / 32768.0f);
      EXPECT_EQ(captured.buffers[0][3], 1 / 32768.0f);
    }
  }
}

TEST_F(SimAudioTest, SpeechPlaysInOrderAndRecordsExactlyWhatSounded) {
  SimAudioConfig config;
  config.outputDir = folder_.path();
  auto device = make(config);
  auto engine = device->freshEngine();
  ASSERT_FALSE(engine->start());
  engine->attachSpeaker();
  engine->playSpeaker();
  std::vector<int> played;
  // Each chunk is a constant of a few 16-bit steps, so the recording shows which chunk every frame
  // came from.
  auto chunk = [](int value, std::size_t frames) { return std::vector<float>(frames, value / 32768.0f); };
  engine->scheduleSpeech(chunk(1, 2400), [&] { played.push_back(1); });
  engine->scheduleSpeech(chunk(2, 2400), [&] { played.push_back(2); });
  // Speech plays 24 frames per millisecond, so 2400 frames take 100 ms: the first chunk has just
  // ended and the second is about to sound.
  advance(100, *device);
  EXPECT_EQ(played, (std::vector<int>{1}));
  advance(50, *device);
  // The flush cuts the second buffer after 50 ms; its completion still runs, once.
  engine->stopSpeaker();
  EXPECT_EQ(played, (std::vector<int>{1, 2}));
  engine->playSpeaker();
  advance(100, *device);
  // Idle: the next buffer starts at once, not where the flushed one would have ended.
  engine->scheduleSpeech(chunk(3, 240), [&] { played.push_back(3); });
  // 240 frames take 10 ms, so the completion is due at the tenth millisecond after scheduling,
  // however long the speaker was idle.
  advance(9, *device);
  EXPECT_EQ(played.size(), 2u);
  advance(1, *device);
  EXPECT_EQ(played, (std::vector<int>{1, 2, 3}));

  // The first chunk is whole, the second is cut to the 1200 frames that sounded in 50 ms, and the
  // third follows directly. The 100 idle milliseconds leave no silence in the file.
  std::vector<int> expected(2400, 1);
  expected.insert(expected.end(), 1200, 2);
  expected.insert(expected.end(), 240, 3);
  EXPECT_EQ(recorded("speech"), expected);
}

TEST_F(SimAudioTest, OutputsDrainAndRecordUnderTheirNames) {
  SimAudioConfig config;
  config.outputDir = folder_.path();
  auto device = make(config);
  std::string error;
  auto effects = device->openOutput("effects", 48000, error);
  ASSERT_TRUE(effects) << error;
  std::vector<bool> drained;
  effects->onDrained = [&](bool ok) { drained.push_back(ok); };
  effects->write(std::vector<float>(960, 0.5f));
  effects->write(std::vector<float>(960, -0.5f));
  effects->drain();
  // Two writes of 960 frames at 48000 take 20 ms each, so the drain is answered at 40 ms and not
  // at 39, after both have played.
  advance(39, *device);
  EXPECT_TRUE(drained.empty());
  advance(1, *device);
  EXPECT_EQ(drained, (std::vector<bool>{true}));

  auto preview = device->openOutput("preview", 24000, error);
  preview->write(std::vector<float>(2400, 0.25f));
  // 25 ms at 24000 are 600 frames; the flush drops the other 1800, and the recording ends there. A
  // level of 0.25 is recorded as 8192.
  advance(25, *device);
  preview->flush();
  preview.reset();
  std::vector<int> effectsExpected(960, 16384);
  effectsExpected.insert(effectsExpected.end(), 960, -16384);
  EXPECT_EQ(recorded("effects"), effectsExpected);
  EXPECT_EQ(recorded("preview"), std::vector<int>(600, 8192));
  // A rate of 0 gives no output, only the text in error.
  EXPECT_FALSE(device->openOutput("effects", 0, error));
  EXPECT_EQ(error, "unsupported sample rate");
}

TEST_F(SimAudioTest, ScriptedStartsAndRefusals) {
  const struct {
    const char* name;
    bool refuse;
    SimStart start;
    bool stopAfterAttach;
    std::optional<std::string> voiceProcessingAnswer;
    std::optional<std::string> startWithVoiceProcessing;
    std::optional<std::string> startWithout;
    bool runsAfterAttach;
  } cases[] = {
      {"ok", false, SimStart::kOk, false, std::nullopt, std::nullopt, std::nullopt, true},
      {"refuse", true, SimStart::kOk, false, "simulated refusal", std::nullopt, std::nullopt, true},
      {"fail with voice processing", false, SimStart::kFailWithVoiceProcessing, false, std::nullopt,
       "simulated start failure", std::nullopt, true},
      {"fail", false, SimStart::kFail, false, std::nullopt, "simulated start failure", "simulated start failure", false},
      {"stop after attach", false, SimStart::kOk, true, std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimAudioConfig config;
    config.refuseVoiceProcessing = c.refuse;
    config.start = c.start;
    config.stopAfterAttach = c.stopAfterAttach;
    auto device = make(config);
    auto with = device->freshEngine();
    EXPECT_EQ(with->setVoiceProcessing(true), c.voiceProcessingAnswer);
    // A refusal leaves voice processing off, and the engine can be started all the same.
    EXPECT_EQ(with->voiceProcessingEnabled(), !c.refuse);
    // A refused engine counts as one without voice processing, so its start is expected to
    // succeed.
    EXPECT_EQ(with->start(), c.refuse ? std::nullopt : c.startWithVoiceProcessing);
    // The second engine comes from the same device, which shows that the scripted start failure
    // depends on each engine's own setting and not on the first attempt.
    auto without = device->freshEngine();
    EXPECT_EQ(without->setVoiceProcessing(false), std::nullopt);
    EXPECT_EQ(without->start(), c.startWithout);
    // Attaching is tried after a failed start too and must not make the engine run. With
    // stopAfterAttach this call is what stops an engine that had started.
    without->attachSpeaker();
    EXPECT_EQ(without->isRunning(), c.runsAfterAttach);
    if (c.stopAfterAttach) {
      // An engine stopped in this way answers a new start with an error; only its presence is
      // checked.
      EXPECT_TRUE(without->start());
    }
  }
}

TEST_F(SimAudioTest, ChangesStopTheNewestRunningEngineAndScriptItsRestart) {
  SimAudioConfig config;
  // Each entry is a time in seconds and whether the stopped engine may start again: yes at 0.5 s,
  // no at 1.0 s.
  config.changes = {{0.5, true}, {1.0, false}};
  auto device = make(config);
  auto old = device->freshEngine();
  // This engine starts first and keeps running, so the test can tell that a change stops only the
  // newer one.
  ASSERT_FALSE(old->start());
  auto engine = device->freshEngine();
  int notices = 0;
  engine->setStoppedHandler([&] { ++notices; });
  ASSERT_FALSE(engine->start());
  Captured captured;
  tapInto(*engine, captured, 4800);

  advance(500, *device);
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(engine->isRunning());
  EXPECT_TRUE(old->isRunning());
  EXPECT_EQ(engine->start(), std::nullopt);
  // How many buffers arrived before the stop is left open; what counts is that 100 ms after the
  // restart there is exactly one more. The tap outlives the stop and need not be installed again.
  const std::size_t before = captured.buffers.size();
  advance(100, *device);
  EXPECT_EQ(captured.buffers.size(), before + 1);

  // 500, 100 and 400 ms add up to the second change at 1.0 s.
  advance(400, *device);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(engine->start(), "simulated restart failure");
  // The scripted failure belongs to the engine that the change stopped; a fresh one from the same
  // device starts normally.
  auto fresh = device->freshEngine();
  EXPECT_EQ(fresh->start(), std::nullopt);
}

TEST_F(SimAudioTest, AnUnreadableInputIsAnError) {
  SimAudioConfig config;
  config.input = folder_.write("bad.wav", "not a wav");
  Result<std::unique_ptr<SimAudio>> made = SimAudio::create(config, clock_, false);
  // The input is read when the device is created, so a bad file shows up here and not at an
  // engine's start.
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), folder_.path("bad.wav") + ": not a RIFF WAVE file");
}

}  // namespace
}  // namespace orvanel::platform::sim
