// The floor that bench/service_load compares the service with: the least a server can do
// for one ping per connection on the same socket with the same listen backlog. Sixteen
// threads accept on the listener and each answers its own connection at once with a fixed
// ping result; no peer check, no parsing, no hand-over, no deadlines.
//
//   minimal_ping_server SOCKET
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBacklog = 16;
constexpr int kThreads = 16;
constexpr char kReply[] =
    "{\"ok\":true,\"protocol\":\"orvanel.local.v1\",\"result\":{\"operation\":\"ping\"}}\n";

void answerPings(int listener) {
  char request[4096];
  while (true) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (::read(connection, request, sizeof request) > 0) {
      (void)!::write(connection, kReply, sizeof kReply - 1);
    }
    ::close(connection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
    std::fprintf(stderr, "usage: minimal_ping_server SOCKET\n");
    return 2;
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, kBacklog) != 0) {
    std::perror("minimal_ping_server");
    return 1;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(answerPings, listener);
  for (std::thread& thread : threads) thread.join();
}
