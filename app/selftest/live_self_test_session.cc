#include "app/selftest/live_self_test_session.h"

#include <signal.h>

namespace orvanel::app::selftest {

LiveSelfTestSession::LiveSelfTestSession(std::unique_ptr<CountingSpeaker> speaker,
                                         std::shared_ptr<Live> live, std::shared_ptr<hands::Hands> hands,
                                         std::function<void(const std::string&)> narrate)
    : speaker_(std::move(speaker)),
      live_(std::move(live)),
      hands_(std::move(hands)),
      narrate_(std::move(narrate)) {}

// The conversation goes first: it plays into the speaker.
LiveSelfTestSession::~LiveSelfTestSession() { live_.reset(); }

void LiveSelfTestSession::connect(SelfTestEvents events) {
  Live& live = *live_;
  live.onState = [onState = events.onState](ports::LiveState state) {
    if (onState) onState(ports::liveStateName(state));
  };
  live.onHeard = events.onHeard;
  live.onSay = events.onSay;
  live.onResult = events.onResult;
  live.onTeachLearned = [onLearned = events.onTeachLearned](const std::string& name,
                                                            const std::string&) {
    if (onLearned) onLearned(name);
  };
  live.onTeachFailed = events.onTeachFailed;
  live.onSkillOptions = [onOptions = events.onSkillOptions](const Live::SkillOptions& offered,
                                                            std::function<void(std::size_t)> pick) {
    if (!onOptions) return;
    std::vector<std::string> names;
    for (const auto& option : offered) names.push_back(option.first);
    onOptions(names, std::move(pick));
  };
}

bool LiveSelfTestSession::killActionService() {
  const std::shared_ptr<ChildProcess> service = hands_->serviceProcess();
  return service && service->signal(SIGKILL);
}

void LiveSelfTestSession::stopActionService() { hands_->stop(); }

}  // namespace orvanel::app::selftest
