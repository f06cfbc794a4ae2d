// The self-test's voice session over the app's own conversation: the harness's counting
// speaker as its speech output, and the conversation's action-service client, whose current
// service process the crash check kills through its pidfd.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/hands/hands.h"
#include "app/selftest/selftest_session.h"
#include "app/ports/neighbours.h"
#include "app/live/live.h"

namespace orvanel::app::selftest {

// Counts what the conversation plays; nothing is played aloud.
class CountingSpeaker final : public ports::SpeechOutputPort {
 public:
  // `counts` must outlive the speaker.
  explicit CountingSpeaker(SpeakerCounts& counts) : counts_(counts) {}
  void play(const ports::Audio& audio) override { counts_.bytes += audio.size(); }
  void flush() override { ++counts_.flushes; }

 private:
  SpeakerCounts& counts_;
};

class LiveSelfTestSession final : public SelfTestSession {
 public:
  // `live` was made around `speaker`; `narrate` sends a sentence to the conversation's
  // recorder (nothing when not set).
  LiveSelfTestSession(std::unique_ptr<CountingSpeaker> speaker, std::shared_ptr<Live> live,
                      std::shared_ptr<hands::Hands> hands,
                      std::function<void(const std::string&)> narrate = nullptr);
  ~LiveSelfTestSession() override;

  void connect(SelfTestEvents events) override;
  void start() override { live_->start(); }
  void pause() override { live_->pause(); }
  void resume() override { live_->resume(); }
  void micAudio(std::string_view pcm) override { live_->micAudio(pcm); }
  void type(const std::string& text) override { live_->type(text, std::nullopt); }
  std::string state() const override { return ports::liveStateName(live_->state()); }
  bool taskRunning() const override { return live_->taskRunning(); }
  std::optional<std::string> taskQuestion() const override { return live_->taskQuestion(); }
  void simulateDrop() override { live_->realtime().simulateDrop(); }
  bool killActionService() override;
  void stopActionService() override;
  void startTeaching() override { live_->startTeaching(); }
  void stopTeaching() override { live_->stopTeaching(); }
  bool teaching() const override { return live_->teaching(); }
  void refreshSkills() override { live_->refreshSkills(); }
  void narration(const std::string& text) override {
    if (narrate_) narrate_(text);
  }
  hands::Hands& hands() { return *hands_; }

 private:
  std::unique_ptr<CountingSpeaker> speaker_;
  std::shared_ptr<Live> live_;
  std::shared_ptr<hands::Hands> hands_;
  std::function<void(const std::string&)> narrate_;
};

}  // namespace orvanel::app::selftest
