// Speaker: the sink the conversation plays its spoken replies into; it also drives the
// pill's speaking glow.
#pragma once

#include "app/ports/neighbours.h"

namespace orvanel::app::shell {

class Speaker final : public SpeechOutputPort {
 public:
  // Both must outlive the speaker.
  Speaker(AudioPort& audio, PillPort& pill) : audio_(audio), pill_(pill) {}

  void play(const Audio& audio) override {
    audio_.play(audio);
    pill_.speechAudio(audio);
  }

  void flush() override {
    audio_.flush();
    pill_.speechStopped();
  }

 private:
  AudioPort& audio_;
  PillPort& pill_;
};

}  // namespace orvanel::app::shell
