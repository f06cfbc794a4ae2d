// Teaching by demonstration in the conversation: starting and ending a demonstration,
// learning a skill from its recording, the raised hand, and answering what the user says
// while they demonstrate.
#include <charconv>

#include "app/live/live.h"
#include "app/live/tools/tool_text.h"
#include "app/teach/teach_archive_guard.h"
#include "app/teach/teach_learning.h"

namespace orvanel::app {
namespace {

constexpr std::size_t kTracedSentenceCharacters = 60;

// Two decimals with a point, whatever the process locale.
std::string scoreText(double score) {
  char buffer[64];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

}  // namespace

void Live::startTeaching() {
  if (teaching()) return;
  // The teaching feed takes the place of the screen note.
  ++speechSnapshotGeneration_;
  latestSpeechSnapshot_.reset();
  realtime_->deleteItem("ctx_now");
  if (std::optional<std::string> failure = recorder_->start()) {
    if (onTeachFailed) onTeachFailed(*failure);
    return;
  }
  if (paused_) resume();
  std::weak_ptr<Live> weak = weak_from_this();
  recorder_->onAction = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->recorder_->feedAction(line);
  };
  recorder_->onMilestone = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->recorder_->feedMilestone(line);
  };
  realtime_->setTeaching(true);
  recorder_->startFeed();
  if (onTeachStarted) onTeachStarted();
}

void Live::toggleTeaching() {
  if (teaching()) {
    stopTeaching();
  } else {
    startTeaching();
  }
}

void Live::leaveTeaching() {
  recorder_->onAction = nullptr;
  recorder_->onMilestone = nullptr;
  recorder_->stopFeed();
  realtime_->setTeaching(false);
  if (raisedQuestion_) {
    raisedQuestion_.reset();
    if (onLowerHand) onLowerHand();
  }
}

void Live::stopTeaching() {
  std::optional<TeachSummary> summary = recorder_->stop();
  if (!summary) return;
  leaveTeaching();
  if (summary->substantive < 1) {
    trace("teach discarded: " + std::to_string(summary->actions) + " actions, none substantive");
    if (onTeachFailed) onTeachFailed(kTeachNothingDone);
    appendNotice(Notice{"system", kTeachNothingDoneNotice, std::nullopt});
    return;
  }
  if (onTeachLearning) onTeachLearning(teachLearningText(summary->actions, summary->seconds));
  appendNotice(
      Notice{"system", teachStudyingNotice(summary->actions, summary->seconds), std::nullopt});
  learningSession_ = summary->directory;
  std::weak_ptr<Live> weak = weak_from_this();
  loop_.runAfter(seconds(teachReassuranceDelay(summary->actions, summary->seconds)),
                 [weak, folder = summary->directory] {
                   auto self = weak.lock();
                   if (self && self->learningSession_ == folder)
                     self->appendNotice(Notice{"system", kTeachReassurance, std::nullopt});
                 });
  recorder_->extractFrames(*summary, [weak, recording = *summary] {
    if (auto self = weak.lock()) self->learn(recording);
  });
}

void Live::cancelTeaching() {
  std::optional<TeachSummary> summary = recorder_->stop();
  if (!summary) return;
  leaveTeaching();
  const std::string& folder = summary->directory;
  trace("teach cancelled: " + folder.substr(folder.find_last_of('/') + 1));
  if (onTeachCancelled) onTeachCancelled();
}

void Live::retryLearning() {
  if (!failedSession_) return;
  const TeachSummary summary = std::move(*failedSession_);
  failedSession_.reset();
  if (onTeachLearning) onTeachLearning("Trying again with the same recording\u2026");
  learn(summary);
}

void Live::learn(const TeachSummary& summary) {
  learningSession_ = summary.directory;
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->learn(summary.directory, [weak, summary](const HandsResult& result) {
    if (auto self = weak.lock()) self->learned(summary, result);
  });
}

void Live::learned(const TeachSummary& summary, const HandsResult& result) {
  learningSession_.reset();
  trace("learn \u2192 " + result.status + ": " + result.message + " (" + std::to_string(result.ms) +
        " ms)");
  if (result.status != "done") {
    failedSession_ = summary;
    if (onTeachFailed) onTeachFailed(result.message);
    appendNotice(
        Notice{"system",
               "Learning the demonstration failed: " + result.message + ". Tell the user briefly.",
               std::nullopt});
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
      trace(teachArchiveSkippedTrace(*skill.folder));
    }
  }
  if (onTeachLearned) onTeachLearned(skill.name, teachRunHint(skill));
  lastSkillId = skill.id;
  refreshSkills();
  LiveChecklist checklist;
  checklist.name = skill.name;
  for (const TeachSkillInput& input : skill.inputs) checklist.inputs.push_back(input.name);
  checklist.steps = skill.steps;
  checklist.questions = skill.questions;
  checklist.inferred = skill.inferred;
  if (onChecklist) onChecklist(checklist);
  if (!skill.questions.empty()) raiseHand(skill.questions.front());
  appendNotice(Notice{"system", teachLearnedNotice(skill), std::nullopt});
}

void Live::raiseHand(const std::string& question) {
  raisedQuestion_ = question;
  lastRaise_ = now();
  if (onRaiseHand) onRaiseHand(question);
}

void Live::heardWhileTeaching(const std::string& sentence) {
  recorder_->narration(sentence);
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->addressing(sentence, raisedQuestion_, [weak, sentence](double score) {
    if (auto self = weak.lock()) self->replyWhileTeaching(score, sentence);
  });
}

void Live::replyWhileTeaching(double score, const std::string& sentence) {
  if (!teaching() || paused_) return;
  trace("teaching: addressed " + scoreText(score) + " \u00b7 " +
        firstCharacters(sentence, kTracedSentenceCharacters));
  switch (teachReplyFor(score, raisedQuestion_.has_value(), responding_)) {
    case TeachReply::kNone:
      return;
    case TeachReply::kSpoken:
      responding_ = true;
      realtime_->createResponse();
      return;
    case TeachReply::kSilentNote:
      responding_ = true;
      realtime_->silentThink();
      return;
  }
}

}  // namespace orvanel::app
