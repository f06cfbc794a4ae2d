// The microphone switch's generations.
#include "app/speech/voice_capture.h"

namespace orvanel::app {

VoiceCapture::VoiceCapture() : self_(std::make_shared<VoiceCapture*>(this)) {}

void VoiceCapture::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Counts real switches, off as well as on. After on, off, on the generation is 3, so an answer
  // to the first request still carries 1 and is dropped although voice is enabled again.
  const int generation = ++generation_;
  if (!on) {
    stop();
    ready(false);
    return;
  }
  std::weak_ptr<VoiceCapture*> weak = self_;
  requestAccess([weak, generation](bool granted) {
    if (const auto self = weak.lock()) (*self)->accessAnswered(generation, granted);
  });
}

void VoiceCapture::accessAnswered(int generation, bool granted) {
  if (!current(generation)) return;
  if (!granted) {
    failed(kAccessDeniedText);
    return;
  }
  std::weak_ptr<VoiceCapture*> weak = self_;
  start([weak, generation](bool running) {
    const auto self = weak.lock();
    // Checked a second time because voice may be switched off between the access answer and the
    // engine's.
    if (!self || !(*self)->current(generation)) return;
    VoiceCapture& capture = **self;
    capture.ready(running);
    if (!running) capture.failed(kNotStartedText);
  });
}

}  // namespace orvanel::app
