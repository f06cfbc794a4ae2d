/*
 * Drives VoiceCapture through its callbacks, with the test answering access and engine requests by
 * hand, late or not at all. Switching on asks for access, a grant starts the engine, and a started
 * engine reports ready; switching off stops and reports not ready. An answer counts only while the
 * switch-on that asked for it is the current one, so a late answer must produce no event.
 */
#include "app/speech/voice_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanel::app {
namespace {

// Records every callback and keeps the pending completions so a test answers them in any order.
struct ScriptedSwitch {
  // The callbacks hold this, so the struct must stay where it was built. A request's number is its
  // place in its list, counted from 1, and a Step refers to it by that number.
  ScriptedSwitch() {
    capture.requestAccess = [this](VoiceCapture::Completion done) {
      accessRequests.push_back(std::move(done));
      events.push_back("request_access " + std::to_string(accessRequests.size()));
    };
    capture.start = [this](VoiceCapture::Completion done) {
      starts.push_back(std::move(done));
      events.push_back("start " + std::to_string(starts.size()));
    };
    capture.stop = [this] { events.push_back("stop"); };
    capture.ready = [this](bool value) { events.push_back(value ? "ready true" : "ready false"); };
    capture.failed = [this](const std::string& text) { events.push_back("failed " + text); };
  }
  VoiceCapture capture;
  std::vector<VoiceCapture::Completion> accessRequests;
  std::vector<VoiceCapture::Completion> starts;
  std::vector<std::string> events;
};

enum class Op { kOn, kOff, kAccess, kEngine };
struct Step {
  Op op;
  bool answer = false;
  int request = 0;  // 1-based; for kAccess and kEngine
};

TEST(VoiceCapture, FollowsOnlyTheCurrentGeneration) {
  const std::string denied = "failed " + VoiceCapture::kAccessDeniedText;
  const std::string notStarted = "failed " + VoiceCapture::kNotStartedText;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // Switching off calls stop even if the engine was never started. In the on-off-on case access
  // answer 1 is stale and dropped; answer 2 leads to "start 1", since starts are counted apart
  // from access requests.
  const std::vector<Case> cases = {
      {"on twice asks once", {{Op::kOn}, {Op::kOn}}, {"request_access 1"}},
      {"granted and started",
       {{Op::kOn}, {Op::kAccess, true, 1}, {Op::kEngine, true, 1}},
       {"request_access 1", "start 1", "ready true"}},
      {"off before access is answered",
       {{Op::kOn}, {Op::kOff}, {Op::kAccess, true, 1}},
       {"request_access 1", "stop", "ready false"}},
      {"on off on: only the third switch starts",
       {{Op::kOn}, {Op::kOff}, {Op::kOn}, {Op::kAccess, true, 1}, {Op::kAccess, true, 2},
        {Op::kEngine, true, 1}},
       {"request_access 1", "stop", "ready false", "request_access 2", "start 1", "ready true"}},
      {"access refused", {{Op::kOn}, {Op::kAccess, false, 1}}, {"request_access 1", denied}},
      {"engine did not start",
       {{Op::kOn}, {Op::kAccess, true, 1}, {Op::kEngine, false, 1}},
       {"request_access 1", "start 1", "ready false", notStarted}},
      {"engine answer after switching off",
       {{Op::kOn}, {Op::kAccess, true, 1}, {Op::kOff}, {Op::kEngine, true, 1}},
       {"request_access 1", "start 1", "stop", "ready false"}},
      {"off while off does nothing", {{Op::kOff}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSwitch scripted;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Op::kOn: scripted.capture.setEnabled(true); break;
        case Op::kOff: scripted.capture.setEnabled(false); break;
        // at() throws if the expected request was never made. The completion runs in place inside
        // the vector, and a grant adds to starts, not to this list.
        case Op::kAccess: scripted.accessRequests.at(step.request - 1)(step.answer); break;
        case Op::kEngine: scripted.starts.at(step.request - 1)(step.answer); break;
      }
    }
    EXPECT_EQ(scripted.events, c.events);
  }
}

TEST(VoiceCapture, AccessRefusedKeepsTheSwitchOn) {
  ScriptedSwitch scripted;
  scripted.capture.setEnabled(true);
  scripted.accessRequests.at(0)(false);
  // A refusal is reported but doesn't flip the switch, and the generation stays at the 1 it got
  // from switching on.
  EXPECT_TRUE(scripted.capture.enabled());
  EXPECT_EQ(scripted.capture.generation(), 1);
}

TEST(VoiceCapture, AnswersAfterTheSwitchIsGoneAreDropped) {
  std::vector<VoiceCapture::Completion> pending;
  auto capture = std::make_unique<VoiceCapture>();
  capture->requestAccess = [&](VoiceCapture::Completion done) { pending.push_back(std::move(done)); };
  capture->setEnabled(true);
  // The completion in pending outlives its switch from here on.
  capture.reset();
  ASSERT_EQ(pending.size(), 1u);
  pending[0](true);  // must not touch the destroyed switch
}

}  // namespace
}  // namespace orvanel::app
