// The simulated device: engines, output streams and the device's own time.
#include "platform/audio/sim/sim_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "base/regular_file.h"

namespace orvanel::platform::sim {

namespace {

// Plays and captures audio against a clock instead of hardware. SimAudio holds raw pointers to the
// engines and outputs it handed out, and each of these takes itself off that list when destroyed.
// Time moves only in SimAudio::runDue, called by the device thread or the owner: it applies
// scripted device changes, then lets each engine deliver captures and finish speech, then lets
// each output finish its buffers. Engines and outputs both queue sound in a SimStream, which gives
// every buffer a start and an end in nanoseconds. Callbacks run under the device's recursive lock,
// so they can re-enter.
constexpr std::uint64_t kMaxInputBytes = 64ull * 1024 * 1024;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr auto kDevicePoll = std::chrono::milliseconds(2);
constexpr char kStartFailure[] = "simulated start failure";

// The rate must be above zero, which the callers check or fix beforehand. For example, 480 frames
// at 48000 last 10,000,000 ns.
std::uint64_t spanOf(std::size_t frames, double rate) {
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * kNanosecondsPerSecond / rate));
}

}  // namespace

// One output stream's queue of written buffers on the device's time line.
struct SimStream {
  struct Item {
    std::vector<float> samples;
    std::function<void()> played;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };

  double rate = 24000.0;
  WavRecorder* recorder = nullptr;
  std::deque<Item> items;
  // End of the last queued buffer, or the time of the last cut; it may lie in the past when the
  // stream is idle.
  std::uint64_t lastEnd = 0;

  void write(std::uint64_t now, std::vector<float> samples, std::function<void()> played) {
    Item item;
    // Buffers never overlap. At rate 24000, 2400 samples written at 0 ms end at 100 ms, so a
    // buffer written at 30 ms starts at 100 ms, while one written at 250 ms starts at once.
    item.start = std::max(now, lastEnd);
    item.end = item.start + spanOf(samples.size(), rate);
    item.samples = std::move(samples);
    item.played = std::move(played);
    lastEnd = item.end;
    items.push_back(std::move(item));
  }

  // Records and reports every buffer that has ended by `now`.
  void advance(std::uint64_t now) {
    while (!items.empty() && items.front().end <= now) {
      // The item leaves the queue before its completion runs, because that callback may write to
      // or cut this same stream.
      Item item = std::move(items.front());
      items.pop_front();
      // Buffers are appended back to back, so idle time between them leaves no gap in the
      // recording.
      if (recorder != nullptr) recorder->append(item.samples.data(), item.samples.size());
      if (item.played) item.played();
    }
  }

  // Records the part of the playing buffer that sounded before `now`, drops everything
  // and returns the completions of what was dropped.
  std::vector<std::function<void()>> cut(std::uint64_t now) {
    // Buffers that have already ended are recorded in full and completed here, so only unfinished
    // ones count as dropped.
    advance(now);
    std::vector<std::function<void()>> dropped;
    if (!items.empty() && items.front().start < now && recorder != nullptr) {
      const Item& playing = items.front();
      // A buffer started at 0 ms and cut at 40 ms at rate 24000 gives 960 frames. The min below
      // keeps rounding or a short buffer from reading past its samples.
      const auto frames = static_cast<std::size_t>(static_cast<double>(now - playing.start) * rate / kNanosecondsPerSecond);
      recorder->append(playing.samples.data(), std::min(frames, playing.samples.size()));
    }
    for (Item& item : items) {
      if (item.played) dropped.push_back(std::move(item.played));
    }
    items.clear();
    // Without this reset the next write would wait for the end of buffers that no longer exist.
    lastEnd = now;
    return dropped;
  }
};

class SimEngine final : public AudioEngine {
 public:
  explicit SimEngine(SimAudio& device) : device_(device) {
    speech_.rate = 24000.0;
  }

  ~SimEngine() override {
    // Taking the lock keeps the engine from vanishing in the middle of a device pass on another
    // thread. Completions of unfinished speech are discarded, not called.
    std::lock_guard lock(device_.mutex_);
    (void)speech_.cut(device_.now());
    auto& engines = device_.engines_;
    engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
  }

  std::optional<std::string> setVoiceProcessing(bool on) override {
    std::lock_guard lock(device_.mutex_);
    if (on && device_.config_.refuseVoiceProcessing) return std::string("simulated refusal");
    voiceProcessing_ = on;
    return std::nullopt;
  }

  bool voiceProcessingEnabled() const override {
    std::lock_guard lock(device_.mutex_);
    return voiceProcessing_;
  }

  AudioInputFormat inputFormat() const override { return device_.format_; }

  void installTap(std::size_t frames, Tap tap) override {
    std::lock_guard lock(device_.mutex_);
    tapFrames_ = frames;
    tap_ = std::move(tap);
  }

  void removeTap() override {
    std::lock_guard lock(device_.mutex_);
    tapFrames_ = 0;
    tap_ = nullptr;
  }

  std::optional<std::string> start() override {
    std::lock_guard lock(device_.mutex_);
    if (running_) return std::nullopt;
    // Set by a device change whose restart is scripted to fail. It stays set, since only a running
    // engine takes a further change, so a fresh engine is needed to go on.
    if (restartRefused_) return std::string("simulated restart failure");
    if (attached_ && device_.config_.stopAfterAttach) return std::string("simulated stop after attaching");
    const SimStart mode = device_.config_.start;
    if (mode == SimStart::kFail || (mode == SimStart::kFailWithVoiceProcessing && voiceProcessing_)) {
      return std::string(kStartFailure);
    }
    running_ = true;
    const std::uint64_t now = device_.now();
    // The origin is set once, by the first successful start of any engine, and shared by all later
    // ones.
    if (!device_.captureOrigin_) device_.captureOrigin_ = now;
    const double rate = device_.format_.sampleRate;
    // Capture resumes at the frame that belongs to the present time, so the input file runs on
    // while no engine does. Starting 2 s after the origin at 48000 gives frame 96000. A reported
    // rate of zero or below would make the conversion meaningless, hence the 0.
    nextFrame_ = rate > 0 ? static_cast<std::uint64_t>(static_cast<double>(now - *device_.captureOrigin_) * rate /
                                                       kNanosecondsPerSecond)
                          : 0;
    return std::nullopt;
  }

  void stop() override {
    std::lock_guard lock(device_.mutex_);
    running_ = false;
  }

  bool isRunning() const override {
    std::lock_guard lock(device_.mutex_);
    return running_;
  }

  void attachSpeaker() override {
    std::lock_guard lock(device_.mutex_);
    attached_ = true;
    // Each engine asks for the same name, so speech from successive engines lands in one
    // recording.
    speech_.recorder = device_.recorder("speech", speech_.rate);
    if (device_.config_.stopAfterAttach) running_ = false;
  }

  void scheduleSpeech(std::vector<float> samples, std::function<void()> played) override {
    std::lock_guard lock(device_.mutex_);
    speech_.write(device_.now(), std::move(samples), std::move(played));
  }

  void stopSpeaker() override {
    std::lock_guard lock(device_.mutex_);
    speakerPlaying_ = false;
    // Unlike flush and destruction, stopping reports the dropped buffers as played. The queue is
    // already empty by then, so a completion may schedule new speech.
    for (auto& played : speech_.cut(device_.now())) played();
  }

  void playSpeaker() override {
    std::lock_guard lock(device_.mutex_);
    speakerPlaying_ = true;
  }

  bool speakerPlaying() const override {
    std::lock_guard lock(device_.mutex_);
    return speakerPlaying_;
  }

  void setStoppedHandler(std::function<void()> handler) override {
    std::lock_guard lock(device_.mutex_);
    stoppedHandler_ = std::move(handler);
  }

  // Everything below runs with the device's lock held.

  void runDue(std::uint64_t now) {
    deliverCaptures(now);
    speech_.advance(now);
  }

  void changeDevices(bool restartSucceeds) {
    // The state is settled before the handler runs, because the handler may call start() straight
    // away and must get the scripted answer.
    if (!running_) return;
    running_ = false;
    restartRefused_ = !restartSucceeds;
    if (stoppedHandler_) stoppedHandler_();
  }

  bool running() const { return running_; }

 private:
  void deliverCaptures(std::uint64_t now) {
    const AudioInputFormat format = device_.format_;
    // A scripted format may carry a zero or negative rate; no buffer has a length then, so none is
    // delivered.
    if (!running_ || !tap_ || tapFrames_ == 0 || !device_.captureOrigin_ || !std::isfinite(format.sampleRate) ||
        format.sampleRate <= 0) {
      return;
    }
    const std::uint64_t origin = *device_.captureOrigin_;
    // A negative channel count gives buffers with no samples, though the tap still sees the
    // reported count.
    const std::size_t channels = format.channels > 0 ? static_cast<std::size_t>(format.channels) : 0;
    // Both are checked again for each buffer because the tap may stop the engine or remove itself.
    while (running_ && tap_) {
      // The end is worked out from the origin each time, so rounding does not add up. With 1024
      // frames at 48000 the ends are 21,333,333 and 42,666,667 ns, not twice the first.
      const std::uint64_t end = origin + spanOf(static_cast<std::size_t>(nextFrame_ + tapFrames_), format.sampleRate);
      if (end > now) return;
      std::vector<float> samples(tapFrames_ * channels);
      for (std::size_t frame = 0; frame < tapFrames_; ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
          samples[frame * channels + channel] = device_.inputSample(nextFrame_ + frame, static_cast<int>(channel));
        }
      }
      // Advanced before the call, so a tap that stops and restarts the engine keeps the position
      // start() has set.
      nextFrame_ += tapFrames_;
      tap_(CaptureBuffer{samples, tapFrames_, format.channels, format.sampleRate});
    }
  }

  SimAudio& device_;
  bool voiceProcessing_ = false;
  bool running_ = false;
  bool attached_ = false;
  bool restartRefused_ = false;
  bool speakerPlaying_ = false;
  std::size_t tapFrames_ = 0;
  Tap tap_;
  std::uint64_t nextFrame_ = 0;
  SimStream speech_;
  std::function<void()> stoppedHandler_;
};

class SimOutput final : public AudioOutput {
 public:
  // Must run with the device's lock held, as openOutput does, because it looks up the shared
  // recorders.
  SimOutput(SimAudio& device, const std::string& name, double rate) : device_(device) {
    stream_.rate = rate;
    stream_.recorder = device_.recorder(name, rate);
  }

  ~SimOutput() override {
    std::lock_guard lock(device_.mutex_);
    (void)stream_.cut(device_.now());
    device_.outputs_.erase(this);
  }

  void write(std::span<const float> samples) override {
    std::lock_guard lock(device_.mutex_);
    stream_.write(device_.now(), std::vector<float>(samples.begin(), samples.end()), nullptr);
  }

  void flush() override {
    std::lock_guard lock(device_.mutex_);
    (void)stream_.cut(device_.now());
  }

  // Only marks the request; runDue reports it once the queue is empty, even if it is empty
  // already. Buffers written in the meantime are waited for, and a flush brings the report forward
  // to the next pass.
  void drain() override {
    std::lock_guard lock(device_.mutex_);
    draining_ = true;
  }

  void runDue(std::uint64_t now) {
    stream_.advance(now);
    if (draining_ && stream_.items.empty()) {
      // Cleared before the callback so that a new drain() made inside it is kept.
      draining_ = false;
      onDrained(true);
    }
  }

 private:
  SimAudio& device_;
  SimStream stream_;
  bool draining_ = false;
};

// Any input problem is returned before a device exists. The thread starts last, when the object it
// uses is fully built.
Result<std::unique_ptr<SimAudio>> SimAudio::create(SimAudioConfig config, const Clock& clock, bool threaded) {
  std::optional<WavAudio> input;
  if (config.input) {
    Result<std::string> bytes = readRegularFile(*config.input, kMaxInputBytes);
    if (!bytes.ok()) return Error{bytes.error()};
    Result<WavAudio> parsed = parseWav(bytes.value());
    if (!parsed.ok()) return Error{*config.input + ": " + parsed.error()};
    input = std::move(parsed).value();
  }
  std::unique_ptr<SimAudio> device(new SimAudio(std::move(config), clock, std::move(input)));
  if (threaded) device->thread_ = std::thread([raw = device.get()] { raw->deviceThread(); });
  return device;
}

SimAudio::SimAudio(SimAudioConfig config, const Clock& clock, std::optional<WavAudio> input)
    : config_(std::move(config)), clock_(clock), input_(std::move(input)), origin_(now()) {
  // Configured values win over the file's, and without either the device reports 48000 and one
  // channel. Overriding the rate does not resample: a one-second file at 24000 is used up in half
  // a second at 48000.
  format_.sampleRate = config_.inputRate.value_or(input_ ? input_->sampleRate : 48000.0);
  format_.channels = static_cast<int>(config_.inputChannels.value_or(input_ ? input_->channels : 1));
}

SimAudio::~SimAudio() {
  {
    std::lock_guard lock(wakeMutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // The thread uses the other members, so it must have ended before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

void SimAudio::deviceThread() {
  std::unique_lock lock(wakeMutex_);
  while (!closing_) {
    // The wake lock is released during the pass so that the destructor can set closing_ without
    // waiting for callbacks. The wait rechecks closing_, so a notification sent during the pass is
    // not lost.
    lock.unlock();
    runDue();
    lock.lock();
    wake_.wait_for(lock, kDevicePoll, [this] { return closing_; });
  }
}

std::unique_ptr<AudioEngine> SimAudio::freshEngine() {
  std::lock_guard lock(mutex_);
  auto engine = std::make_unique<SimEngine>(*this);
  engines_.push_back(engine.get());
  return engine;
}

std::unique_ptr<AudioOutput> SimAudio::openOutput(const std::string& name, double sampleRate, std::string& error) {
  // Written as a negated range so that NaN is refused too. The lower bound keeps buffer lengths
  // finite.
  if (!(sampleRate >= 1 && sampleRate <= 1'000'000)) {
    error = "unsupported sample rate";
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto output = std::make_unique<SimOutput>(*this, name, sampleRate);
  outputs_.insert(output.get());
  return output;
}

void SimAudio::runDue() {
  std::lock_guard lock(mutex_);
  const std::uint64_t now = this->now();
  while (nextChange_ < config_.changes.size()) {
    const SimDeviceChange& change = config_.changes[nextChange_];
    if (origin_ + static_cast<std::uint64_t>(change.at * kNanosecondsPerSecond) > now) break;
    // Counted before it is applied, so a handler that calls runDue() does not apply it twice. A
    // change that finds no running engine is used up all the same.
    ++nextChange_;
    // The newest running engine is the current one.
    for (auto it = engines_.rbegin(); it != engines_.rend(); ++it) {
      if ((*it)->running()) {
        (*it)->changeDevices(change.restartSucceeds);
        // The handler may have altered engines_, which would make the iterator invalid, so the
        // loop must end here.
        break;
      }
    }
  }
  // Copies: a callback may make or release engines and outputs.
  const std::vector<SimEngine*> engines = engines_;
  for (SimEngine* engine : engines) {
    // The pointer is looked up before it is used, since an earlier callback may have destroyed
    // that engine. Engines made during this pass wait for the next one.
    if (std::find(engines_.begin(), engines_.end(), engine) != engines_.end()) engine->runDue(now);
  }
  const std::set<SimOutput*> outputs = outputs_;
  for (SimOutput* output : outputs) {
    if (outputs_.count(output) != 0) output->runDue(now);
  }
}

// Call with the lock held. The first use of a name fixes the file and its rate; later streams of
// that name append to it. A failed creation is remembered as null and not tried again.
WavRecorder* SimAudio::recorder(const std::string& name, double sampleRate) {
  if (!config_.outputDir) return nullptr;
  auto found = recorders_.find(name);
  if (found != recorders_.end()) return found->second.get();
  Result<WavRecorder> made =
      WavRecorder::create(*config_.outputDir + "/" + name + ".wav", static_cast<std::uint32_t>(sampleRate));
  // An output folder that cannot be written records nothing; the stream still plays.
  std::unique_ptr<WavRecorder> recorder =
      made.ok() ? std::make_unique<WavRecorder>(std::move(made).value()) : nullptr;
  WavRecorder* raw = recorder.get();
  recorders_.emplace(name, std::move(recorder));
  return raw;
}

float SimAudio::inputSample(std::uint64_t frame, int channel) const {
  if (!input_ || input_->channels <= 0) return 0.0f;
  const auto channels = static_cast<std::uint64_t>(input_->channels);
  const std::uint64_t frames = input_->samples.size() / channels;
  if (frame >= frames) return 0.0f;
  // Device channels wrap around those of the file: a mono file feeds every channel, and a stereo
  // file gives channel 2 its first channel again.
  return input_->samples[frame * channels + static_cast<std::uint64_t>(channel) % channels];
}

}  // namespace orvanel::platform::sim
