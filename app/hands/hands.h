// Hands: the app's client of the outside action service, a thin facade over two parts:
// the ServiceSupervisor starts the service (and, in a release build, first the launcher's
// private engine service), restarts it with back-off and pings it under a watchdog; the
// HandsChannel exchanges JSON Lines with it, applies per-request time-outs and hands
// progress, questions, cursor points and results to their callers. The facade adds the
// typed requests and decodes their replies.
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

#include "app/hands/hands_channel.h"
#include "app/hands/hands_result.h"
#include "app/hands/history_values.h"
#include "app/hands/service_supervisor.h"
#include "base/json.h"

namespace orvanel::app::hands {

// What the client needs: config, loop and launcher (all must outlive it), the app log, the
// service's error file (empty: the null device) and CORVANTIS_APP_EXECUTABLE when known.
using HandsSetup = ServiceSupervisor::Setup;

class Hands : public std::enable_shared_from_this<Hands> {
 public:
  using Result = HandsResult;
  using Completion = std::function<void(const Result&)>;
  using QuestionHandler = std::function<void(const std::string& text)>;
  using Point = HandsPoint;

  // The failures the client makes up itself (besides Config::handsSetupMessage()).
  static constexpr const char* kUnreachable = HandsChannel::kUnreachable;
  static constexpr const char* kTimedOut = HandsChannel::kTimedOut;
  static constexpr char kRestarted[] = "The action service restarted; it may not have finished.";
  // Unwritten request bytes held for a service that reads slowly; a line that does not fit
  // fails at once with kUnreachable.
  static constexpr std::size_t kMaxQueuedBytes = HandsChannel::kMaxQueuedBytes;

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
  bool ready() const { return supervisor_->ready(); }
  // Where the service's errors go; empty when they go nowhere.
  const std::string& serviceLogPath() const { return supervisor_->serviceLogPath(); }
  // Requests sent whose completion has not been called yet.
  std::size_t pendingRequests() const { return channel_->pendingRequests(); }
  // The current action-service process and the launcher service, when held.
  std::shared_ptr<ChildProcess> serviceProcess() const { return supervisor_->serviceProcess(); }
  std::shared_ptr<ChildProcess> helperProcess() const { return supervisor_->helperProcess(); }
  std::optional<pid_t> servicePid() const { return supervisor_->servicePid(); }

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
  Hands(const Config& config, Trace trace);
  // Wires the parts once the client has an owner to hold weakly.
  void build(HandsSetup setup);

  const Config& config_;
  Trace trace_;
  std::unique_ptr<ServiceSupervisor> supervisor_;
  std::unique_ptr<HandsChannel> channel_;
};

}  // namespace orvanel::app::hands
