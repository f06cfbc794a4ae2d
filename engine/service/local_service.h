// The local service: one NativeEngine kept alive behind an owner-only Unix stream socket,
// so caches, sessions, the undo stack and recordings survive from one command to the
// next. Each connection carries one request line and one reply line.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "engine/dispatch/native_engine.h"
#include "engine/service/engine_gate.h"
#include "engine/service/service_loop.h"
#include "engine/service/socket_error.h"
#include "base/clock.h"

namespace orvanel::engine::LocalSocket {

// Connections that may deliver their request at once; one more is refused before it is read.
inline constexpr int kMaximumConnections = 16;
// The worker threads of the quick requests, of the engine's operations, and of each share
// of long reads (ReadShare): chat reads may run two at a time and knowledge reads one, each
// on threads no other kind of request takes.
inline constexpr int kPromptWorkers = 2;
inline constexpr int kGeneralWorkers = 4;
inline constexpr int kChatReadWorkers = 2;
inline constexpr int kKnowledgeReadWorkers = 1;
// The threads that serve connections, each with its own epoll set over the one listener.
// One per core of an ordinary machine: while the processors are contended every runnable
// thread gets one share, and the connections a loop holds wait whenever it waits, so with
// fewer loops a busy machine leaves the service's answers queued behind the other work.
inline constexpr int kConnectionLoops = 8;

// The file a socket was bound as: only that file is ever removed by its service. The
// change time tells it from a later socket that reuses its freed inode.
struct SocketIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};

  bool operator==(const SocketIdentity& other) const {
    return device == other.device && inode == other.inode &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// Shared by the connection loop's thread, the shutdown thread and the workers; fixed after
// start apart from its atomics, the workers and the loop.
struct ServiceState {
  ServiceState(int listenerFd, std::string path, SocketIdentity bound, NativeEngine& engine,
               MainThreadExecutor& executor, Clock& clock);

  NativeEngine& engine;
  int listener;
  std::string socketPath;
  SocketIdentity boundSocket;
  EngineGate engineGate;
  WorkerPool workers;
  ServiceLoop::Counts counts;
  std::vector<std::unique_ptr<ServiceLoop>> loops;
  MainThreadExecutor& executor;
  Clock& clock;
  // The errno that ended the listener for good; 0 while it serves. Set before the executor
  // stops.
  std::atomic<int> listenerError{0};
  // Set when a stop signal began the shutdown; the listener's end is then expected.
  std::atomic<bool> stopping{false};
};

// The descriptors a service needs free when it starts, counted from what it holds and what
// one operation with a read beside it opens at their peak, so that at the smallest limit it
// accepts every operation of the service still runs:
// - its own, held for good: the listener, the stop signals' pipe (two ends), one connection
//   loop's epoll set and its wake-up;
inline constexpr long kServiceOwnDescriptors = 5;
// - the operation: its connection, and the work of the largest one, a verified file copy
//   (the source, the destination's folder and the staged copy);
inline constexpr long kOperationDescriptors = 1 + 3;
// - the operation's audit records: the lock file and the log, held from the intent to the
//   result (the owner-only walk of the log's folder before them needs no more);
inline constexpr long kAuditAppendDescriptors = 2;
// - one standalone read answered beside it (an audit or chat read): its connection and the
//   folder and files it walks.
inline constexpr long kStandaloneReadDescriptors = 1 + 3;
inline constexpr long kDescriptorsToServe = kServiceOwnDescriptors + kOperationDescriptors +
                                            kAuditAppendDescriptors + kStandaloneReadDescriptors;

// The refusal of a start whose descriptor limit (RLIMIT_NOFILE) leaves fewer than
// kDescriptorsToServe free beside the descriptors already open: the error names the limit
// and the number the service needs, which is then enough at that limit. Nothing when the
// limit leaves room. What a request opens beyond these (a knowledge read, whose command then
// runs it itself) it answers as a shortage of that request.
std::optional<SocketError> descriptorShortage();

// Removes the file at `path` only when it is still the socket `bound` names (checked
// right before the unlink); anything else there (a later service's socket) stays.
void removeSocketIfStill(const std::string& path, SocketIdentity bound);

// Serves `engine` at `path` on the calling thread, which becomes the only thread that
// runs operations. Makes the socket's folder owner-only (a missing one 0700; one open to
// others or owned by another user is refused), replaces a stale socket (one that refuses
// connections), binds, sets mode 0600, listens, starts the connection loops (ServiceLoop)
// and their workers and, once one serves, writes the banner to standard error; a start
// where no loop can serve removes its socket and returns EAGAIN without a banner. The
// stale-socket probe never blocks: a service that is
// stopped or whose backlog is full counts as serving once a short deadline passes.
// After binding, when `boundReportFd` is not -1, writes the socket file's identity to it
// as "DEVICE INODE CHANGE_SECONDS CHANGE_NANOSECONDS\n" in decimal and closes it, so a
// supervisor can tell this socket from a later one. Returns only when it cannot start: the error
// says why (kAlreadyServing when another service answers at the path); a refused folder's
// description names it, the rule it breaks and what to do (base/folder_refusal.h), and a
// failed bind, mode change or listen names the socket path. Once serving, it returns
// only when the listener fails for good: its own socket is then removed and the error is
// the listener's errno. SIGTERM, SIGINT and SIGHUP shut it down: it stops accepting,
// removes its own socket, waits for a running operation (EngineGate::close: a mutation up to
// its socket deadline, at most 30 s, anything else up to 2 s, on `clock`) and, within the
// same bound, until every reply that is ready has been written, writes the audit
// result of every intent still open ("service_stopped" for an operation still running),
// closes the engine's desktop (NativeEngine::closeDesktop: what it changed for its use is
// put back) and then dies of that signal. `clock` must outlive the process.
SocketError serve(const std::string& path, NativeEngine& engine, Clock& clock,
                  int boundReportFd = -1);

}  // namespace orvanel::engine::LocalSocket
