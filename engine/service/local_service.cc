// Start-up checks, the accept thread and the per-connection threads of the service.
#include "engine/service/local_service.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "base/json_reader.h"
#include "base/private_directory.h"
#include "engine/protocol/process_output.h"
#include "engine/protocol/result_envelope.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine::LocalSocket {
namespace {

constexpr int kConnectionSeconds = 5;
constexpr auto kDescriptorPause = std::chrono::milliseconds(100);

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

UniqueFd streamSocket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Something exists at the path: refuse it unless it is our own socket with nobody
// listening, which a killed service leaves behind.
std::optional<SocketError> clearStaleSocket(const std::string& path) {
  if (std::optional<SocketError> invalid = validateSocketFile(path)) return invalid;
  UniqueFd probe = streamSocket();
  if (!probe.valid()) return SocketError::posix(ENOTSOCK);
  SocketResult<Address> target = address(path);
  if (!target.ok()) return target.error();
  int error = 0;
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                target.value().length) != 0) {
    error = errno;
  }
  probe.reset();
  if (error == 0) return SocketError::orvanel(SocketError::kAlreadyServing);
  if (error != ECONNREFUSED) return SocketError::posix(error);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SocketError::posix(errno);
  return std::nullopt;
}

void writeReply(int fd, const Json& reply) {
  SocketResult<std::string> line = encodeLine(reply);
  // An unencodable reply is sent as an empty line; write errors are ignored on purpose:
  // the client may have gone.
  (void)writeAll(fd, line.ok() ? line.value() : std::string("\n"));
}

// Ends the service: the socket goes, and serve() returns the error on the main thread.
void listenerFailed(ServiceState& state, int error) {
  writeStandardError("Orvanel listener failed: errno=" + std::to_string(error) + "\n");
  ::close(state.listener);
  ::unlink(state.socketPath.c_str());
  state.listenerError = error;
  state.executor.stop();
}

struct Connection {
  ServiceState* state;
  int fd;
};

void* serveConnection(void* argument) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(argument));
  handleClient(UniqueFd(connection->fd), connection->state->engineGate);
  connection->state->connectionSlots.release();
  return nullptr;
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

void acceptClients(ServiceState& state) {
  while (true) {
    const int accepted = ::accept4(state.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      const int error = errno;
      switch (error) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EAGAIN:
          continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          // Descriptors and memory come back as connections close.
          std::this_thread::sleep_for(kDescriptorPause);
          continue;
        default:
          listenerFailed(state, error);
          return;
      }
    }
    UniqueFd connection(accepted);
    setTimeouts(connection.get(), kConnectionSeconds);
    if (!state.connectionSlots.try_acquire()) {
      writeReply(connection.get(),
                 failure("service_busy", "the local service connection limit is full"));
      continue;
    }
    auto work = std::make_unique<Connection>(Connection{&state, connection.get()});
    if (startDetached(serveConnection, work.get())) {
      work.release();
      connection.release();
    } else {
      // No thread to serve it: the connection closes unanswered and its slot returns.
      state.connectionSlots.release();
    }
  }
}

}  // namespace

void handleClient(UniqueFd connection, EngineGate& engineGate) {
  const int fd = connection.get();
  if (checkPeerIsOwner(fd)) {
    writeReply(
        fd, failure("unauthorized_peer", "local socket peer UID does not match the service owner"));
    return;
  }
  SocketResult<std::string> line = readLine(fd, kMaximumRequestBytes);
  if (!line.ok()) {
    writeReply(fd, failure("io_error", line.error().description));
    return;
  }
  Result<Json> request = parseJsonDocument(line.value());
  if (!request) {
    writeReply(fd, failure("io_error", request.error()));
    return;
  }
  if (!request.value().is_object()) {
    writeReply(fd, failure("invalid_json", "request must be a JSON object"));
    return;
  }
  setTimeouts(fd, clientDeadlineSeconds(request.value()));
  writeReply(fd, engineGate.dispatch(request.value()));
}

SocketError serve(const std::string& path, NativeEngine& engine) {
  if (std::error_code folder = ensurePrivateDirectory(folderOf(path))) {
    return SocketError::posix(folder.value());
  }
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (std::optional<SocketError> refused = clearStaleSocket(path)) return *refused;
  }
  SocketResult<Address> target = address(path);
  if (!target.ok()) return target.error();
  UniqueFd listener = streamSocket();
  if (!listener.valid()) return SocketError::posix(ENOTSOCK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
             target.value().length) != 0) {
    return SocketError::posix(errno);
  }
  if (::chmod(path.c_str(), 0600) != 0) return SocketError::posix(EACCES);
  if (::listen(listener.get(), kMaximumConnections) != 0) return SocketError::posix(EINVAL);

  // A client that goes away must cost a failed send, never the process.
  ::signal(SIGPIPE, SIG_IGN);
  writeStandardError("Orvanel Computer serving locally at " + path + "\n");

  static MainThreadExecutor executor;
  executor.adoptCallingThread();
  // The state lives as long as the process: detached threads refer to it.
  static ServiceState* state = new ServiceState(listener.release(), path, engine, executor);
  if (!startDetached(
          [](void* argument) -> void* {
            acceptClients(*static_cast<ServiceState*>(argument));
            return nullptr;
          },
          state)) {
    listenerFailed(*state, EAGAIN);
  }
  while (!executor.stopped()) executor.runFor(std::chrono::seconds(60));
  return SocketError::posix(state->listenerError);
}

}  // namespace orvanel::engine::LocalSocket
