// The request side and the process side of the action-service client. Writes never block:
// request lines are queued and drained by a writable-descriptor watch. Reads are bounded:
// at most 64 KiB per wake-up, lines of at most 16 MiB.
#include "app/hands/hands.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/hands/request_id.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/system_error.h"

namespace orvanel::app {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr Duration kWatchdogPeriod = std::chrono::seconds(30);
constexpr Duration kSilenceLimit = std::chrono::seconds(40);
constexpr double kPingTimeout = 10;
constexpr Duration kKillDelay = std::chrono::seconds(3);
constexpr double kMaxBackoff = 30;

// The whole text as a number in the C locale; a leading blank or any other character
// makes it unreadable.
double readNumber(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return 0;
  return value;
}

Json documentOf(const std::string& message, bool wantArray) {
  Result<Json> parsed = parseJsonDocument(message);
  if (wantArray) {
    if (!parsed.ok() || !parsed.value().is_array()) return Json::array();
    for (const Json& element : parsed.value()) {
      if (!element.is_object()) return Json::array();
    }
    return std::move(parsed).value();
  }
  if (!parsed.ok() || !parsed.value().is_object()) return Json::object();
  return std::move(parsed).value();
}

}  // namespace

std::shared_ptr<Hands> Hands::create(HandsSetup setup) { return std::shared_ptr<Hands>(new Hands(std::move(setup))); }

Hands::Hands(HandsSetup setup)
    : setup_(std::move(setup)),
      config_(*setup_.config),
      loop_(*setup_.loop),
      lastPong_(loop_.clock().monotonicNow()) {
  if (!setup_.trace) setup_.trace = [](std::string_view) {};
}

Hands::~Hands() {
  if (watchdog_ != 0) loop_.cancel(watchdog_);
  if (readWatch_ != 0) loop_.cancel(readWatch_);
  if (writeWatch_ != 0) loop_.cancel(writeWatch_);
}

std::optional<pid_t> Hands::servicePid() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

// ---- Process side ----

bool Hands::startHelper() {
  if (helperProcess_ && helperProcess_->running()) return true;
  if (std::error_code error = prepareWorkingDirectory(config_)) {
    setup_.trace("Bundled helper could not start: " + error.message());
    return false;
  }
  ProcessSpec spec;
  spec.program = config_.orvanelExecutable();
  spec.arguments.push_back("serve");
  for (const std::string& argument : config_.helperArguments()) spec.arguments.push_back(argument);
  spec.environment = config_.processEnvironment();
  auto launched = setup_.launcher->launch(spec);
  if (!launched.ok()) {
    setup_.trace("Bundled helper could not start: " + launched.error());
    return false;
  }
  helperProcess_ = std::move(launched).value();
  // Reaped when its end is noticed; nothing else happens until the next start().
  helperProcess_->setOnExit([](ChildExit) {});
  return true;
}

void Hands::start() {
  stopped_ = false;
  if (process_) return;
  const std::string executable = config_.handsExecutable();
  if (::access(executable.c_str(), X_OK) != 0) {
    setup_.trace(config_.handsSetupMessage());
    return;
  }
  if (config_.isRelease() && !startHelper()) return;

  // A failure here shows up as a failed launch in that folder.
  (void)prepareWorkingDirectory(config_);
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    setup_.trace(lastErrnoMessage("hands failed to launch"));
    scheduleRestart();
    return;
  }
  UniqueFd childInput(input[0]);
  UniqueFd parentInput(input[1]);
  if (::pipe2(output, O_CLOEXEC) != 0) {
    setup_.trace(lastErrnoMessage("hands failed to launch"));
    scheduleRestart();
    return;
  }
  UniqueFd parentOutput(output[0]);
  UniqueFd childOutput(output[1]);
  ::fcntl(parentInput.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(parentOutput.get(), F_SETFL, O_NONBLOCK);
  // Refused (a link, a FIFO, another user's file): the service's errors go to the null device.
  UniqueFd errors = openPrivateAppendFile(setup_.serviceLogPath);

  ProcessSpec spec;
  spec.program = executable;
  spec.arguments = {"hands"};
  spec.environment = config_.processEnvironment();
  if (setup_.appExecutable) spec.environment["CORVANTIS_APP_EXECUTABLE"] = *setup_.appExecutable;
  spec.workingDirectory = config_.repo();
  spec.standardInput = childInput.get();
  spec.standardOutput = childOutput.get();
  spec.standardError = errors.valid() ? errors.get() : -1;
  auto launched = setup_.launcher->launch(spec);
  if (!launched.ok()) {
    setup_.trace("hands failed to launch: " + launched.error());
    scheduleRestart();
    return;
  }
  process_ = std::move(launched).value();
  stdin_ = std::move(parentInput);
  stdout_ = std::move(parentOutput);
  std::weak_ptr<Hands> weak = weak_from_this();
  readWatch_ = loop_.watchFd(stdout_.get(), FdEvent::kReadable, [weak] {
    if (auto self = weak.lock()) self->readOutput();
  });
  std::shared_ptr<ChildProcess> child = process_;
  std::weak_ptr<ChildProcess> weakChild = child;
  child->setOnExit([weak, weakChild](ChildExit exit) {
    auto self = weak.lock();
    auto ended = weakChild.lock();
    if (self && ended) self->serviceEnded(ended, exit);
  });
  setup_.trace("hands started (pid " + std::to_string(child->pid()) + ")");
}

void Hands::stop() {
  stopped_ = true;
  if (process_) process_->signal(SIGTERM);
  if (helperProcess_) {
    const std::string socket = config_.helperSocket();
    helperProcess_->setOnExit([socket](ChildExit) { ::unlink(socket.c_str()); });
    if (helperProcess_->running()) {
      helperProcess_->signal(SIGTERM);
    } else {
      ::unlink(socket.c_str());
    }
    helperProcess_.reset();
  }
}

bool Hands::readOutput() {
  if (!stdout_.valid() || readWatch_ == 0) return false;
  auto self = shared_from_this();
  readBuffer_.resize(kReadChunk);
  const ssize_t got = ::read(stdout_.get(), readBuffer_.data(), readBuffer_.size());
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (got <= 0) {
    // End of output (or a read error): stop watching; the exit handling closes the pipe.
    loop_.cancel(readWatch_);
    readWatch_ = 0;
    return false;
  }
  framer_.feed(
      std::string_view(readBuffer_.data(), static_cast<std::size_t>(got)),
      [this](std::string_view line) { handleLine(line); },
      [this] { setup_.trace("hands line over 16 MiB dropped"); });
  return true;
}

void Hands::drainOutput() {
  // Lines the service wrote just before it ended are still in the pipe. The number of reads
  // is bounded so that a descendant holding the pipe open cannot stall the loop.
  for (int reads = 0; reads < 1024 && readOutput(); ++reads) {
  }
}

void Hands::serviceEnded(const std::shared_ptr<ChildProcess>& child, ChildExit exit) {
  if (child != process_) return;
  auto self = shared_from_this();
  drainOutput();
  if (watchdog_ != 0) {
    loop_.cancel(watchdog_);
    watchdog_ = 0;
  }
  setup_.trace("hands exited (" + std::to_string(exit.number()) + ")");
  process_.reset();
  closeStreams();
  ready_ = false;
  std::vector<std::string> waiting;
  for (const auto& [id, completion] : pending_) waiting.push_back(id);
  for (const std::string& id : waiting) {
    questions_.erase(id);
    if (auto completion = takeCompletion(id)) (*completion)(Result::failed(kRestarted));
  }
  if (!stopped_) scheduleRestart();
}

void Hands::closeStreams() {
  if (readWatch_ != 0) loop_.cancel(readWatch_);
  readWatch_ = 0;
  dropQueue();
  stdin_.reset();
  stdout_.reset();
  framer_.clear();
}

void Hands::scheduleRestart() {
  const double delay = backoff_;
  backoff_ = backoff_ * 2 > kMaxBackoff ? kMaxBackoff : backoff_ * 2;
  std::weak_ptr<Hands> weak = weak_from_this();
  loop_.runAfter(seconds(delay), [weak] {
    auto self = weak.lock();
    if (self && !self->stopped_) self->start();
  });
}

void Hands::startWatchdog() {
  if (watchdog_ != 0) loop_.cancel(watchdog_);
  lastPong_ = loop_.clock().monotonicNow();
  std::weak_ptr<Hands> weak = weak_from_this();
  watchdog_ = loop_.runEvery(kWatchdogPeriod, [weak] {
    if (auto self = weak.lock()) self->watchdogTick();
  });
}

void Hands::watchdogTick() {
  if (!process_) return;
  const Duration silence = loop_.clock().monotonicNow() - lastPong_;
  if (silence <= kSilenceLimit) {
    std::weak_ptr<Hands> weak = weak_from_this();
    send(Json{{"type", "ping"}}, kPingTimeout, [weak](const Result& result) {
      auto self = weak.lock();
      if (self && result.status == "pong") self->lastPong_ = self->loop_.clock().monotonicNow();
    });
    return;
  }
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
  setup_.trace("hands not answering for " + std::to_string(whole) + " s: restarting it");
  std::shared_ptr<ChildProcess> child = process_;
  child->signal(SIGTERM);
  loop_.runAfter(kKillDelay, [child] {
    if (child->running()) child->signal(SIGKILL);
  });
}

// ---- Writing ----

bool Hands::write(const Json& object) {
  if (!stdin_.valid()) return false;
  orvanel::Result<std::string> text = writeJson(object);
  if (!text.ok()) return false;
  std::string line = std::move(text).value();
  line += '\n';
  if (queue_.size() - queueOffset_ + line.size() > kMaxQueuedBytes) return false;
  if (queue_.size() == queueOffset_) {
    ssize_t wrote;
    do {
      wrote = ::write(stdin_.get(), line.data(), line.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0 && errno != EAGAIN) {
      dropQueue();
      return false;
    }
    const std::size_t done = wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    if (done == line.size()) return true;
    queue_.assign(line, done);
    queueOffset_ = 0;
  } else {
    queue_.append(line);
  }
  if (writeWatch_ == 0) {
    std::weak_ptr<Hands> weak = weak_from_this();
    writeWatch_ = loop_.watchFd(stdin_.get(), FdEvent::kWritable, [weak] {
      if (auto self = weak.lock()) self->flushQueue();
    });
  }
  return true;
}

void Hands::flushQueue() {
  while (stdin_.valid() && queueOffset_ < queue_.size()) {
    const ssize_t wrote = ::write(stdin_.get(), queue_.data() + queueOffset_, queue_.size() - queueOffset_);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      dropQueue();  // EPIPE or worse: the service's exit fails what waits
      return;
    }
    queueOffset_ += static_cast<std::size_t>(wrote);
  }
  if (queueOffset_ >= queue_.size()) {
    dropQueue();
  } else if (queueOffset_ > queue_.size() / 2) {
    queue_.erase(0, queueOffset_);
    queueOffset_ = 0;
  }
}

void Hands::dropQueue() {
  queue_.clear();
  queue_.shrink_to_fit();
  queueOffset_ = 0;
  if (writeWatch_ != 0) loop_.cancel(writeWatch_);
  writeWatch_ = 0;
}

// ---- Request side ----

std::optional<Hands::Completion> Hands::takeCompletion(const std::string& id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  Completion completion = std::move(it->second);
  pending_.erase(it);
  return completion;
}

std::string Hands::send(Json request, double timeoutSeconds, Completion completion) {
  const std::string id = newRequestId();
  auto self = shared_from_this();
  start();
  if (!process_ || !stdin_.valid()) {
    completion(Result::failed(config_.handsSetupMessage()));
    return id;
  }
  pending_[id] = std::move(completion);
  request["id"] = id;
  if (!write(request)) {
    questions_.erase(id);
    if (auto taken = takeCompletion(id)) (*taken)(Result::failed(kUnreachable));
    return id;
  }
  std::weak_ptr<Hands> weak = weak_from_this();
  loop_.runAfter(seconds(timeoutSeconds), [weak, id, request = std::move(request)] {
    if (auto owner = weak.lock()) owner->timeoutCheck(id, request);
  });
  return id;
}

void Hands::timeoutCheck(const std::string& id, const Json& request) {
  if (!pending_.count(id)) return;
  const std::string type = jsonStringOr(request, "type", "");
  if (type == "task" || type == "ask_history") (void)write(Json{{"id", id}, {"type", "cancel"}});
  questions_.erase(id);
  if (auto completion = takeCompletion(id)) (*completion)(Result::failed(kTimedOut));
}

void Hands::handleLine(std::string_view line) {
  orvanel::Result<Json> parsed = parseJsonDocument(line);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const Json& object = parsed.value();
  const auto type = object.find("type");
  if (type == object.end() || !type->is_string()) return;
  const std::string& kind = type->get_ref<const std::string&>();
  const std::string id = jsonStringOr(object, "id", "");
  if (kind == "ready") {
    ready_ = true;
    backoff_ = 1.0;
    setup_.trace("hands ready");
    startWatchdog();
  } else if (kind == "progress") {
    if (pending_.count(id)) onProgress(jsonStringOr(object, "message", ""));
  } else if (kind == "question") {
    auto it = questions_.find(id);
    if (it != questions_.end()) {
      QuestionHandler handler = it->second;  // stays registered until the task's result
      handler(jsonStringOr(object, "text", ""));
    }
  } else if (kind == "cursor") {
    const auto x = jsonNumber(object, "x");
    const auto y = jsonNumber(object, "y");
    if (x && y) {
      onCursor(Point{*x, *y});
    } else {
      onCursor(std::nullopt);
    }
  } else if (kind == "result") {
    handleResult(id, object);
  }
}

void Hands::handleResult(const std::string& id, const Json& line) {
  const Result result = Result::fromLine(line);
  questions_.erase(id);
  if (auto completion = takeCompletion(id)) (*completion)(result);
}

// ---- Typed operations ----

void Hands::run(const std::string& request, std::optional<double> timeoutSeconds, Completion completion) {
  send(Json{{"type", "quick"}, {"request", request}}, timeoutSeconds.value_or(60), std::move(completion));
}

std::string Hands::startTask(const std::string& brief, QuestionHandler onQuestion, Completion completion) {
  const std::string id = send(Json{{"type", "task"}, {"brief", brief}}, 1200, std::move(completion));
  questions_[id] = std::move(onQuestion);
  return id;
}

std::string Hands::startSkill(const std::string& skill, const std::map<std::string, std::string>& inputs,
                              QuestionHandler onQuestion, Completion completion) {
  Json values = Json::object();
  for (const auto& [key, value] : inputs) values[key] = value;
  const std::string id =
      send(Json{{"type", "task"}, {"skill", skill}, {"inputs", std::move(values)}}, 1200, std::move(completion));
  questions_[id] = std::move(onQuestion);
  return id;
}

void Hands::learn(const std::string& recordingFolder, Completion completion) {
  send(Json{{"type", "learn"}, {"session", recordingFolder}}, 1200, std::move(completion));
}

void Hands::revise(const std::string& skill, const std::string& changes, Completion completion) {
  send(Json{{"type", "revise"}, {"skill", skill}, {"changes", changes}}, 120, std::move(completion));
}

void Hands::skills(std::function<void(Json)> completion) {
  send(Json{{"type", "skills"}}, 30,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, true)); });
}

void Hands::doctor(std::function<void(Json)> completion) {
  send(Json{{"type", "doctor"}}, 60,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, true)); });
}

void Hands::match(const std::string& request, std::function<void(Json)> completion) {
  send(Json{{"type", "match"}, {"request", request}}, 30,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, false)); });
}

void Hands::addressing(const std::string& utterance, const std::optional<std::string>& question,
                       std::function<void(double)> completion) {
  send(Json{{"type", "addressing"}, {"utterance", utterance}, {"question", question.value_or("")}}, 10,
       [completion = std::move(completion)](const Result& result) { completion(readNumber(result.message)); });
}

void Hands::summarize(const HistoryBlock& block, std::function<void(std::optional<HistorySummary>)> completion) {
  Trace trace = setup_.trace;
  send(Json{{"type", "summarize_block"}, {"start", block.start}, {"end", block.end}}, 50,
       [completion = std::move(completion), trace](const Result& result) {
         if (result.status == "done") {
           completion(HistorySummary::decode(result.message));
           return;
         }
         trace("History summary: " + result.message);
         completion(std::nullopt);
       });
}

std::string Hands::askHistory(const std::string& question, Completion completion) {
  return send(Json{{"type", "ask_history"}, {"question", question}}, 20, std::move(completion));
}

void Hands::cancel(const std::string& id) { (void)write(Json{{"id", id}, {"type", "cancel"}}); }

void Hands::answer(const std::string& id, const std::string& text) {
  (void)write(Json{{"id", id}, {"type", "answer"}, {"text", text}});
}

}  // namespace orvanel::app
