// Teaching by demonstration in the conversation: starting and ending a demonstration,
// learning a skill from its recording, the raised hand, and answering what the user says
// while they demonstrate.
#include "app/live/teaching/live_teaching_flow.h"

#include <charconv>

#include "app/live/tools/tool_text.h"
#include "app/teach/teach_archive_guard.h"
#include "app/teach/teach_learning.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace orvanel::app {
namespace {

constexpr std::size_t kTracedSentenceCharacters = 60;
constexpr double kRaiseHandSpacingSeconds = 45;

// Two decimals with a point, whatever the process locale.
std::string scoreText(double score) {
  char buffer[64];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

}  // namespace

LiveTeachingFlow::LiveTeachingFlow(ports::LivePort& live, MainLoop& loop, LiveRealtime& realtime,
                                   LiveHands& hands, std::unique_ptr<LiveTeaching> recorder,
                                   std::string skillsRoot, Trace trace, LiveTeachingHost host)
    : live_(live),
      loop_(loop),
      realtime_(realtime),
      hands_(hands),
      recorder_(std::move(recorder)),
      skillsRoot_(std::move(skillsRoot)),
      trace_(std::move(trace)),
      host_(std::move(host)) {}

LiveTeachingFlow::~LiveTeachingFlow() {
  recorder_->onAction = nullptr;
  recorder_->onMilestone = nullptr;
}

void LiveTeachingFlow::start() {
  if (recording()) return;
  // The teaching feed takes the place of the screen note.
  host_.dropScreenNote();
  if (std::optional<std::string> failure = recorder_->start()) {
    if (live_.onTeachFailed) live_.onTeachFailed(*failure);
    return;
  }
  if (live_.paused()) live_.resume();
  std::weak_ptr<LiveTeachingFlow*> weak = self_;
  recorder_->onAction = [weak](const std::string& line) {
    if (auto self = weak.lock()) (*self)->recorder_->feedAction(line);
  };
  recorder_->onMilestone = [weak](const std::string& line) {
    if (auto self = weak.lock()) (*self)->recorder_->feedMilestone(line);
  };
  realtime_.setTeaching(true);
  recorder_->startFeed();
  if (live_.onTeachStarted) live_.onTeachStarted();
}

void LiveTeachingFlow::leave() {
  recorder_->onAction = nullptr;
  recorder_->onMilestone = nullptr;
  recorder_->stopFeed();
  realtime_.setTeaching(false);
  lowerHand();
}

void LiveTeachingFlow::lowerHand() {
  if (!raisedQuestion_) return;
  raisedQuestion_.reset();
  if (live_.onLowerHand) live_.onLowerHand();
}

void LiveTeachingFlow::stop() {
  std::optional<TeachSummary> summary = recorder_->stop();
  if (!summary) return;
  leave();
  if (summary->substantive < 1) {
    trace_("teach discarded: " + std::to_string(summary->actions) + " actions, none substantive");
    if (live_.onTeachFailed) live_.onTeachFailed(kTeachNothingDone);
    host_.notice(kTeachNothingDoneNotice);
    return;
  }
  if (live_.onTeachLearning)
    live_.onTeachLearning(teachLearningText(summary->actions, summary->seconds));
  host_.notice(teachStudyingNotice(summary->actions, summary->seconds));
  learningSession_ = summary->directory;
  std::weak_ptr<LiveTeachingFlow*> weak = self_;
  loop_.runAfter(seconds(teachReassuranceDelay(summary->actions, summary->seconds)),
                 [weak, folder = summary->directory] {
                   auto self = weak.lock();
                   if (self && (*self)->learningSession_ == folder)
                     (*self)->host_.notice(kTeachReassurance);
                 });
  recorder_->extractFrames(*summary, [weak, recording = *summary] {
    if (auto self = weak.lock()) (*self)->learn(recording);
  });
}

void LiveTeachingFlow::cancel() {
  // Thrown away: its last screenshots are not worth waiting for.
  if (recorder_->isRecording()) recorder_->abandon();
  std::optional<TeachSummary> summary = recorder_->stop();
  if (!summary) return;
  leave();
  const std::string& folder = summary->directory;
  trace_("teach cancelled: " + folder.substr(folder.find_last_of('/') + 1));
  if (live_.onTeachCancelled) live_.onTeachCancelled();
}

void LiveTeachingFlow::retry() {
  if (!failedSession_) return;
  const TeachSummary summary = std::move(*failedSession_);
  failedSession_.reset();
  if (live_.onTeachLearning) live_.onTeachLearning("Trying again with the same recording\u2026");
  learn(summary);
}

void LiveTeachingFlow::learn(const TeachSummary& summary) {
  learningSession_ = summary.directory;
  std::weak_ptr<LiveTeachingFlow*> weak = self_;
  hands_.learn(summary.directory, [weak, summary](const hands::HandsResult& result) {
    if (auto self = weak.lock()) (*self)->learned(summary, result);
  });
}

void LiveTeachingFlow::learned(const TeachSummary& summary, const hands::HandsResult& result) {
  learningSession_.reset();
  trace_("learn \u2192 " + result.status + ": " + result.message + " (" +
         std::to_string(result.ms) + " ms)");
  if (result.status != "done") {
    failedSession_ = summary;
    if (live_.onTeachFailed) live_.onTeachFailed(result.message);
    host_.notice("Learning the demonstration failed: " + result.message +
                 ". Tell the user briefly.");
    return;
  }
  // The service gives the learned skill in the reply's message.
  const TeachLearnedSkill skill = teachLearnedSkill(result.message);
  if (skill.folder) {
    // The folder is named by another program: only one of the user's skill folders takes
    // the videos.
    if (std::optional<std::string> folder = teachArchiveFolder(*skill.folder, skillsRoot_)) {
      recorder_->archive(summary, *folder);
    } else {
      trace_(teachArchiveSkippedTrace(*skill.folder));
    }
  }
  if (live_.onTeachLearned) live_.onTeachLearned(skill.name, teachRunHint(skill));
  lastSkillId = skill.id;
  host_.refreshSkills();
  LiveChecklist checklist;
  checklist.name = skill.name;
  for (const TeachSkillInput& input : skill.inputs) checklist.inputs.push_back(input.name);
  checklist.steps = skill.steps;
  checklist.questions = skill.questions;
  checklist.inferred = skill.inferred;
  host_.checklist(checklist);
  if (!skill.questions.empty()) raiseHand(skill.questions.front());
  host_.notice(teachLearnedNotice(skill));
}

void LiveTeachingFlow::raiseHand(const std::string& question) {
  raisedQuestion_ = question;
  lastRaise_ = now();
  if (live_.onRaiseHand) live_.onRaiseHand(question);
}

void LiveTeachingFlow::heard(const std::string& sentence) {
  recorder_->narration(sentence);
  std::weak_ptr<LiveTeachingFlow*> weak = self_;
  hands_.addressing(sentence, raisedQuestion_, [weak, sentence](double score) {
    if (auto self = weak.lock()) (*self)->reply(score, sentence);
  });
}

void LiveTeachingFlow::reply(double score, const std::string& sentence) {
  if (!recording() || live_.paused()) return;
  trace_("teaching: addressed " + scoreText(score) + " \u00b7 " +
         firstCharacters(sentence, kTracedSentenceCharacters));
  switch (teachReplyFor(score, raisedQuestion_.has_value(), host_.responding())) {
    case TeachReply::kNone:
      return;
    case TeachReply::kSpoken:
      host_.setResponding(true);
      realtime_.createResponse();
      return;
    case TeachReply::kSilentNote:
      host_.setResponding(true);
      realtime_.silentThink();
      return;
  }
}

std::string LiveTeachingFlow::raiseHandAnswer(const std::string& question) {
  const bool spaced = !lastRaise_ || now() - *lastRaise_ > seconds(kRaiseHandSpacingSeconds);
  if (!recording() || question.empty() || raisedQuestion_ || !spaced) return kHeldAnswer;
  raiseHand(question);
  recorder_->narration("[assistant wants to ask] " + question);
  return kRaisedAnswer;
}

std::string LiveTeachingFlow::endAnswer(const std::string& keep) {
  if (!recording()) return toolAnswer("not_teaching", "Teaching isn't on.");
  if (lowercased(validUtf8(keep)) == "no") {
    live_.cancelTeaching();
    return toolAnswer("ended", "Teaching ended; the demonstration was discarded.");
  }
  live_.stopTeaching();
  return toolAnswer("ended", "Teaching ended; the skill is being written up now.");
}

}  // namespace orvanel::app
