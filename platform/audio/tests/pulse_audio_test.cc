// The PulseAudio backend against the private test server of tests/peers/pulse_fixture
// (PULSE_SERVER names it): echo cancellation on the server's module, capture, speech,
// output streams, device changes and the clean-up of the module.
#include "platform/audio/pulse_audio.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace orvanel::platform {
namespace {

// Output of a pactl command against the test server, without its last line feed.
std::string pactl(const std::string& arguments) {
  std::string text;
  // The arguments pass through a shell, so nested quotes need shell quoting. Standard error is
  // dropped and the exit status is not looked at: a failed command shows only as missing text,
  // which the callers' expectations then catch.
  FILE* pipe = ::popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, got);
  ::pclose(pipe);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Counts occurrences of the module's name in the short listing. The sink and source names built by
// echoSinkName and echoSourceName do not contain that text, so they add nothing to the count.
int echoModules() {
  const std::string modules = pactl("list short modules");
  int count = 0;
  for (std::size_t at = modules.find("module-echo-cancel"); at != std::string::npos;
       at = modules.find("module-echo-cancel", at + 1)) {
    ++count;
  }
  return count;
}

// The index of the sink of that name, as pactl lists it; empty when there is none.
std::string sinkIndex(const std::string& name) {
  std::istringstream lines(pactl("list short sinks"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, sink;
    // A row starts with the index and then the name, so a row "3 speaker ..." gives "3" for
    // speaker. A row with fewer than two fields fails the extraction and is passed over.
    if (fields >> index >> sink && sink == name) return index;
  }
  return "";
}

// The sink index of every client's playback stream (not the server's own loopbacks).
std::multiset<std::string> sinksOfInputs() {
  // A multiset keeps duplicates, so two streams on one sink count as two entries and a missing
  // stream is noticed.
  std::multiset<std::string> sinks;
  std::istringstream lines(pactl("list short sink-inputs"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string input, sink, client, driver;
    // The fourth column tells who made the stream: clients come in through protocol-native.c,
    // while a loopback carries its own module's file name. A row "7 2 15 protocol-native.c" adds
    // "2".
    if (fields >> input >> sink >> client >> driver && driver == "protocol-native.c") sinks.insert(sink);
  }
  return sinks;
}

// Polls `condition` until it holds; false after a generous bound, so a broken backend
// fails the test instead of hanging it.
template <typename F>
bool eventually(F condition) {
  // The condition is tried before the deadline is looked at, so one that already holds costs no
  // wait. The steady clock keeps the bound independent of changes to the wall time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The tests share one server, so its default devices and loaded modules carry over from one test
// to the next. SetUp therefore checks the starting state and TearDown puts the defaults back.
class PulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through ctest: the pulse fixture names the server";
    ASSERT_EQ(pactl("get-default-source"), "room.monitor");
    ASSERT_EQ(pactl("get-default-sink"), "speaker");
    // A module still loaded from before would falsify the exact counts below; a fatal failure here
    // keeps the test body from running.
    ASSERT_EQ(echoModules(), 0);
  }
  void TearDown() override {
    // This runs after a failed body too, so a test that switched the defaults does not spoil the
    // next one. Engines local to the body are already destroyed by then.
    pactl("set-default-source room.monitor");
    pactl("set-default-sink speaker");
    pactl("set-source-volume room.monitor 100%");
  }

  // The tap writes while the test thread polls, so both vectors are touched only under the mutex.
  struct Tapped {
    std::mutex mutex;
    std::vector<std::size_t> frames;
    std::vector<double> rates;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return frames.size();
    }
  };

  static void tapInto(AudioEngine& engine, Tapped& tapped, std::size_t frames) {
    engine.installTap(frames, [&tapped](const CaptureBuffer& buffer) {
      std::lock_guard lock(tapped.mutex);
      // This is the number of samples, which equals the number of frames only for a single
      // channel; the test that compares the two checks for one channel first.
      tapped.frames.push_back(buffer.interleaved.size());
      tapped.rates.push_back(buffer.sampleRate);
    });
  }

  PulseAudio layer_;
};

TEST_F(PulseAudioTest, EchoCancelledEngineCapturesPlaysAndCleansUp) {
  auto engine = layer_.freshEngine();
  ASSERT_EQ(engine->setVoiceProcessing(true), std::nullopt);
  EXPECT_TRUE(engine->voiceProcessingEnabled());
  // The module is loaded by setVoiceProcessing already, before the engine starts, because the
  // input format asked for next depends on the device in use.
  EXPECT_EQ(echoModules(), 1);
  // The user's own devices stay the defaults.
  EXPECT_EQ(pactl("get-default-source"), "room.monitor");
  EXPECT_EQ(pactl("get-default-sink"), "speaker");
  const AudioInputFormat format = engine->inputFormat();
  ASSERT_GT(format.sampleRate, 0);
  EXPECT_EQ(format.channels, 1);
  // A tenth of a second of frames, for example 4800 at 48000. The assertion above rules out a rate
  // of 0, which would ask for empty buffers.
  const auto frames = static_cast<std::size_t>(format.sampleRate / 10);
  Tapped tapped;
  tapInto(*engine, tapped, frames);
  ASSERT_EQ(engine->start(), std::nullopt);
  engine->attachSpeaker();
  ASSERT_TRUE(engine->isRunning());
  engine->playSpeaker();
  EXPECT_TRUE(engine->speakerPlaying());
  // Our streams sit on the module's devices.
  const std::string outputs = pactl("list sink-inputs");
  EXPECT_NE(outputs.find("media.name = \"speech\""), std::string::npos);
  EXPECT_EQ(outputs.find("media.role = \"phone\""), std::string::npos);

  // Three buffers show that capture goes on after the first. The check is fatal because rates[0]
  // is read next.
  ASSERT_TRUE(eventually([&] { return tapped.count() >= 3; }));
  {
    // The engine is still capturing, so the vectors may grow during the comparison.
    std::lock_guard lock(tapped.mutex);
    for (std::size_t size : tapped.frames) EXPECT_EQ(size, frames);
    EXPECT_EQ(tapped.rates[0], format.sampleRate);
  }

  std::atomic<int> played{0};
  engine->scheduleSpeech(std::vector<float>(2400, 0.1f), [&] { ++played; });
  // Seven samples must be reported as played as well, although they are far shorter than the
  // buffer before them.
  engine->scheduleSpeech(std::vector<float>(7, 0.1f), [&] { ++played; });
  ASSERT_TRUE(eventually([&] { return played.load() == 2; }));

  // A flush reports the discarded buffers at once.
  engine->scheduleSpeech(std::vector<float>(240000, 0.1f), [&] { ++played; });
  engine->stopSpeaker();
  // Read without polling: the completion of the discarded buffer must have run before stopSpeaker
  // returns, taking the count from 2 to 3.
  EXPECT_EQ(played.load(), 3);

  engine->removeTap();
  engine->stop();
  EXPECT_FALSE(engine->isRunning());
  // Stopping is enough to unload the module, without destroying the engine, and the unload is
  // finished when stop returns.
  EXPECT_EQ(echoModules(), 0);
  EXPECT_EQ(pactl("get-default-source"), "room.monitor");
}

TEST_F(PulseAudioTest, OutputStreamsDrainAndFollowTheEchoSink) {
  std::string error;
  auto plain = layer_.openOutput("effects", 48000, error);
  ASSERT_TRUE(plain) << error;
  std::atomic<int> drained{0};
  // A failed drain adds 100, so the total can never come to the expected 1 or 2 once a failure was
  // reported.
  plain->onDrained = [&](bool ok) { drained += ok ? 1 : 100; };
  plain->write(std::vector<float>(480, 0.2f));
  plain->drain();
  ASSERT_TRUE(eventually([&] { return drained.load() == 1; }));
  EXPECT_NE(pactl("list sink-inputs").find("media.role = \"event\""), std::string::npos);

  // The effects stream was opened on the default sink; it follows the echo sink that the
  // engine makes, and the preview opened afterwards starts there.
  auto engine = layer_.freshEngine();
  ASSERT_EQ(engine->setVoiceProcessing(true), std::nullopt);
  auto preview = layer_.openOutput("preview", 24000, error);
  ASSERT_TRUE(preview) << error;
  // The sink's name contains this process's number. Its index exists only once the module is
  // loaded, hence the lookup after setVoiceProcessing.
  const std::string echoSink = sinkIndex(echoSinkName(::getpid()));
  ASSERT_FALSE(echoSink.empty());
  // One entry each for effects and preview. The engine was not started, so it adds no speech
  // stream, and polling leaves the server time to move the effects stream.
  EXPECT_TRUE(eventually([&] { return sinksOfInputs() == std::multiset<std::string>{echoSink, echoSink}; }))
      << pactl("list short sink-inputs");
  // Without the module they play on the user's sink again, and still play.
  engine.reset();
  // Destroying an engine that was never started or stopped unloads its module too.
  EXPECT_EQ(echoModules(), 0);
  const std::string speaker = sinkIndex("speaker");
  EXPECT_TRUE(eventually([&] { return sinksOfInputs() == std::multiset<std::string>{speaker, speaker}; }))
      << pactl("list short sink-inputs");
  plain->write(std::vector<float>(480, 0.2f));
  plain->drain();
  // The count goes from 1 to 2: after two moves the stream still plays, and its drain handler is
  // still in place.
  EXPECT_TRUE(eventually([&] { return drained.load() == 2; }));
  preview.reset();
}

TEST_F(PulseAudioTest, ARefusedCancellerIsReportedAndTheDefaultsServe) {
  // The server cannot cancel echo between a sink and its own monitor.
  pactl("set-default-source speaker.monitor");
  auto engine = layer_.freshEngine();
  const std::optional<std::string> refusal = engine->setVoiceProcessing(true);
  ASSERT_TRUE(refusal);
  // The wording belongs to the server, so only the presence of a text is checked.
  EXPECT_FALSE(refusal->empty());
  EXPECT_FALSE(engine->voiceProcessingEnabled());
  EXPECT_EQ(echoModules(), 0);
  Tapped tapped;
  // The format is asked for after the refusal, so the tap is sized for the default source that now
  // serves as input.
  tapInto(*engine, tapped, static_cast<std::size_t>(engine->inputFormat().sampleRate / 10));
  ASSERT_EQ(engine->start(), std::nullopt);
  engine->attachSpeaker();
  EXPECT_TRUE(engine->isRunning());
  ASSERT_TRUE(eventually([&] { return tapped.count() >= 1; }));
}

TEST_F(PulseAudioTest, ANewDefaultDeviceStopsTheEngineAndOnlyAFreshOneGoesOn) {
  auto engine = layer_.freshEngine();
  std::atomic<int> notices{0};
  engine->setStoppedHandler([&] { ++notices; });
  // Without voice processing the engine works directly on the default devices, which is what makes
  // it depend on them.
  ASSERT_EQ(engine->setVoiceProcessing(false), std::nullopt);
  ASSERT_EQ(engine->start(), std::nullopt);
  engine->attachSpeaker();
  ASSERT_TRUE(engine->isRunning());
  // Only the sink changes; the default source stays room.monitor. One changed device is enough to
  // stop the engine.
  pactl("set-default-sink room");
  ASSERT_TRUE(eventually([&] { return notices.load() == 1; }));
  EXPECT_FALSE(engine->isRunning());
  // The refusal is lasting: this engine stays tied to the old devices, and going on takes a new
  // engine that looks up the defaults again.
  EXPECT_EQ(engine->start(), "the default audio devices changed");
  auto fresh = layer_.freshEngine();
  ASSERT_EQ(fresh->setVoiceProcessing(false), std::nullopt);
  EXPECT_EQ(fresh->start(), std::nullopt);
}

TEST_F(PulseAudioTest, TheModuleDisappearingStopsTheEngine) {
  auto engine = layer_.freshEngine();
  std::atomic<int> notices{0};
  engine->setStoppedHandler([&] { ++notices; });
  ASSERT_EQ(engine->setVoiceProcessing(true), std::nullopt);
  ASSERT_EQ(engine->start(), std::nullopt);
  engine->attachSpeaker();
  ASSERT_TRUE(engine->isRunning());
  // Unloading takes the echo source and the echo sink away together, under a running engine.
  pactl("unload-module module-echo-cancel");
  // More than one notice is accepted here, since two devices vanish at once.
  ASSERT_TRUE(eventually([&] { return notices.load() >= 1; }));
  EXPECT_FALSE(engine->isRunning());
  EXPECT_TRUE(engine->start().has_value());
}

TEST_F(PulseAudioTest, LeftoverModulesOfGoneProcessesAreUnloadedAtSetup) {
  // The child ends at once and is waited for, which leaves a process number that no longer belongs
  // to a running process. _exit skips the exit handlers and buffered output inherited from the
  // test. A failed fork gives -1 and ends the test below.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // The single quotes carry the inner double quotes through the shell, so that aec_args reaches
  // the server as one value. The names hold the child's number, from which the clean-up can tell
  // the owner.
  const std::string loaded = pactl("load-module module-echo-cancel source_master=room.monitor sink_master=speaker "
                                   "aec_method=webrtc 'aec_args=\"analog_gain_control=0 digital_gain_control=0\"' "
                                   "source_name=" + echoSourceName(child) +
                                   " sink_name=" + echoSinkName(child));
  ASSERT_EQ(echoModules(), 1) << loaded;
  // Sets the defaults again in case loading the module moved them, so the engine is set up on the
  // usual devices.
  pactl("set-default-source room.monitor");
  pactl("set-default-sink speaker");
  auto engine = layer_.freshEngine();
  // Voice processing is off, so the clean-up does not depend on wanting the canceller, and no new
  // module hides the result.
  ASSERT_EQ(engine->setVoiceProcessing(false), std::nullopt);
  EXPECT_EQ(echoModules(), 0);
}

TEST(PulseAudioWithoutServer, FailsToStartWithTheServersText) {
  PulseAudio layer("unix:/nonexistent/orvanel/native");
  auto engine = layer.freshEngine();
  // With no server to ask, setVoiceProcessing reports no refusal but leaves voice processing off;
  // the connection error comes out of start.
  EXPECT_EQ(engine->setVoiceProcessing(true), std::nullopt);
  EXPECT_FALSE(engine->voiceProcessingEnabled());
  EXPECT_EQ(engine->start(), "Connection refused");
  EXPECT_FALSE(engine->isRunning());
  std::string error;
  EXPECT_FALSE(layer.openOutput("effects", 48000, error));
  EXPECT_EQ(error, "Connection refused");
}

}  // namespace
}  // namespace orvanel::platform
