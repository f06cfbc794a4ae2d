// The local service: one NativeEngine kept alive behind an owner-only Unix stream socket,
// so caches, sessions, the undo stack and recordings survive from one command to the
// next. Each connection carries one request line and one reply line.
#pragma once

#include <atomic>

#include <semaphore>
#include <string>

#include "base/unique_fd.h"
#include "engine/dispatch/native_engine.h"
#include "engine/service/engine_gate.h"
#include "engine/service/socket_error.h"

namespace orvanel::engine::LocalSocket {

inline constexpr int kMaximumConnections = 16;

// Shared by the accept thread and every connection thread; fixed after start.
struct ServiceState {
  ServiceState(int listenerFd, std::string path, NativeEngine& engine, MainThreadExecutor& executor)
      : listener(listenerFd), socketPath(std::move(path)), engineGate(engine, executor),
        executor(executor) {}

  int listener;
  std::string socketPath;
  EngineGate engineGate;
  std::counting_semaphore<kMaximumConnections> connectionSlots{kMaximumConnections};
  MainThreadExecutor& executor;
  // The errno that ended the listener for good; 0 while it serves. Set before the executor
  // stops.
  std::atomic<int> listenerError{0};
};

// Serves `engine` at `path` on the calling thread, which becomes the only thread that
// runs operations. Makes the socket's folder owner-only (a missing one 0700; one open to
// others or owned by another user is refused), replaces a stale socket (one that refuses
// connections), binds, sets mode 0600, listens, writes the banner to standard error and
// starts the accept thread. Returns only when it cannot start: the error says why
// (kAlreadyServing when another service answers at the path). Once serving, it returns
// only when the listener fails for good: the socket is then removed and the error is the
// listener's errno.
SocketError serve(const std::string& path, NativeEngine& engine);

// Serves one connection: peer check, one request line of at most 1 MiB, the gate, one
// reply line. Always closes the connection.
void handleClient(UniqueFd connection, EngineGate& engineGate);

}  // namespace orvanel::engine::LocalSocket
