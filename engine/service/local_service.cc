// Start-up checks, the connection loop's thread and the shutdown of the service.
#include "engine/service/local_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "engine/protocol/process_output.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine::LocalSocket {
namespace {

constexpr Duration kProbe = std::chrono::seconds(1);
constexpr Duration kProbePause = std::chrono::milliseconds(10);
// How long a stop waits for a running operation that is no mutation; a mutation is waited
// for up to its socket deadline. Both end well before the launcher's patience (40 s).
constexpr std::uint64_t kShutdownReadGraceNanoseconds = 2'000'000'000;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The error with a description that names the path and what failed; its code stays.
SocketError withDescription(SocketError error, std::string description) {
  error.description = std::move(description);
  return error;
}

UniqueFd streamSocket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

std::optional<SocketIdentity> identityOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return SocketIdentity{info.st_dev, info.st_ino, info.st_ctim};
}

// Tells the supervisor which file this service bound; errors are ignored on purpose: a
// supervisor that went away needs no answer.
void reportBoundSocket(int fd, SocketIdentity bound) {
  if (fd < 0) return;
  UniqueFd report(fd);
  const std::string line = std::to_string(bound.device) + " " + std::to_string(bound.inode) + " " +
                           std::to_string(bound.changed.tv_sec) + " " +
                           std::to_string(bound.changed.tv_nsec) + "\n";
  (void)writeAll(report.get(), line);
}

// Something exists at the path: refuse it unless it is our own socket with nobody
// listening, which a killed service leaves behind. The probe never blocks: a listener
// whose backlog is full (a stopped service) answers EAGAIN until the deadline, and counts
// as serving.
std::optional<SocketError> clearStaleSocket(const std::string& path, Clock& clock) {
  if (std::optional<SocketError> invalid = validateSocketFile(path)) return invalid;
  SocketResult<Address> target = address(path);
  if (!target.ok()) return target.error();
  const MonotonicTime giveUpAt = clock.monotonicNow() + kProbe;
  int error = 0;
  while (true) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return SocketError::posix(ENOTSOCK);
    error = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                      target.value().length) == 0
                ? 0
                : errno;
    if (error == EINTR) continue;
    if (error != EAGAIN || clock.monotonicNow() >= giveUpAt) break;
    clock.sleepFor(kProbePause);
  }
  if (error == 0 || error == EAGAIN || error == EINPROGRESS) {
    return SocketError::orvanel(SocketError::kAlreadyServing);
  }
  if (error != ECONNREFUSED) return SocketError::posix(error);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SocketError::posix(errno);
  return std::nullopt;
}

// Ends the service: the socket goes, and serve() returns the error on the main thread.
void listenerFailed(ServiceState& state, int error) {
  // Every loop may meet the failure; the first one ends the service.
  int none = 0;
  if (!state.listenerError.compare_exchange_strong(none, error)) return;
  writeStandardError("Orvanel listener failed: errno=" + std::to_string(error) + "\n");
  ::close(state.listener);
  removeSocketIfStill(state.socketPath, state.boundSocket);
  state.executor.stop();
}

// Starts a detached thread; false when none can be made (EAGAIN under a process limit).
bool startDetached(void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, &attributes, body, argument) == 0;
  ::pthread_attr_destroy(&attributes);
  return started;
}

struct LoopThread {
  ServiceState* state;
  ServiceLoop* loop;
};

// A connection loop's thread: it ends only when the listener fails for good.
void* serveConnections(void* argument) {
  const std::unique_ptr<LoopThread> thread(static_cast<LoopThread*>(argument));
  ServiceState& state = *thread->state;
  const int error = thread->loop->run(state.stopping);
  if (!state.stopping) listenerFailed(state, error != 0 ? error : EIO);
  return nullptr;
}

// The write end of the pipe on which the stop signals' handler passes the signal number
// to the shutdown thread.
int stopSignalPipe = -1;

void forwardStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds a signal that begins the same shutdown.
  (void)!::write(stopSignalPipe, &byte, 1);
  errno = savedErrno;
}

// The normal end of a service told to stop: no new connection, its own socket removed, the
// running operation given its time and every audit intent its result, then the process ends
// as the signal asked.
void shutDown(ServiceState& state, int signalNumber) {
  state.stopping = true;
  // Wakes the connection loop, which stops accepting and still serves the connections it
  // holds; the listener stays open until the process ends.
  ::shutdown(state.listener, SHUT_RDWR);
  removeSocketIfStill(state.socketPath, state.boundSocket);
  // Every reply that is ready (a finished copy's "verified" among them) is sent before the
  // process ends, within the same bound as the wait for the operation.
  (void)state.engineGate.close(kShutdownReadGraceNanoseconds,
                               [&state] { return state.counts.answering == 0; });
  // The process ends by the signal, so the engine and its desktop are never destroyed: what
  // the desktop changed for its use is put back here.
  state.engine.closeDesktop();
  ::signal(signalNumber, SIG_DFL);
  // This thread started with the stop signals blocked.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signalNumber);
  // Not reached while the signal's default action ends the process.
  ::_exit(128 + signalNumber);
}

struct ShutdownWatch {
  ServiceState* state;
  int readEnd;
};

void* awaitStopSignal(void* argument) {
  const std::unique_ptr<ShutdownWatch> watch(static_cast<ShutdownWatch*>(argument));
  unsigned char byte = 0;
  while (true) {
    const ssize_t count = ::read(watch->readEnd, &byte, 1);
    if (count == 1) shutDown(*watch->state, byte);
    if (count < 0 && errno == EINTR) continue;
    return nullptr;
  }
}

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and the threads it starts)
// while it lives; one that arrives meanwhile stays pending until then.
class BlockedStopSignals {
 public:
  BlockedStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous_);
  }
  ~BlockedStopSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedStopSignals(const BlockedStopSignals&) = delete;
  BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

 private:
  sigset_t previous_;
};

// Routes SIGTERM, SIGINT and SIGHUP to a shutdown thread. False when the pipe or the thread
// cannot be made; the signals then keep their default action.
bool handleStopSignals(ServiceState& state) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  stopSignalPipe = ends[1];
  auto watch = std::make_unique<ShutdownWatch>(ShutdownWatch{&state, ends[0]});
  if (!startDetached(awaitStopSignal, watch.get())) return false;
  watch.release();
  struct sigaction action {};
  action.sa_handler = forwardStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(signalNumber, &action, nullptr);
  }
  return true;
}

}  // namespace

ServiceState::ServiceState(int listenerFd, std::string path, SocketIdentity bound,
                           NativeEngine& engine, MainThreadExecutor& executor,
                           Clock& clock)
    : engine(engine),
      listener(listenerFd),
      socketPath(std::move(path)),
      boundSocket(bound),
      engineGate(engine, executor, clock),
      workers(kPromptWorkers, kGeneralWorkers, kChatReadWorkers, kKnowledgeReadWorkers),
      executor(executor),
      clock(clock) {
  for (int i = 0; i < kConnectionLoops; ++i) {
    loops.push_back(std::make_unique<ServiceLoop>(
        listenerFd, engineGate, workers, clock, ServiceLoop::Limits{.reading = kMaximumConnections},
        counts));
  }
}

// Whether the descriptor limit leaves room for one more loop beside the connections the
// limits admit and the descriptors a request's work opens.
static bool roomForAnotherLoop() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 1024;
}

namespace {

// The descriptors open in this process; nothing when they cannot be listed (the listing
// needs a descriptor of its own).
std::optional<long> openDescriptors() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return std::nullopt;
  long count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count - 1;  // the listing's own
}

}  // namespace

std::optional<SocketError> descriptorShortage() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const long allowed = static_cast<long>(limit.rlim_cur);
  // A process that cannot open one more descriptor has them all in use.
  const long needed = openDescriptors().value_or(allowed) + kDescriptorsToServe;
  if (allowed >= needed) return std::nullopt;
  return SocketError{SocketError::Domain::kOrvanel, SocketError::kTooFewDescriptors,
                     "too few file descriptors to serve: the service needs " + std::to_string(needed) +
                         ", the limit is " + std::to_string(allowed) + " (ulimit -n)"};
}

void removeSocketIfStill(const std::string& path, SocketIdentity bound) {
  const std::optional<SocketIdentity> present = identityOf(path);
  if (!present || !(*present == bound)) return;
  // Ignoring errors on purpose: the socket may already be gone.
  ::unlink(path.c_str());
}

SocketError serve(const std::string& path, NativeEngine& engine, Clock& clock,
                  int boundReportFd) {
  if (std::error_code folder = ensurePrivateDirectory(folderOf(path))) {
    return withDescription(SocketError::posix(folder.value()),
                           path.empty() || path[0] != '/'
                               ? "the socket path " + path + " is not an absolute path: give --socket an absolute one"
                               : "cannot keep the socket in " + folderOf(path) + ": " +
                                     privateDirectoryFailure(folderOf(path), folder));
  }
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (std::optional<SocketError> refused = clearStaleSocket(path, clock)) return *refused;
  }
  SocketResult<Address> target = address(path);
  if (!target.ok()) return target.error();
  UniqueFd listener = streamSocket();
  if (!listener.valid()) return SocketError::posix(ENOTSOCK);
  // From the bind on, a stop signal waits until it can remove the socket.
  std::optional<BlockedStopSignals> held(std::in_place);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
             target.value().length) != 0) {
    const int error = errno;
    return withDescription(SocketError::posix(error), "cannot bind the socket at " + path + ": " +
                                                          std::generic_category().message(error));
  }
  // What was bound is remembered as soon as its mode is set (which changes it), so that
  // every later exit removes this socket and no other.
  const SocketIdentity created = identityOf(path).value_or(SocketIdentity{});
  if (::chmod(path.c_str(), 0600) != 0) {
    const int error = errno;
    removeSocketIfStill(path, created);
    return withDescription(SocketError::posix(EACCES), "cannot make the socket " + path + " owner-only: " +
                                                           std::generic_category().message(error));
  }
  const SocketIdentity bound = identityOf(path).value_or(SocketIdentity{});
  reportBoundSocket(boundReportFd, bound);
  if (::listen(listener.get(), kMaximumConnections) != 0) {
    const int error = errno;
    removeSocketIfStill(path, bound);
    return withDescription(SocketError::posix(EINVAL), "cannot listen at the socket " + path + ": " +
                                                           std::generic_category().message(error));
  }

  // A client that goes away must cost a failed send, never the process.
  ::signal(SIGPIPE, SIG_IGN);

  static MainThreadExecutor executor(clock);
  executor.adoptCallingThread();
  // The state lives as long as the process: detached threads refer to it.
  static ServiceState* state =
      new ServiceState(listener.release(), path, bound, engine, executor, clock);
  // Without the shutdown thread a stop signal still ends the service, only without
  // removing its socket, which the next start then replaces as stale.
  (void)handleStopSignals(*state);
  // A stop signal that came meanwhile is handled now.
  held.reset();
  // A loop that cannot make its descriptors or its thread (descriptors or threads run short)
  // is left out; the service needs one. Beyond the first, a loop is made only while the
  // descriptor limit leaves room for the connections: each loop holds two descriptors for
  // good, and a service whose loops took the last free ones could never accept again.
  int serving = 0;
  for (const std::unique_ptr<ServiceLoop>& loop : state->loops) {
    if (serving > 0 && !roomForAnotherLoop()) break;
    if (!state->workers.started() || loop->open() != 0) continue;
    auto thread = std::make_unique<LoopThread>(LoopThread{state, loop.get()});
    if (!startDetached(serveConnections, thread.get())) continue;
    thread.release();
    ++serving;
  }
  if (serving == 0) {
    // Nothing serves: the start failed, and says so instead of a banner.
    removeSocketIfStill(path, bound);
    return SocketError::posix(EAGAIN);
  }
  writeStandardError("Orvanel Computer serving locally at " + path + "\n");
  while (!executor.stopped()) executor.runFor(std::chrono::seconds(60));
  return SocketError::posix(state->listenerError);
}

}  // namespace orvanel::engine::LocalSocket
