// One epoll set: the listener, the workers' wake-up and every connection that reads its
// request or writes its reply; a connection whose request runs is watched by nobody until
// its answer comes back.
#include "engine/service/service_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/json_reader.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"
#include "engine/service/memory_release.h"

namespace orvanel::engine {
namespace {

constexpr std::uint64_t kLoopListenerId = 0;
constexpr std::uint64_t kLoopWakeId = 1;
// How long the listener rests when descriptors or memory run out; they come back as
// connections end.
constexpr Duration kAcceptPause = std::chrono::milliseconds(100);
// At most this many connections are taken from the backlog before the others are served.
constexpr int kAcceptsPerTurn = 64;
constexpr int kEventsPerTurn = 64;
constexpr std::size_t kLoopReadBytes = 4096;

std::string replyLine(const Json& reply) {
  SocketResult<std::string> line = LocalSocket::encodeLine(reply);
  // An unencodable reply is sent as an empty line.
  return line.ok() ? std::move(line.value()) : std::string("\n");
}

// The answer to a read whose share of the workers is all busy: its caller runs it itself.
Json readSentBack() {
  return failure("service_busy",
                 "every worker of the local service for this kind of read is busy; run it in the "
                 "calling process");
}

}  // namespace

struct ServiceLoop::Connection {
  // kDraining: refused before its request was read, the reply out and the write side shut;
  // what the client still sends is read and dropped until it closes, so its request never
  // meets a closed socket.
  enum class Phase { kReading, kRunning, kWriting, kDraining };

  std::uint64_t id = 0;
  UniqueFd fd;
  Phase phase = Phase::kReading;
  RequestLine line{LocalSocket::kMaximumRequestBytes};
  // Reading: when the whole request must have come; writing: when the reply must be out;
  // draining: when the connection ends anyway.
  MonotonicTime deadline{};
  std::string reply;
  std::size_t sent = 0;
  bool watched = false;
  bool drainAfterReply = false;
  // Counted in Counts::answering.
  bool answering = false;
};

ServiceLoop::ServiceLoop(int listener, EngineGate& gate, WorkerPool& workers, Clock& clock,
                         Limits limits, Counts& counts)
    : listener_(listener),
      gate_(gate),
      workers_(workers),
      clock_(clock),
      limits_(limits),
      counts_(counts) {}

ServiceLoop::~ServiceLoop() = default;

int ServiceLoop::open() {
  if (epoll_.valid()) return 0;
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) return errno;
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return errno;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kLoopWakeId;
  if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &event) != 0) return errno;
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
  epoll_ = std::move(epoll);
  wake_ = std::move(wake);
  return 0;
}

int ServiceLoop::run(const std::atomic<bool>& stopping) {
  if (const int error = open(); error != 0) return error;
  setListenerWatched(true);

  epoll_event events[kEventsPerTurn];
  while (true) {
    const int count = ::epoll_wait(epoll_.get(), events, kEventsPerTurn, nextWaitMilliseconds());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bool listenerReady = false;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t id = events[i].data.u64;
      if (id == kLoopListenerId) {
        listenerReady = true;
      } else if (id == kLoopWakeId) {
        finishedByWorkers();
      } else if (const auto found = connections_.find(id); found != connections_.end()) {
        Connection& connection = *found->second;
        if (connection.phase == Connection::Phase::kReading) readReady(connection);
        else if (connection.phase == Connection::Phase::kWriting) writeReady(connection);
        else if (connection.phase == Connection::Phase::kDraining) drainReady(connection);
      }
    }
    // New connections come after the ones already held have had their turn.
    if (listenerReady) {
      int listenerError = 0;
      acceptReady(stopping, listenerError);
      if (listenerError != 0) return listenerError;
    }
    expire();
    if (stopping && !listenerWatched_ && connections_.empty()) return 0;
    if (!listenerWatched_ && !stopping && acceptPausedUntil_ != MonotonicTime{} &&
        clock_.monotonicNow() >= acceptPausedUntil_) {
      acceptPausedUntil_ = MonotonicTime{};
      setListenerWatched(true);
    }
  }
}

void ServiceLoop::setListenerWatched(bool watched) {
  if (watched == listenerWatched_) return;
  epoll_event event{};
  // Each connection wakes one of the loops that serve the listener.
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.u64 = kLoopListenerId;
  ::epoll_ctl(epoll_.get(), watched ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_, &event);
  listenerWatched_ = watched;
}

void ServiceLoop::acceptReady(const std::atomic<bool>& stopping, int& listenerError) {
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    // The shutdown ended the listener on purpose: the held connections are still served.
    if (stopping) {
      setListenerWatched(false);
      return;
    }
    const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted >= 0) {
      admit(UniqueFd(accepted));
      continue;
    }
    switch (errno) {
      case EAGAIN:
        return;
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        setListenerWatched(false);
        acceptPausedUntil_ = clock_.monotonicNow() + kAcceptPause;
        return;
      default:
        if (!stopping) listenerError = errno;
        setListenerWatched(false);
        return;
    }
  }
}

void ServiceLoop::admit(UniqueFd fd) {
  auto owned = std::make_unique<Connection>();
  Connection& connection = *owned;
  connection.id = nextId_++;
  connection.fd = std::move(fd);
  const bool openFull = counts_.open.fetch_add(1) >= limits_.open;
  const bool readingFull = counts_.reading.fetch_add(1) >= limits_.reading;
  const bool full = openFull || readingFull;
  connections_.emplace(connection.id, std::move(owned));
  const MonotonicTime now = clock_.monotonicNow();
  // Counted as reading until its request ends, like every connection admitted.
  connection.phase = Connection::Phase::kRunning;
  if (full) {
    --counts_.reading;
    // Refused before anything is read.
    connection.drainAfterReply = true;
    startReply(connection, replyLine(failure("service_busy", "the local service connection limit is full")),
               now + Duration(limits_.refusalNanoseconds));
    return;
  }
  if (LocalSocket::checkPeerIsOwner(connection.fd.get())) {
    --counts_.reading;
    connection.drainAfterReply = true;
    startReply(connection,
               replyLine(failure("unauthorized_peer",
                                 "local socket peer UID does not match the service owner")),
               now + Duration(limits_.refusalNanoseconds));
    return;
  }
  connection.phase = Connection::Phase::kReading;
  connection.deadline = now + Duration(limits_.requestNanoseconds);
  // The request usually came with the connection: it is read at once.
  readReady(connection);
}

void ServiceLoop::readReady(Connection& connection) {
  char buffer[kLoopReadBytes];
  while (true) {
    const std::size_t want = connection.line.wanted(sizeof buffer);
    if (want == 0) {
      requestEnded(connection, connection.line.finish());
      return;
    }
    const ssize_t count = ::recv(connection.fd.get(), buffer, want, MSG_DONTWAIT);
    if (count > 0) {
      if (connection.line.add(std::string_view(buffer, static_cast<std::size_t>(count)))) {
        requestEnded(connection, connection.line.finish());
        return;
      }
      continue;
    }
    if (count == 0) {
      requestEnded(connection, connection.line.finish());
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      watch(connection, EPOLLIN);
      return;
    }
    requestEnded(connection, SocketError::posix(errno));
    return;
  }
}

void ServiceLoop::requestEnded(Connection& connection, SocketResult<std::string> line) {
  beginAnswer(connection);
  --counts_.reading;
  connection.phase = Connection::Phase::kRunning;
  const MonotonicTime refusalDeadline = clock_.monotonicNow() + Duration(limits_.refusalNanoseconds);
  if (!line.ok()) {
    startReply(connection, replyLine(failure("io_error", line.error().description)),
               refusalDeadline);
    return;
  }
  Result<Json> request = parseJsonDocumentKeepingBytes(line.value());
  if (!request) {
    startReply(connection, replyLine(failure("io_error", request.error())), refusalDeadline);
    return;
  }
  if (!request.value().is_object()) {
    startReply(connection, replyLine(failure("invalid_json", "request must be a JSON object")),
               refusalDeadline);
    return;
  }
  if (gate_.isInstant(request.value())) {
    const std::chrono::seconds seconds(LocalSocket::clientDeadlineSeconds(request.value()));
    startReply(connection, replyLine(gate_.dispatch(request.value())), clock_.monotonicNow() + seconds);
    return;
  }
  // Nobody watches the connection while its request runs; the answer wakes the loop.
  if (connection.watched) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection.fd.get(), nullptr);
    connection.watched = false;
  }
  const ReadShare share = gate_.readShare(request.value());
  const WorkerPool::Lane lane = share == ReadShare::kChat        ? WorkerPool::Lane::kChatReads
                                : share == ReadShare::kKnowledge ? WorkerPool::Lane::kKnowledgeReads
                                : gate_.isPrompt(request.value()) ? WorkerPool::Lane::kPrompt
                                                                  : WorkerPool::Lane::kGeneral;
  const std::uint64_t id = connection.id;
  std::function<void()> task = [this, id, request = std::move(request.value())] {
    const std::chrono::seconds seconds(LocalSocket::clientDeadlineSeconds(request));
    std::string reply = replyLine(gate_.dispatch(request));
    {
      std::lock_guard lock(answersMutex_);
      answers_.push_back(Answer{id, std::move(reply), clock_.monotonicNow() + seconds});
    }
    const std::uint64_t one = 1;
    // A full counter already wakes the loop.
    (void)!::write(wake_.get(), &one, sizeof one);
  };
  if (share != ReadShare::kNone) {
    // A read waits for no worker: one its share cannot start now runs in its caller's process.
    if (!workers_.startNow(lane, std::move(task))) startReply(connection, replyLine(readSentBack()), refusalDeadline);
    return;
  }
  // No worker to run it (none could be started): the connection ends unanswered.
  if (!workers_.post(lane, std::move(task))) close(id);
}

void ServiceLoop::finishedByWorkers() {
  std::uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
  std::vector<Answer> ready;
  {
    std::lock_guard lock(answersMutex_);
    ready.swap(answers_);
  }
  for (Answer& answer : ready) {
    const auto found = connections_.find(answer.id);
    if (found == connections_.end()) continue;
    startReply(*found->second, std::move(answer.reply), answer.deadline);
  }
}

void ServiceLoop::beginAnswer(Connection& connection) {
  if (connection.answering) return;
  connection.answering = true;
  ++counts_.answering;
}

void ServiceLoop::endAnswer(Connection& connection) {
  if (!connection.answering) return;
  connection.answering = false;
  --counts_.answering;
}

void ServiceLoop::startReply(Connection& connection, std::string reply, MonotonicTime deadline) {
  beginAnswer(connection);
  connection.phase = Connection::Phase::kWriting;
  connection.reply = std::move(reply);
  connection.sent = 0;
  connection.deadline = deadline;
  writeReady(connection);
}

void ServiceLoop::writeReady(Connection& connection) {
  while (connection.sent < connection.reply.size()) {
    const ssize_t count =
        ::send(connection.fd.get(), connection.reply.data() + connection.sent,
               connection.reply.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      connection.sent += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watch(connection, EPOLLOUT);
      return;
    }
    // Ignoring the failure on purpose: the client has gone.
    close(connection.id);
    return;
  }
  endAnswer(connection);
  if (!connection.drainAfterReply) {
    close(connection.id);
    return;
  }
  ::shutdown(connection.fd.get(), SHUT_WR);
  connection.phase = Connection::Phase::kDraining;
  drainReady(connection);
}

void ServiceLoop::drainReady(Connection& connection) {
  char buffer[kLoopReadBytes];
  while (true) {
    const ssize_t count = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) continue;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watch(connection, EPOLLIN);
      return;
    }
    close(connection.id);
    return;
  }
}

void ServiceLoop::watch(Connection& connection, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = connection.id;
  if (::epoll_ctl(epoll_.get(), connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD,
                  connection.fd.get(), &event) == 0) {
    connection.watched = true;
    return;
  }
  // A connection that cannot be watched cannot be served.
  if (connection.phase == Connection::Phase::kReading) {
    requestEnded(connection, SocketError::posix(errno));
  } else {
    close(connection.id);
  }
}

void ServiceLoop::close(std::uint64_t id) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = *found->second;
  if (connection.watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection.fd.get(), nullptr);
  if (connection.phase == Connection::Phase::kReading) --counts_.reading;
  endAnswer(connection);
  --counts_.open;
  const bool largeReply = connection.reply.capacity() >= kReleaseAfterReplyBytes;
  connections_.erase(found);
  // The reply is gone with its connection: what it and the work behind it held goes back.
  if (largeReply) releaseFreedMemory();
}

void ServiceLoop::expire() {
  const MonotonicTime now = clock_.monotonicNow();
  std::vector<std::uint64_t> due;
  for (const auto& [id, connection] : connections_) {
    if (connection->phase != Connection::Phase::kRunning && connection->deadline <= now) {
      due.push_back(id);
    }
  }
  for (const std::uint64_t id : due) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    Connection& connection = *found->second;
    // A request line that did not come whole in time is answered as a timed-out read.
    if (connection.phase == Connection::Phase::kReading) {
      requestEnded(connection, SocketError::posix(EAGAIN));
    } else {
      close(id);
    }
  }
}

int ServiceLoop::nextWaitMilliseconds() {
  MonotonicTime next = MonotonicTime::max();
  for (const auto& [id, connection] : connections_) {
    if (connection->phase != Connection::Phase::kRunning) next = std::min(next, connection->deadline);
  }
  if (!listenerWatched_ && acceptPausedUntil_ != MonotonicTime{}) next = std::min(next, acceptPausedUntil_);
  if (next == MonotonicTime::max()) return -1;
  const MonotonicTime now = clock_.monotonicNow();
  if (next <= now) return 0;
  const std::chrono::milliseconds wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 60'000));
}

}  // namespace orvanel::engine
