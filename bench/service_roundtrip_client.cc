// Measures round trips to a local service: COUNT sequential connections to SOCKET, each
// sending {"op":"ping"} and reading one reply line. Prints the median and the 90th
// percentile in microseconds as "median_us=M p90_us=P".
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool roundTrip(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  static const char kRequest[] = "{\"op\":\"ping\"}\n";
  ok = ok && ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1;
  char buffer[4096];
  bool lineFeed = false;
  while (ok && !lineFeed) {
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0)
      ok = false;
    else
      lineFeed = std::memchr(buffer, '\n', static_cast<std::size_t>(count)) != nullptr;
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: service_roundtrip_client SOCKET COUNT\n");
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  const int count = std::atoi(argv[2]);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!roundTrip(address)) {
      std::fprintf(stderr, "round trip %d failed\n", i);
      return 1;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("median_us=%.1f p90_us=%.1f\n", micros[micros.size() / 2],
              micros[micros.size() * 9 / 10]);
  return 0;
}
