// LiveTeachingFlow: teaching by demonstration inside the conversation. It starts and ends
// a demonstration on the teaching recorder, has the action service learn a skill from the
// recording (and learn again after a failure), keeps the assistant's raised hand, and
// answers what the user says while they demonstrate by how much it was addressed to the
// assistant.
//
// Main loop only. Owned by the conversation: it uses the conversation's port (its calls
// and the shell's callbacks) and asks the rest of it through a host; what it hands to a
// collaborator or the loop holds it weakly and does nothing once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/live/live_seams.h"
#include "app/live/teaching/live_checklist.h"
#include "app/ports/live_port.h"

namespace orvanel::app {

// What the flow asks of the conversation beyond its port; every member must be set.
struct LiveTeachingHost {
  // Puts a system message to the model in the current thread.
  std::function<void(const std::string& text)> notice;
  // Drops the screen note of the last utterance; the teaching feed takes its place.
  std::function<void()> dropScreenNote;
  // Whether a reply is under way, and marking one as under way.
  std::function<bool()> responding;
  std::function<void(bool responding)> setResponding;
  // Asks the action service for the taught skills and hands them to the realtime link.
  std::function<void()> refreshSkills;
  // Shows a learned skill as its checklist.
  std::function<void(const LiveChecklist& checklist)> checklist;
};

class LiveTeachingFlow final {
 public:
  static constexpr char kRaisedAnswer[] =
      R"({"status":"raised","what_happened":"The user sees a soft signal. Stay silent until they respond to you, then ask."})";
  static constexpr char kHeldAnswer[] =
      R"({"status":"held","what_happened":"Not now; keep it for the checklist after they finish."})";

  // `live` (the conversation's port), `loop`, `realtime` and `hands` must outlive the flow,
  // which owns `recorder`. A learned skill's videos are archived only inside `skillsRoot`.
  LiveTeachingFlow(ports::LivePort& live, MainLoop& loop, LiveRealtime& realtime, LiveHands& hands,
                   std::unique_ptr<LiveTeaching> recorder, std::string skillsRoot, Trace trace,
                   LiveTeachingHost host);
  // Cuts the recorder's callbacks.
  ~LiveTeachingFlow();
  LiveTeachingFlow(const LiveTeachingFlow&) = delete;
  LiveTeachingFlow& operator=(const LiveTeachingFlow&) = delete;

  // Whether a demonstration is being recorded.
  bool recording() const { return recorder_->isRecording(); }
  // Starts a demonstration (resuming the conversation); a recorder that cannot start
  // reports its failure through onTeachFailed.
  void start();
  // Ends the demonstration and learns from it when it did something substantive.
  void stop();
  // Ends the demonstration and discards it.
  void cancel();
  // Learns again from the recording whose learning failed last.
  void retry();
  // Sends a finished recording to the action service to be written up as a skill.
  void learn(const TeachSummary& summary);
  // The assistant's quiet question during a demonstration.
  void raiseHand(const std::string& question);
  // Takes the raised hand down, if one is up.
  void lowerHand();
  // A sentence the user said while demonstrating: narrated, then weighed.
  void heard(const std::string& sentence);
  // Answers a sentence said while teaching by how much it was addressed to the assistant.
  void reply(double score, const std::string& sentence);
  // The recorder's narration and speech hooks.
  void narration(const std::string& text) { recorder_->narration(text); }
  void userSpeaking() { recorder_->userSpeaking(); }

  // The tools' answers. raise_hand: raised once per 45 seconds while teaching with a
  // question and no hand up, otherwise held. end_teaching: keep is "no" (any case) to
  // discard.
  std::string raiseHandAnswer(const std::string& question);
  std::string endAnswer(const std::string& keep);

  const std::optional<std::string>& raisedQuestion() const { return raisedQuestion_; }
  // The recording whose learning is under way, if any.
  const std::optional<std::string>& learningSession() const { return learningSession_; }
  // The skill learned last, which revise_skill changes.
  std::optional<std::string> lastSkillId;

 private:
  void leave();
  void learned(const TeachSummary& summary, const hands::HandsResult& result);
  MonotonicTime now() const { return loop_.clock().monotonicNow(); }

  ports::LivePort& live_;
  MainLoop& loop_;
  LiveRealtime& realtime_;
  LiveHands& hands_;
  std::unique_ptr<LiveTeaching> recorder_;
  std::string skillsRoot_;
  Trace trace_;
  LiveTeachingHost host_;
  std::optional<std::string> raisedQuestion_;
  std::optional<MonotonicTime> lastRaise_;  // none: the distant past
  std::optional<std::string> learningSession_;
  std::optional<TeachSummary> failedSession_;
  // Held weakly by every closure handed out, so none outlives the flow.
  std::shared_ptr<LiveTeachingFlow*> self_ = std::make_shared<LiveTeachingFlow*>(this);
};

}  // namespace orvanel::app
