#include "app/selftest/self_test.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/selftest/utterance_blocks.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"

namespace orvanel::app::selftest {
namespace {

constexpr double kFeedPeriod = 0.1;
constexpr double kAnswerPeriod = 1.0;
constexpr double kStepTick = 0.1;
constexpr double kConnectSeconds = 20;
// How long the video chain records before it stops.
constexpr double kVideoSeconds = 8;
// The option the harness picks when skills are offered.
constexpr char kPickedOption[] = "mousepad";

}  // namespace

std::shared_ptr<SelfTest> SelfTest::create(SelfTestSetup setup) {
  return std::shared_ptr<SelfTest>(new SelfTest(std::move(setup)));
}

SelfTest::SelfTest(SelfTestSetup setup)
    : setup_(std::move(setup)), loop_(*setup_.loop), started_(loop_.clock().monotonicNow()) {}

SelfTest::~SelfTest() { stopTimers(); }

double SelfTest::secondsSince(MonotonicTime start) const {
  return std::chrono::duration<double>(loop_.clock().monotonicNow() - start).count();
}

std::optional<std::string> speechFolderProblem(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    return "the recorded speech folder " + directory + " cannot be used: " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return "the recorded speech folder " + directory + " is not a folder";
  return std::nullopt;
}

void SelfTest::run() {
  trace("selftest start");
  if (setup_.only == std::optional<std::string>("video")) {
    std::optional<std::string> error =
        setup_.video ? setup_.video->start() : std::optional<std::string>("no screen recorder");
    if (error) {
      finish(std::move(error));
      return;
    }
    after(kVideoSeconds, [this] { runVideoChain(*this, *setup_.video); });
    return;
  }
  // The folder the command line named is what is wrong when it is not there, whatever else is.
  if (std::optional<std::string> problem = speechFolderProblem(setup_.directory)) {
    finish(std::move(problem));
    return;
  }
  if (!setup_.apiKey) {
    finish(std::string(kMissingKey));
    return;
  }
  startVoice();
}

void SelfTest::startVoice() {
  Result<std::unique_ptr<SelfTestSession>> made = setup_.makeSession(*setup_.apiKey, speaker_);
  if (!made.ok()) {
    finish(made.error());
    return;
  }
  session_ = std::move(made).value();
  connectSession();
  session_->start();
  session_->resume();
  std::weak_ptr<SelfTest> weak = weak_from_this();
  timers_.push_back(loop_.runEvery(seconds(kAnswerPeriod), [weak] {
    if (auto self = weak.lock()) self->answerTaskQuestion();
  }));
  timers_.push_back(loop_.runEvery(seconds(kFeedPeriod), [weak] {
    if (auto self = weak.lock()) self->feedMicrophone();
  }));
  step(
      "connects", kConnectSeconds, [this] { return state() == "live"; }, [this] { runChain(); });
}

void SelfTest::connectSession() {
  std::weak_ptr<SelfTest> weak = weak_from_this();
  SelfTestEvents events;
  events.onState = [weak](const std::string& state) {
    auto self = weak.lock();
    if (!self) return;
    self->states_.push_back(state);
    self->trace("selftest state " + state);
  };
  events.onHeard = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->heard_.push_back(text);
  };
  events.onSay = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->said_ = text;
  };
  events.onResult = [weak](const std::string& status, const std::string& message) {
    if (auto self = weak.lock()) self->results_.push_back(ActionResult{status, message});
  };
  events.onTeachLearned = [weak](const std::string& name) {
    if (auto self = weak.lock()) self->learnedName_ = name;
  };
  events.onTeachFailed = [weak](const std::string& message) {
    if (auto self = weak.lock()) self->learnFailed_ = message;
  };
  events.onSkillOptions = [weak](const std::vector<std::string>& names,
                                 std::function<void(std::size_t)> pick) {
    if (auto self = weak.lock()) self->skillOptions(names, pick);
  };
  session_->connect(std::move(events));
}

void SelfTest::skillOptions(const std::vector<std::string>& names,
                            const std::function<void(std::size_t)>& pick) {
  optionsShown_ = names;
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  trace("selftest options shown: " + list);
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (lowercased(names[index]).find(kPickedOption) != std::string::npos) {
      if (pick) pick(index);
      return;
    }
  }
}

void SelfTest::runChain() {
  if (setup_.only == std::optional<std::string>("teach")) {
    if (setup_.teachingChain) {
      setup_.teachingChain(*this);
    } else {
      finish(std::string("no teaching chain in this build"));
    }
    return;
  }
  runConversationChain(*this);
}

void SelfTest::feedMicrophone() {
  if (finished_ || !session_) return;
  if (queue_.empty()) {
    session_->micAudio(std::string(kMicBlockBytes, '\0'));
    return;
  }
  const std::string block = std::move(queue_.front());
  queue_.pop_front();
  session_->micAudio(block);
}

void SelfTest::answerTaskQuestion() {
  if (finished_ || !session_) return;
  const std::optional<std::string> question = session_->taskQuestion();
  if (!question || question == answered_) return;
  answered_ = question;
  trace("selftest answering task question: " + *question);
  session_->type(kTaskAnswer);
}

void SelfTest::step(const std::string& name, double timeout, Condition until, Block then) {
  if (finished_) return;
  const MonotonicTime start = loop_.clock().monotonicNow();
  const MonotonicTime deadline = start + seconds(timeout);
  std::weak_ptr<SelfTest> weak = weak_from_this();
  stepTimer_ = loop_.runEvery(
      seconds(kStepTick),
      [weak, name, timeout, start, deadline, until = std::move(until), then = std::move(then)] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (until()) {
          self->loop_.cancel(std::exchange(self->stepTimer_, 0));
          self->record(name, true, self->secondsSince(start));
          if (then) then();
          return;
        }
        if (self->loop_.clock().monotonicNow() > deadline) {
          self->loop_.cancel(std::exchange(self->stepTimer_, 0));
          self->record(name, false, timeout);
          self->finish(std::nullopt);
        }
      });
}

void SelfTest::record(const std::string& name, bool passed, double seconds) {
  const CheckRecord check{name, passed, seconds};
  const std::string line = checkLine(check);
  setup_.print(line);
  trace("selftest " + line);
  report_.push_back(check);
}

void SelfTest::after(double delay, Block block) {
  std::weak_ptr<SelfTest> weak = weak_from_this();
  loop_.runAfter(seconds(delay), [weak, block = std::move(block)] {
    auto self = weak.lock();
    if (self && !self->finished_) block();
  });
}

bool SelfTest::speak(const std::string& name) {
  Result<std::vector<std::string>> blocks = readUtterance(setup_.directory, name);
  if (!blocks.ok()) {
    finish(blocks.error());
    return false;
  }
  for (std::string& block : blocks.value()) queue_.push_back(std::move(block));
  return true;
}

void SelfTest::killHandsOnce() {
  if (killedHands_ || !session_) return;
  killedHands_ = true;
  const bool signalled = session_->killActionService();
  trace(signalled ? "selftest killed the action service"
                  : "selftest found no action service to kill");
}

void SelfTest::stopTimers() {
  for (TaskId timer : timers_) loop_.cancel(timer);
  timers_.clear();
  if (stepTimer_ != 0) loop_.cancel(std::exchange(stepTimer_, 0));
}

void SelfTest::finish(std::optional<std::string> fatal) {
  if (finished_) return;
  finished_ = true;
  stopTimers();
  if (fatal) setup_.print("FATAL " + *fatal);
  RunOutcome outcome;
  outcome.fatal = std::move(fatal);
  outcome.scenarios = report_;
  outcome.heard = heard_;
  outcome.states = states_;
  outcome.results = results_;
  outcome.seconds = secondsSince(started_);
  const bool passed = runPassed(outcome);
  if (Result<std::string> text = writeJson(reportDocument(outcome), JsonStyle::kPretty);
      text.ok()) {
    (void)writeReportFile(setup_.reportPath, text.value() + "\n");
  }
  setup_.print(passed ? "ALL PASSED" : "FAILED");
  if (session_) session_->stopActionService();
  setup_.exit(passed ? 0 : 1);
}

}  // namespace orvanel::app::selftest
