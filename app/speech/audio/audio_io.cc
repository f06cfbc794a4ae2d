// The audio engine's setup, capture, speech playback and device-change handling. The
// queue owns the engine and the speech counters; the tap owns the conversion state.
#include "app/speech/audio/audio_io.h"

#include <charconv>
#include <cmath>
#include <string>

#include "app/speech/audio/mic_conversion.h"

namespace orvanel::app {

// What one installed tap carries from buffer to buffer; a new setup starts a new one.
struct TapState {
  // Carries the resampling position and last input sample across buffers. Without it, each buffer
  // would restart the output grid at its own first frame.
  MicConversionState conversion;
};

namespace {

constexpr auto kRestartGuard = std::chrono::seconds(3);
// Below this an input rate cannot make a useful 100 ms tap.
constexpr double kLowestInputRate = 8000.0;

const char* flag(bool value) { return value ? "true" : "false"; }

std::string rateText(double rate) {
  // Whole rates print without a fraction, so 48000.0 gives "48000" and 44100.5 stays "44100.5".
  // The 1e15 bound keeps the cast within range of long long; NaN and infinity go to to_chars.
  if (std::isfinite(rate) && rate == std::trunc(rate) && std::fabs(rate) < 1e15) {
    return std::to_string(static_cast<long long>(rate));
  }
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, rate);
  return std::string(text, result.ptr);
}

}  // namespace

AudioIO::AudioIO(platform::AudioLayer& layer, std::unique_ptr<TaskQueue> queue, MainLoop& loop,
                 const Clock& clock, Trace trace)
    : layer_(layer),
      loop_(loop),
      clock_(clock),
      trace_(std::move(trace)),
      self_(std::make_shared<AudioIO*>(this)),
      queue_(std::move(queue)) {}

AudioIO::~AudioIO() {
  // Shutdown comes first because queued tasks use engine_ and the counters. Tasks still waiting
  // are dropped, along with any completions they carry.
  queue_->shutdown();
  // The queue no longer runs, so the engine is ours to release; this stops its tap.
  if (engine_) engine_->setStoppedHandler(nullptr);
  engine_.reset();
}

// The task holds a weak token, so one that runs after self_ is gone does nothing instead of using
// a dangling pointer.
void AudioIO::onQueue(std::function<void(AudioIO&)> task) {
  Token token = self_;
  queue_->post([token, task = std::move(task)] {
    if (const auto self = token.lock()) task(**self);
  });
}

void AudioIO::onLoop(std::function<void(AudioIO&)> task) {
  Token token = self_;
  loop_.post([token, task = std::move(task)] {
    if (const auto self = token.lock()) task(**self);
  });
}

void AudioIO::reportSpeechPlayback(bool value) {
  onLoop([value](AudioIO& audio) { audio.onSpeechPlayback(value); });
}

void AudioIO::startAsync(std::function<void(bool)> completion) {
  onQueue([completion = std::move(completion)](AudioIO& audio) mutable {
    audio.start();
    // Read on the queue right after start(), so the completion gets the outcome of this start even
    // if a stop runs before the loop gets to it.
    const bool running = audio.running_.load();
    audio.onLoop([completion = std::move(completion), running](AudioIO&) {
      if (completion) completion(running);
    });
  });
}

void AudioIO::stopAsync() {
  onQueue([](AudioIO& audio) { audio.stop(); });
}

void AudioIO::stopAsync(std::function<void()> completion) {
  onQueue([completion = std::move(completion)](AudioIO& audio) mutable {
    audio.stop();
    audio.onLoop([completion = std::move(completion)](AudioIO&) {
      if (completion) completion();
    });
  });
}

void AudioIO::playAsync(AudioBytes chunk) {
  onQueue([chunk = std::move(chunk)](AudioIO& audio) { audio.schedule(chunk); });
}

void AudioIO::flushAsync() {
  onQueue([](AudioIO& audio) { audio.stopSpeaking(); });
}

bool AudioIO::configure(bool voiceProcessing) {
  // Silences the outgoing engine before it is replaced. Notices it has already posted are caught
  // by the engine number instead.
  if (engine_) engine_->setStoppedHandler(nullptr);
  engine_ = layer_.freshEngine();
  const std::uint64_t number = ++engineNumber_;
  Token token = self_;
  TaskQueue* queue = queue_.get();
  engine_->setStoppedHandler([token, queue, number] {
    if (token.expired()) return;
    queue->post([token, number] {
      const auto self = token.lock();
      // A notice from an engine that has since been replaced changes nothing.
      if (self && (*self)->engineNumber_ == number) (*self)->handleConfigurationChange();
    });
  });

  // A refusal is only traced and setup goes on; echoCancelled_ is later read back from the engine,
  // not assumed from the request.
  if (const auto refusal = engine_->setVoiceProcessing(voiceProcessing)) {
    trace_(std::string("voice processing ") + flag(voiceProcessing) + ": " + *refusal);
  }
  const platform::AudioInputFormat format = engine_->inputFormat();
  engine_->removeTap();
  if (!std::isfinite(format.sampleRate) || format.sampleRate < kLowestInputRate) {
    trace_(std::string("audio engine failed (voice processing ") + flag(voiceProcessing) +
           "): unusable input sample rate " + rateText(format.sampleRate));
    return false;
  }
  // A tenth of a second of input: 48000 Hz gives 4800 frames, and 11025 Hz gives 1102 after
  // truncation.
  const auto frames = static_cast<std::size_t>(format.sampleRate / 10.0);
  auto state = std::make_shared<TapState>();
  engine_->installTap(frames, [token, state](const platform::CaptureBuffer& buffer) {
    if (const auto self = token.lock()) (*self)->convertOnAudioThread(buffer, *state);
  });

  if (const auto failure = engine_->start()) {
    trace_(std::string("audio engine failed (voice processing ") + flag(voiceProcessing) +
           "): " + *failure);
    engine_->removeTap();
    return false;
  }
  engine_->attachSpeaker();
  // Attaching the speaker may leave the engine stopped, so it gets one more start before the setup
  // counts as failed.
  if (!engine_->isRunning()) (void)engine_->start();
  if (!engine_->isRunning()) {
    trace_(std::string("audio engine stopped after attaching the speaker (voice processing ") +
           flag(voiceProcessing) + ")");
    engine_->removeTap();
    return false;
  }
  engine_->playSpeaker();
  // Set only once capture and speaker are both up. Every failure path returns before this, which
  // lets start() try again with other settings.
  running_.store(true);
  echoCancelled_.store(voiceProcessing && engine_->voiceProcessingEnabled());
  trace_("audio started (input " + rateText(std::trunc(format.sampleRate)) + " Hz \u00d7 " +
         std::to_string(format.channels) + ", echo cancellation " + flag(echoCancelled_.load()) + ")");
  return true;
}

void AudioIO::start() {
  // A repeated start keeps the running engine, and startAsync still reports true. The second
  // configure's result can be ignored because running_ holds the outcome.
  if (running_.load()) return;
  if (!configure(true)) {
    trace_("retrying audio without echo cancellation");
    (void)configure(false);
  }
}

void AudioIO::stop() {
  if (!running_.load()) return;
  // Cleared before stopSpeaking(), which would otherwise set the speaker playing again, and before
  // the engine stops, so a stop notice does not trigger a restart.
  running_.store(false);
  engine_->removeTap();
  stopSpeaking();
  engine_->stop();
}

void AudioIO::convertOnAudioThread(const platform::CaptureBuffer& buffer, TapState& state) {
  // The size check keeps the interleaved reads below in bounds. Dropped buffers leave the
  // conversion state as it was.
  if (muted_.load() || buffer.channels <= 0 || buffer.frames == 0 ||
      buffer.interleaved.size() < buffer.frames * static_cast<std::size_t>(buffer.channels)) {
    return;
  }
  std::vector<float> first;
  const float* samples = buffer.interleaved.data();
  if (buffer.channels == 1) {
    first.assign(samples, samples + buffer.frames);
  } else {
    first.reserve(buffer.frames);
    // Takes the first channel only: with two channels, samples 0, 2, 4 and so on.
    for (std::size_t i = 0; i < buffer.frames; ++i) first.push_back(samples[i * buffer.channels]);
  }
  // For example, 4800 frames at 48000 Hz become 2400 samples, which wireBytes turns into 4800
  // bytes.
  const auto out = convertMicBuffer(state.conversion, first, buffer.sampleRate);
  // The exchange lets this trace through once per AudioIO, not once per tap, so restarts do not
  // repeat it.
  if (!reportedConversion_.exchange(true)) {
    trace_("mic audio flowing (" + std::to_string(out.size()) + " samples per chunk)");
  }
  onLoop([chunk = wireBytes(out)](AudioIO& audio) { audio.onMic(chunk); });
}

void AudioIO::schedule(const AudioBytes& chunk) {
  if (!running_.load()) return;
  // Two bytes make one sample; an odd last byte is ignored, so 5 bytes give 2 frames.
  const std::size_t frames = chunk.size() / 2;
  if (frames == 0) return;
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Low byte first, then reinterpreted as signed: 0x00 0x40 is 16384 and becomes 0.5, while 0x00
    // 0x80 is -32768 and becomes -1.0.
    const auto bits = static_cast<std::uint16_t>(std::to_integer<unsigned>(chunk[2 * i]) |
                                                 (std::to_integer<unsigned>(chunk[2 * i + 1]) << 8));
    samples[i] = static_cast<float>(static_cast<std::int16_t>(bits)) / 32768.0f;
  }
  ++pendingSpeechBuffers_;
  const std::int64_t generation = speechGeneration_;
  reportSpeechPlayback(true);
  Token token = self_;
  TaskQueue* queue = queue_.get();
  // The finished callback only posts to the queue, so the counters are touched there alone and
  // need no lock.
  engine_->scheduleSpeech(std::move(samples), [token, queue, generation] {
    if (token.expired()) return;
    queue->post([token, generation] {
      const auto self = token.lock();
      if (!self) return;
      AudioIO& audio = **self;
      // Chunks finishing after a flush carry the old generation. Counting them would lower the
      // count of newer speech and report silence too early.
      if (audio.speechGeneration_ != generation) return;
      // With three chunks pending, the first two completions only count down; the third reaches 0
      // and reports that speech has ended.
      if (--audio.pendingSpeechBuffers_ == 0) audio.reportSpeechPlayback(false);
    });
  });
  if (!engine_->isRunning()) (void)engine_->start();
  if (engine_->isRunning() && !engine_->speakerPlaying()) engine_->playSpeaker();
}

void AudioIO::stopSpeaking() {
  // Disowns every chunk scheduled so far, which is why the pending count can go straight to zero
  // without waiting for their callbacks.
  ++speechGeneration_;
  pendingSpeechBuffers_ = 0;
  if (engine_) engine_->stopSpeaker();
  reportSpeechPlayback(false);
  // Leaves the speaker playing so that the next scheduled chunk is heard.
  if (running_.load() && engine_ && engine_->isRunning()) engine_->playSpeaker();
}

void AudioIO::handleConfigurationChange() {
  // running_ means the engine is wanted, and it is true only after a successful setup, so engine_
  // is set here. A plain start is tried before a full rebuild.
  if (!running_.load() || engine_->isRunning()) return;
  (void)engine_->start();
  if (engine_->isRunning()) {
    engine_->playSpeaker();
    return;
  }
  const MonotonicTime now = clock_.monotonicNow();
  // Limits full rebuilds: after one at 10 s, a notice at 12 s is only traced, while one at 13 s
  // may rebuild again.
  if (restartNotBefore_ && now < *restartNotBefore_) {
    trace_("audio stopped again; not restarting yet");
    return;
  }
  restartNotBefore_ = now + kRestartGuard;
  trace_("audio device changed; restarting engine");
  // stop() has to come first, since start() returns at once while running_ is true. It also
  // discards pending speech and reports it ended.
  stop();
  start();
}

}  // namespace orvanel::app
