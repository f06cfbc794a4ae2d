#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace orvanel {
namespace {

struct Pair {
  UniqueFd reader;
  UniqueFd writer;
};

Pair socketPair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string drain(int fd, std::size_t size) {
  std::string read(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, read.data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  read.resize(done);
  return read;
}

TEST(WriteAll, WritesABufferLargerThanOneWriteTakes) {
  // Bigger than a socket buffer: the loop must resume after short writes while the other
  // end reads.
  const std::string bytes(4 << 20, 'x');
  for (const bool viaSend : {false, true}) {
    SCOPED_TRACE(viaSend ? "sendAll" : "writeAll");
    Pair pair = socketPair();
    std::string received;
    std::thread reader([&] { received = drain(pair.reader.get(), bytes.size()); });
    const std::error_code error =
        viaSend ? sendAll(pair.writer.get(), bytes) : writeAll(pair.writer.get(), bytes);
    reader.join();
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_EQ(received, bytes);
  }
}

TEST(WriteAll, ReportsTheFailingCallsErrno) {
  EXPECT_EQ(writeAll(-1, "x"), std::error_code(EBADF, std::generic_category()));
  EXPECT_FALSE(writeAll(-1, ""));  // nothing to write is never an error

  // A peer that has gone: send reports EPIPE and the process lives on.
  Pair pair = socketPair();
  pair.reader.reset();
  EXPECT_EQ(sendAll(pair.writer.get(), "lost"), std::error_code(EPIPE, std::generic_category()));
}

}  // namespace
}  // namespace orvanel
