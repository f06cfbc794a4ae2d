// The scripted audio layer.
#include "platform/audio/fake_audio.h"

namespace orvanel::platform {

// Follows a script in place of a device: start results and refusals come from it, and captured
// audio reaches the tap inside the call to capture(), on the caller's thread. Scheduled samples
// are kept in one growing record, while their callbacks wait in a queue until finishOldestSpeech()
// or stopSpeaker() runs them.
std::optional<std::string> FakeAudioEngine::setVoiceProcessing(bool on) {
  if (on && script_.voiceProcessingRefusal) return script_.voiceProcessingRefusal;
  voiceProcessing_ = on;
  return std::nullopt;
}

void FakeAudioEngine::installTap(std::size_t frames, Tap tap) {
  tapFrames_ = frames;
  tap_ = std::move(tap);
}

void FakeAudioEngine::removeTap() {
  tapFrames_ = 0;
  tap_ = nullptr;
}

// The standing refusals are tested first and use up no scripted result. Then each call takes one
// entry: with {"busy", nullopt} the first start fails and the second succeeds, as does each later
// one once the list is empty.
std::optional<std::string> FakeAudioEngine::start() {
  if (restartRefused_) return std::string("device gone");
  if (attached_ && script_.stopAfterAttach) return std::string("stopped after attaching");
  if (voiceProcessing_ && script_.failWithVoiceProcessing) return script_.failWithVoiceProcessing;
  if (!script_.startResults.empty()) {
    auto result = script_.startResults.front();
    script_.startResults.pop_front();
    if (result) return result;
  }
  running_ = true;
  return std::nullopt;
}

void FakeAudioEngine::attachSpeaker() {
  attached_ = true;
  if (script_.stopAfterAttach) running_ = false;
}

void FakeAudioEngine::scheduleSpeech(std::vector<float> samples, std::function<void()> played) {
  scheduled_.insert(scheduled_.end(), samples.begin(), samples.end());
  speech_.push_back(std::move(played));
}

void FakeAudioEngine::stopSpeaker() {
  speakerPlaying_ = false;
  // Discarded buffers still report, as a real player does.
  auto discarded = std::move(speech_);
  // The queue is emptied before the callbacks run, so one that schedules more speech adds to the
  // new queue and not to the one being walked.
  speech_.clear();
  for (auto& played : discarded) played();
}

void FakeAudioEngine::capture(std::span<const float> interleaved, std::size_t frames, int channels) {
  if (!tap_ || !running_) return;
  tap_(CaptureBuffer{interleaved, frames, channels, script_.format.sampleRate});
}

bool FakeAudioEngine::finishOldestSpeech() {
  if (speech_.empty()) return false;
  auto played = std::move(speech_.front());
  speech_.pop_front();
  played();
  return true;
}

void FakeAudioEngine::changeDevices(bool restartSucceeds) {
  running_ = false;
  // Set before the handler runs, so a start() made from inside it already meets the refusal, which
  // lasts until the next device change.
  restartRefused_ = !restartSucceeds;
  if (stoppedHandler_) stoppedHandler_();
}

std::unique_ptr<AudioEngine> FakeAudio::freshEngine() {
  auto engine = std::make_unique<FakeAudioEngine>(script);
  // A plain pointer: the caller owns the engine, and the entry dangles once it is destroyed.
  engines.push_back(engine.get());
  return engine;
}

std::unique_ptr<AudioOutput> FakeAudio::openOutput(const std::string& name, double, std::string& error) {
  if (refuseOutputs) {
    error = "no audio device";
    return nullptr;
  }
  ++outputsOpened;
  return std::make_unique<FakeAudioOutput>(written[name]);
}

}  // namespace orvanel::platform
