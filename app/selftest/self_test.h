// SelfTest: the app's scripted end-to-end test. It drives its own voice session with
// recorded utterances and typed requests, waits for observable outcomes under time limits,
// prints one PASS or FAIL line per check, writes the JSON report and ends the run with
// status 0 only when every check passed.
//
// Loop thread only. Made with SelfTest::create and owned through a std::shared_ptr; every
// timer and session callback holds it weakly and does nothing once it is gone. Times are
// measured on the loop's monotonic clock.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/selftest/selftest_report.h"
#include "app/selftest/selftest_session.h"
#include "app/selftest/selftest_video.h"

namespace orvanel::app::selftest {

inline constexpr char kTaskAnswer[] = "Sure, go ahead. I'll leave the computer alone.";
inline constexpr char kMissingKey[] = "OPENAI_API_KEY missing";

// Why the folder of recorded utterances cannot be used ("the recorded speech folder X
// cannot be used: No such file or directory", "... is not a folder"), or nothing.
std::optional<std::string> speechFolderProblem(const std::string& directory);

// The fixtures outside the session that the conversation chain touches.
struct SelfTestWorld {
  // Asks the desktop to quit Calculator; started without waiting, errors ignored.
  std::function<void()> quitCalculator = [] {};
  // One plain GET of the local test page's start address; the answer is ignored.
  std::function<void()> fetchStartPage = [] {};
  std::string startAddress;
};

struct SelfTestSetup {
  MainLoop* loop = nullptr;  // must outlive the harness
  std::string directory;     // the folder of recorded utterances
  std::optional<std::string> only;
  Trace trace = [](std::string_view) {};
  // Prints one line on standard output.
  std::function<void(const std::string& line)> print = [](const std::string&) {};
  std::string reportPath;  // the report's file; the program puts it in its private folder
  std::optional<std::string> apiKey;  // the realtime key, if configured
  // Makes the voice session around the harness's speaker, which outlives it.
  std::function<Result<std::unique_ptr<SelfTestSession>>(const std::string& key,
                                                         SpeakerCounts& speaker)>
      makeSession;
  // The screen recorder of the video chain; none: the chain cannot record.
  SelfTestVideo* video = nullptr;
  // The teaching chain's checks, run after "connects"; they end in finish().
  std::function<void(class SelfTest&)> teachingChain;
  SelfTestWorld world;
  // Called once with the run's exit status after the report was written.
  std::function<void(int status)> exit = [](int) {};
};

class SelfTest final : public std::enable_shared_from_this<SelfTest> {
 public:
  using Condition = std::function<bool()>;
  using Block = std::function<void()>;

  static std::shared_ptr<SelfTest> create(SelfTestSetup setup);
  ~SelfTest();
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // Starts the run; it always ends in finish().
  void run();
  // A named check polling `until` every 0.1 s: passes at the first tick it holds (recorded
  // with the seconds since it began) and runs `then`; fails once `timeout` seconds have
  // passed, which ends the run.
  void step(const std::string& name, double timeout, Condition until, Block then);
  // Records one check and prints its line; a failed record does not end the run.
  void record(const std::string& name, bool passed, double seconds);
  // Runs `block` on the loop after `delay` seconds.
  void after(double delay, Block block);
  // Queues a recorded utterance for the microphone; a missing or unusable recording ends
  // the run with "missing <name>.wav" and returns false.
  bool speak(const std::string& name);
  // Writes the report and ends the run; only the first call counts.
  void finish(std::optional<std::string> fatal);

  // What the checks look at.
  SelfTestSession* session() { return session_.get(); }
  const SpeakerCounts& speaker() const { return speaker_; }
  const std::vector<std::string>& heard() const { return heard_; }
  const std::string& said() const { return said_; }
  void clearSaid() { said_.clear(); }
  const std::vector<ActionResult>& results() const { return results_; }
  const std::vector<std::string>& states() const { return states_; }
  std::string state() const { return session_ ? session_->state() : std::string(); }
  bool finished() const { return finished_; }
  bool killedHands() const { return killedHands_; }
  // Kills the session's action service the first time it is asked; later calls do nothing.
  void killHandsOnce();
  const std::optional<std::string>& learnedName() const { return learnedName_; }
  const std::optional<std::string>& learnFailed() const { return learnFailed_; }
  void clearLearning() {
    learnedName_.reset();
    learnFailed_.reset();
  }
  const std::vector<std::string>& optionsShown() const { return optionsShown_; }
  const SelfTestWorld& world() const { return setup_.world; }
  MainLoop& loop() { return loop_; }
  void trace(const std::string& line) const { setup_.trace(line); }

 private:
  explicit SelfTest(SelfTestSetup setup);
  double secondsSince(MonotonicTime start) const;
  void startVoice();
  void connectSession();
  void feedMicrophone();
  void answerTaskQuestion();
  void skillOptions(const std::vector<std::string>& names,
                    const std::function<void(std::size_t)>& pick);
  void runChain();
  void stopTimers();

  SelfTestSetup setup_;
  MainLoop& loop_;
  MonotonicTime started_;
  SpeakerCounts speaker_;
  std::unique_ptr<SelfTestSession> session_;
  std::deque<std::string> queue_;
  std::vector<std::string> heard_;
  std::string said_;
  std::vector<ActionResult> results_;
  std::vector<std::string> states_;
  std::vector<CheckRecord> report_;
  bool killedHands_ = false;
  std::optional<std::string> answered_;
  std::optional<std::string> learnedName_;
  std::vector<std::string> optionsShown_;
  std::optional<std::string> learnFailed_;
  std::vector<TaskId> timers_;
  TaskId stepTimer_ = 0;
  bool finished_ = false;
};

// The conversation chain's checks after "connects"; they end in finish().
void runConversationChain(SelfTest& test);

}  // namespace orvanel::app::selftest
