// Speaker: the sink the conversation plays its spoken replies into; it also drives the
// pill's speaking glow.
#pragma once

#include "app/ports/neighbours.h"

namespace orvanel::app::shell {

class Speaker final : public ports::SpeechOutputPort {
 public:
  // Both must outlive the speaker.
  Speaker(ports::AudioPort& audio, ports::PillPort& pill) : audio_(audio), pill_(pill) {}

  void play(const ports::Audio& audio) override {
    audio_.play(audio);
    pill_.speechAudio(audio);
  }

  void flush() override {
    audio_.flush();
    pill_.speechStopped();
  }

 private:
  ports::AudioPort& audio_;
  ports::PillPort& pill_;
};

}  // namespace orvanel::app::shell
