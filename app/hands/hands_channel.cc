// Writes never block: request lines are queued and drained by a writable-descriptor watch.
// Reads are bounded: at most 64 KiB per wake-up, lines of at most 16 MiB.
#include "app/hands/hands_channel.h"

#include <unistd.h>

#include <cerrno>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::hands {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

HandsChannel::HandsChannel(MainLoop& loop, Trace trace, std::weak_ptr<void> owner)
    : loop_(loop), trace_(std::move(trace)), owner_(std::move(owner)) {
  if (!trace_) trace_ = [](std::string_view) {};
}

HandsChannel::~HandsChannel() {
  if (readWatch_ != 0) loop_.cancel(readWatch_);
  if (writeWatch_ != 0) loop_.cancel(writeWatch_);
}

void HandsChannel::attach(UniqueFd input, UniqueFd output) {
  input_ = std::move(input);
  output_ = std::move(output);
  readWatch_ = loop_.watchFd(output_.get(), FdEvent::kReadable, [owner = owner_, this] {
    if (auto alive = owner.lock()) readOutput();
  });
}

// ---- Reading ----

bool HandsChannel::readOutput() {
  if (!output_.valid() || readWatch_ == 0) return false;
  readBuffer_.resize(kReadChunk);
  const ssize_t got = ::read(output_.get(), readBuffer_.data(), readBuffer_.size());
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
      [this] { trace_("hands line over 16 MiB dropped"); });
  return true;
}

void HandsChannel::drain() {
  // Lines the service wrote just before it ended are still in the pipe. The number of reads
  // is bounded so that a descendant holding the pipe open cannot stall the loop.
  for (int reads = 0; reads < 1024 && readOutput(); ++reads) {
  }
}

void HandsChannel::detach(const std::string& message) {
  if (readWatch_ != 0) loop_.cancel(readWatch_);
  readWatch_ = 0;
  dropQueue();
  input_.reset();
  output_.reset();
  framer_.clear();
  std::vector<std::string> waiting;
  for (const auto& [id, completion] : pending_) waiting.push_back(id);
  for (const std::string& id : waiting) {
    questions_.erase(id);
    if (auto completion = takeCompletion(id)) (*completion)(HandsResult::failed(message));
  }
}

void HandsChannel::handleLine(std::string_view line) {
  orvanel::Result<Json> parsed = parseJsonDocument(line);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const Json& object = parsed.value();
  const auto type = object.find("type");
  if (type == object.end() || !type->is_string()) return;
  const std::string& kind = type->get_ref<const std::string&>();
  const std::string id = jsonStringOr(object, "id", "");
  if (kind == "ready") {
    onReady();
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
      onCursor(HandsPoint{*x, *y});
    } else {
      onCursor(std::nullopt);
    }
  } else if (kind == "result") {
    const HandsResult result = HandsResult::fromLine(object);
    questions_.erase(id);
    if (auto completion = takeCompletion(id)) (*completion)(result);
  }
}

// ---- Writing ----

bool HandsChannel::post(const Json& object) { return write(object); }

bool HandsChannel::write(const Json& object) {
  if (!input_.valid()) return false;
  orvanel::Result<std::string> text = writeJson(object);
  if (!text.ok()) return false;
  std::string line = std::move(text).value();
  line += '\n';
  if (queue_.size() - queueOffset_ + line.size() > kMaxQueuedBytes) return false;
  if (queue_.size() == queueOffset_) {
    ssize_t wrote;
    do {
      wrote = ::write(input_.get(), line.data(), line.size());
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
    writeWatch_ = loop_.watchFd(input_.get(), FdEvent::kWritable, [owner = owner_, this] {
      if (auto alive = owner.lock()) flushQueue();
    });
  }
  return true;
}

void HandsChannel::flushQueue() {
  while (input_.valid() && queueOffset_ < queue_.size()) {
    const ssize_t wrote = ::write(input_.get(), queue_.data() + queueOffset_, queue_.size() - queueOffset_);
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

void HandsChannel::dropQueue() {
  queue_.clear();
  queue_.shrink_to_fit();
  queueOffset_ = 0;
  if (writeWatch_ != 0) loop_.cancel(writeWatch_);
  writeWatch_ = 0;
}

// ---- Requests ----

std::optional<HandsChannel::Completion> HandsChannel::takeCompletion(const std::string& id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  Completion completion = std::move(it->second);
  pending_.erase(it);
  return completion;
}

void HandsChannel::send(const std::string& id, Json request, double timeoutSeconds, Completion completion) {
  pending_[id] = std::move(completion);
  request["id"] = id;
  if (!write(request)) {
    questions_.erase(id);
    if (auto taken = takeCompletion(id)) (*taken)(HandsResult::failed(kUnreachable));
    return;
  }
  loop_.runAfter(seconds(timeoutSeconds), [owner = owner_, this, id, request = std::move(request)] {
    if (auto alive = owner.lock()) timeoutCheck(id, request);
  });
}

void HandsChannel::setQuestionHandler(const std::string& id, QuestionHandler handler) {
  questions_[id] = std::move(handler);
}

void HandsChannel::timeoutCheck(const std::string& id, const Json& request) {
  if (!pending_.count(id)) return;
  const std::string type = jsonStringOr(request, "type", "");
  if (type == "task" || type == "ask_history") (void)write(Json{{"id", id}, {"type", "cancel"}});
  questions_.erase(id);
  if (auto completion = takeCompletion(id)) (*completion)(HandsResult::failed(kTimedOut));
}

}  // namespace orvanel::app::hands
