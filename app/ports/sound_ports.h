// The ports of sound: the effects, the speaker and microphone, the voice capture switch, the
// voice preview and the sink the conversation speaks into.
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the shell fills; an unset callback is never called.
#pragma once

#include <functional>

#include "app/ports/port_values.h"

namespace orvanel::app::ports {

enum class Sound { kWaitPing, kSuccess, kListenOn, kListenOff, kDone, kDraw, kNotchOpen, kNotchClose, kTypeOpen, kSend };
const char* soundName(Sound sound);

class SoundPort {
 public:
  virtual ~SoundPort() = default;
  virtual void preload() = 0;
  virtual void play(Sound sound) = 0;
  virtual void stop(Sound sound) = 0;
  virtual void setSpeechPlaying(bool playing) = 0;
};

// The sound port of a presence that makes no sound: snapshots, benchmarks and tests.
class SilentSounds final : public SoundPort {
 public:
  void preload() override {}
  void play(Sound) override {}
  void stop(Sound) override {}
  void setSpeechPlaying(bool) override {}
};

class AudioPort {
 public:
  virtual ~AudioPort() = default;
  virtual void play(const Audio& audio) = 0;
  virtual void flush() = 0;
  // The completion runs later on the loop with whether capture started.
  virtual void startAsync(std::function<void(bool)> completion) = 0;
  virtual void stopAsync() = 0;
  std::function<void(const Audio&)> onMic;
  std::function<void(bool)> onSpeechPlayback;
};

class VoiceCapturePort {
 public:
  virtual ~VoiceCapturePort() = default;
  virtual void setEnabled(bool enabled) = 0;
  std::function<void(std::function<void(bool)>)> requestAccess;
  std::function<void(std::function<void(bool)>)> start;
  std::function<void()> stop;
  std::function<void(bool)> ready;
  std::function<void(const std::string&)> failed;
};

class VoicePreviewPort {
 public:
  virtual ~VoicePreviewPort() = default;
  virtual void stop() = 0;
  // Plays the audio and calls `onFinish` when done; false when no player could be made.
  virtual bool play(const Audio& audio, std::function<void()> onFinish) = 0;
};

// The speech sink the conversation plays its replies into.
class SpeechOutputPort {
 public:
  virtual ~SpeechOutputPort() = default;
  virtual void play(const Audio& audio) = 0;
  virtual void flush() = 0;
};

}  // namespace orvanel::app::ports
