// VoiceCapture: the microphone switch. Turns the wish to have voice on or off into an
// ordered sequence (ask for access, start the engine, report), ignoring late answers of
// an earlier switch. Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvanel::app {

class VoiceCapture {
 public:
  using Completion = std::function<void(bool)>;

  inline static const std::string kAccessDeniedText =
      "Start the sound server (PipeWire or PulseAudio) with a microphone, and allow Orvanel Corvantis in "
      "your desktop's privacy settings where it has them, then enable voice again.";
  inline static const std::string kNotStartedText =
      "The microphone didn't start. Check the input device, then enable voice again.";

  VoiceCapture();
  VoiceCapture(const VoiceCapture&) = delete;
  VoiceCapture& operator=(const VoiceCapture&) = delete;

  // Switches voice on or off. Asking for the state already asked for does nothing. On asks
  // for access, then starts capture, then reports `ready`; off calls `stop` and `ready`
  // with false at once. Answers that arrive after a later switch, or after this object is
  // gone, change nothing.
  void setEnabled(bool on);

  bool enabled() const { return enabled_; }
  int generation() const { return generation_; }

  // Asks for microphone access; the completion gets true when access is granted.
  std::function<void(Completion)> requestAccess = [](Completion) {};
  // Starts capture; the completion gets true when the microphone runs.
  std::function<void(Completion)> start = [](Completion) {};
  std::function<void()> stop = [] {};
  std::function<void(bool)> ready = [](bool) {};
  std::function<void(const std::string&)> failed = [](const std::string&) {};

 private:
  bool current(int generation) const { return enabled_ && generation_ == generation; }
  void accessAnswered(int generation, bool granted);

  bool enabled_ = false;
  int generation_ = 0;
  // Completions hold this weakly, so an answer arriving after destruction is dropped.
  std::shared_ptr<VoiceCapture*> self_;
};

}  // namespace orvanel::app
