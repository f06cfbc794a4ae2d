#include "engine/service/local_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

TEST(LocalSocket, ClientDeadlineSeconds) {
  struct Case {
    Json request;
    int seconds;
  };
  const Case cases[] = {
      {Json{{"op", "ping"}}, 30},
      {Json::object(), 30},
      {Json{{"op", 5}}, 30},
      {Json{{"op", "web_profile_start"}}, 20},
      {Json{{"op", "settle"}, {"timeout_ms", 100}}, 2},
      {Json{{"op", "settle"}, {"timeout_ms", 101}}, 2},
      {Json{{"op", "settle"}, {"timeout_ms", -4}}, 2},
      {Json{{"op", "settle"}, {"timeout_ms", 1000}}, 3},
      {Json{{"op", "settle"}, {"timeout_ms", 29999}}, 31},
      {Json{{"op", "settle"}, {"timeout_ms", 60000}}, 32},
      {Json{{"op", "settle"}, {"timeout_ms", 18446744073709551615ull}}, 32},
      {Json{{"op", "settle"}, {"timeout_ms", "5000"}}, 7},
      {Json{{"op", "settle"}}, 7},
      {Json{{"op", "ax_watch"}, {"duration_ms", 30000}}, 35},
      {Json{{"op", "ax_watch"}, {"duration_ms", 90000}}, 35},
      {Json{{"op", "ax_watch"}, {"duration_ms", 1000}}, 30},
      {Json{{"op", "ax_watch"}, {"duration_ms", 30000.0}}, 30},
      {Json{{"op", "ax_watch"}}, 30},
      {Json{{"op", "wait"}, {"timeout_ms", 60000}}, 65},
      {Json{{"op", "wait"}, {"timeout_ms", 600000}}, 65},
      {Json{{"op", "wait"}, {"timeout_ms", 26000}}, 31},
      {Json{{"op", "wait"}, {"timeout_ms", -1}}, 30},
      {Json{{"op", "click_text"}, {"timeout_ms", 40000}}, 45},
      {Json{{"op", "click_text"}, {"timeout_ms", "40000"}}, 30},
      {Json{{"op", "input_plan"}, {"timeout_ms", 60000}}, 30},
      // Reads of whole chat archives are waited for as long as they may run on a loaded machine.
      {Json{{"op", "chat_search"}, {"query", "x"}}, 600},
      {Json{{"op", "chat_list"}}, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(LocalSocket::clientDeadlineSeconds(c.request), c.seconds);
  }
}

TEST(LocalSocket, AddressTakesAtMost103BytesAndNeverCuts) {
  const std::string path103 = "/" + std::string(102, 'p');
  SocketResult<LocalSocket::Address> accepted = LocalSocket::address(path103);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(std::string(accepted.value().address.sun_path), path103);
  EXPECT_EQ(accepted.value().length, offsetof(sockaddr_un, sun_path) + 104);
  SocketResult<LocalSocket::Address> refused = LocalSocket::address(path103 + "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().isOrvanel(SocketError::kPathTooLong));
  EXPECT_EQ(refused.error().description, "socket path is too long: " + path103 +
                                            "x is 104 bytes, a socket path holds at most 103: give --socket a shorter one");
}

// Reads what `written` leaves in the socket after the writing side has closed.
SocketResult<std::string> readAfterWriting(const std::string& written, std::size_t limit) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd reader(ends[0]);
  std::thread writer([fd = ends[1], written] {
    UniqueFd own(fd);
    EXPECT_FALSE(LocalSocket::writeAll(own.get(), written).has_value());
  });
  SocketResult<std::string> line = LocalSocket::readLine(reader.get(), limit);
  writer.join();
  return line;
}

TEST(LocalSocket, ReadLineLimits) {
  struct Case {
    const char* name;
    std::string written;
    std::size_t limit;
    std::optional<std::string> line;
    int error;
  };
  const std::string mebibyte(1048576, 'a');
  const Case cases[] = {
      {"exactly the limit", mebibyte + "\n", 1048576, mebibyte, 0},
      {"exactly the limit without a line feed", mebibyte, 1048576, mebibyte, 0},
      {"one byte more", mebibyte + "a\n", 1048576, std::nullopt, EMSGSIZE},
      {"rest after the line feed dropped", "one\ntwo\n", 100, "one", 0},
      {"empty line", "\nrest", 100, std::nullopt, ENODATA},
      {"nothing at all", "", 100, std::nullopt, ENODATA},
      {"limit of one", "x", 1, "x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketResult<std::string> line = readAfterWriting(c.written, c.limit);
    if (c.line) {
      ASSERT_TRUE(line.ok()) << line.error().description;
      EXPECT_EQ(line.value(), *c.line);
    } else {
      ASSERT_FALSE(line.ok());
      EXPECT_TRUE(line.error().isPosix(c.error)) << line.error().description;
    }
  }
}

TEST(LocalSocket, ReadLineReportsTheReceiveTimeOut) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd reader(ends[0]), silent(ends[1]);
  const timeval shortest{0, 1000};
  ASSERT_EQ(::setsockopt(reader.get(), SOL_SOCKET, SO_RCVTIMEO, &shortest, sizeof shortest), 0);
  SocketResult<std::string> line = LocalSocket::readLine(reader.get(), 10);
  ASSERT_FALSE(line.ok());
  EXPECT_TRUE(line.error().isPosix(EAGAIN));
  EXPECT_EQ(line.error().description, "Resource temporarily unavailable");
}

// A peer that sends one more byte each time the reader looks at the clock, while the clock
// moves on two seconds: a client that would keep a read alive for ever with a trickle.
class TricklingPeerClock final : public Clock {
 public:
  explicit TricklingPeerClock(int peer) : peer_(peer) {}
  MonotonicTime monotonicNow() const override {
    EXPECT_EQ(::send(peer_, "x", 1, MSG_NOSIGNAL), 1);
    uptime_ += std::chrono::seconds(2);
    return uptime_;
  }
  WallTime wallNow() const override { return WallTime(); }
  void sleepFor(Duration duration) const override { uptime_ += duration; }

 private:
  int peer_;
  mutable MonotonicTime uptime_{0};
};

TEST(LocalSocket, ReadLineDeadlineBoundsTheWholeLineNotEachRead) {
  struct Case {
    const char* name;
    std::string writtenFirst;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"a line that is whole in time", "ping\n", "ping"},
      {"a trickle that never ends its line", "p", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    UniqueFd reader(ends[0]), peer(ends[1]);
    ASSERT_FALSE(LocalSocket::writeAll(peer.get(), c.writtenFirst).has_value());
    TricklingPeerClock clock(peer.get());
    SocketResult<std::string> line =
        LocalSocket::readLine(reader.get(), 1024, LocalSocket::ReadDeadline{&clock, std::chrono::seconds(5)});
    if (c.line) {
      ASSERT_TRUE(line.ok()) << line.error().description;
      EXPECT_EQ(line.value(), *c.line);
    } else {
      ASSERT_FALSE(line.ok());
      EXPECT_TRUE(line.error().isPosix(EAGAIN)) << line.error().description;
    }
  }
}

TEST(LocalSocket, WriteToAClosedPeerFailsWithoutASignal) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd writer(ends[0]);
  ::close(ends[1]);
  std::optional<SocketError> error = LocalSocket::writeAll(writer.get(), "x\n");
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->isPosix(EPIPE));
}

class SocketFiles : public ::testing::Test {
 protected:
  // Binds a socket at `path` with `mode`; the descriptor stays open while the test runs.
  void bindSocket(const std::string& path, mode_t mode) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    SocketResult<LocalSocket::Address> target = LocalSocket::address(path);
    ASSERT_TRUE(target.ok());
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                     target.value().length),
              0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    bound_.push_back(std::move(fd));
  }

  test_support::TempDirectory folder_{"orvanel-socket-", "/tmp"};
  std::string root_ = folder_.path();
  std::vector<UniqueFd> bound_;
};

TEST_F(SocketFiles, ValidateSocketFile) {
  bindSocket(root_ + "/private.sock", 0600);
  bindSocket(root_ + "/group.sock", 0660);
  bindSocket(root_ + "/other.sock", 0604);
  fs::create_symlink(root_ + "/private.sock", root_ + "/link.sock");
  { UniqueFd file(::open((root_ + "/file").c_str(), O_CREAT | O_WRONLY, 0600)); }
  fs::create_directory(root_ + "/folder");
  struct Case {
    const char* name;
    int serviceCode;  // 0: valid, -1: the POSIX error ENOENT
  };
  const Case cases[] = {
      {"private.sock", 0},
      {"group.sock", SocketError::kNotOwnerOnly},
      {"other.sock", SocketError::kNotOwnerOnly},
      {"link.sock", SocketError::kNotASocket},
      {"file", SocketError::kNotASocket},
      {"folder", SocketError::kNotASocket},
      {"missing", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SocketError> error = LocalSocket::validateSocketFile(root_ + "/" + c.name);
    if (c.serviceCode == 0) {
      EXPECT_FALSE(error.has_value());
    } else if (c.serviceCode < 0) {
      ASSERT_TRUE(error.has_value());
      EXPECT_TRUE(error->isPosix(ENOENT));
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_TRUE(error->isOrvanel(c.serviceCode)) << error->description;
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
