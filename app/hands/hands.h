// Hands: the app's client and supervisor of the outside action service. It starts the
// service (and, in a release build, first the launcher's private engine service),
// exchanges JSON Lines with it, applies per-request time-outs, hands progress, questions,
// cursor points and results to its callers, pings the service under a watchdog, ends it
// when it stops answering and restarts it with back-off.
//
// Everything runs on the loop thread: every member must be called there, and every
// callback and completion is called there. Scheduled work and stream handlers hold the
// client weakly, so dropping the last owner ends all of it (children keep running).
// The process must ignore SIGPIPE.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/hands/hands_result.h"
#include "app/hands/history_values.h"
#include "app/hands/line_framer.h"
#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/loop/main_loop.h"
#include "app/core/paths/config.h"
#include "app/core/process/process_launcher.h"
#include "base/json.h"
#include "base/unique_fd.h"

namespace orvanel::app {

struct HandsSetup {
  const Config* config = nullptr;          // must outlive the client
  MainLoop* loop = nullptr;                // must outlive the client
  ProcessLauncher* launcher = nullptr;     // must outlive the client
  Trace trace;                             // the app log
  // The service's standard error, appended to; empty (no private folder): the null device.
  std::string serviceLogPath;
  std::optional<std::string> appExecutable;      // CORVANTIS_APP_EXECUTABLE, when known
};

class Hands : public std::enable_shared_from_this<Hands> {
 public:
  using Result = HandsResult;
  using Completion = std::function<void(const Result&)>;
  using QuestionHandler = std::function<void(const std::string& text)>;
  struct Point {
    double x = 0;
    double y = 0;
  };

  // The failures the client makes up itself (besides Config::handsSetupMessage()).
  static constexpr char kUnreachable[] = "Couldn't reach the action service.";
  static constexpr char kTimedOut[] = "That took too long, so I stopped waiting.";
  static constexpr char kRestarted[] = "The action service restarted; it may not have finished.";
  // Unwritten request bytes held for a service that reads slowly; a line that does not fit
  // fails at once with kUnreachable.
  static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

  // An idle client; starts nothing.
  static std::shared_ptr<Hands> create(HandsSetup setup);
  ~Hands();
  Hands(const Hands&) = delete;
  Hands& operator=(const Hands&) = delete;

  // Progress text of every request that awaits its result.
  std::function<void(const std::string&)> onProgress = [](const std::string&) {};
  // The agent cursor's point, or none to hide it.
  std::function<void(std::optional<Point>)> onCursor = [](std::optional<Point>) {};

  // Clears the stopped flag and, when no service process is held, starts one.
  void start();
  // Sends SIGTERM to the service and the launcher service; no restart follows until the
  // next start() (which every request makes).
  void stop();
  bool ready() const { return ready_; }
  // Where the service's errors go; empty when they go nowhere.
  const std::string& serviceLogPath() const { return setup_.serviceLogPath; }
  // Requests sent whose completion has not been called yet.
  std::size_t pendingRequests() const { return pending_.size(); }
  // The current action-service process and the launcher service, when held.
  std::shared_ptr<ChildProcess> serviceProcess() const { return process_; }
  std::shared_ptr<ChildProcess> helperProcess() const { return helperProcess_; }
  std::optional<pid_t> servicePid() const;

  // Sends one request (its "id" is set here) and returns the id. The completion is called
  // exactly once: at once inside the call when no service can be had or the line cannot be
  // queued, else with the service's result, the time-out failure or the restart failure.
  std::string send(Json request, double timeoutSeconds, Completion completion);

  void run(const std::string& request, std::optional<double> timeoutSeconds, Completion completion);
  std::string startTask(const std::string& brief, QuestionHandler onQuestion, Completion completion);
  std::string startSkill(const std::string& skill, const std::map<std::string, std::string>& inputs,
                         QuestionHandler onQuestion, Completion completion);
  void learn(const std::string& recordingFolder, Completion completion);
  void revise(const std::string& skill, const std::string& changes, Completion completion);
  // The message as a JSON array of objects, else the empty array.
  void skills(std::function<void(Json)> completion);
  void doctor(std::function<void(Json)> completion);
  // The message as a JSON object, else the empty object.
  void match(const std::string& request, std::function<void(Json)> completion);
  // The message read whole as a number in the C locale, else 0.
  void addressing(const std::string& utterance, const std::optional<std::string>& question,
                  std::function<void(double)> completion);
  // With status "done" the decoded summary; otherwise none, and the message is logged.
  void summarize(const HistoryBlock& block, std::function<void(std::optional<HistorySummary>)> completion);
  std::string askHistory(const std::string& question, Completion completion);
  // Write their line only: they start nothing, register nothing and report nothing.
  void cancel(const std::string& id);
  void answer(const std::string& id, const std::string& text);

 private:
  explicit Hands(HandsSetup setup);

  bool write(const Json& object);
  void flushQueue();
  void dropQueue();
  bool startHelper();
  bool readOutput();
  void drainOutput();
  void handleLine(std::string_view line);
  void handleResult(const std::string& id, const Json& line);
  void serviceEnded(const std::shared_ptr<ChildProcess>& child, ChildExit exit);
  void closeStreams();
  void scheduleRestart();
  void startWatchdog();
  void watchdogTick();
  void timeoutCheck(const std::string& id, const Json& request);
  std::optional<Completion> takeCompletion(const std::string& id);

  HandsSetup setup_;
  const Config& config_;
  MainLoop& loop_;

  std::shared_ptr<ChildProcess> helperProcess_;
  std::shared_ptr<ChildProcess> process_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  TaskId readWatch_ = 0;
  TaskId writeWatch_ = 0;
  std::string queue_;
  std::size_t queueOffset_ = 0;
  LineFramer framer_;
  std::string readBuffer_;
  std::map<std::string, Completion> pending_;
  std::map<std::string, QuestionHandler> questions_;
  double backoff_ = 1.0;
  bool stopped_ = false;
  bool ready_ = false;
  TaskId watchdog_ = 0;
  MonotonicTime lastPong_;
};

}  // namespace orvanel::app
