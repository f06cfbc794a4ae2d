#include "engine/front/service_route.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"
#include "engine/service/local_socket.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix =
    "local service socket exists but the request failed; direct fallback refused: ";
const std::string kMayHaveRun = "; the operation may have run; do not retry";

// A one-connection stand-in for the service: reads the request line, then answers
// `reply` (nothing at all when empty) and closes.
class OneShotService {
 public:
  OneShotService(const std::string& path, std::string reply) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    SocketResult<LocalSocket::Address> target = LocalSocket::address(path);
    EXPECT_TRUE(target.ok());
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                     target.value().length),
              0);
    EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
    thread_ = std::thread([this, reply = std::move(reply)] {
      UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
      received_ = LocalSocket::readLine(connection.get(), 1 << 20).ok();
      if (!reply.empty()) (void)LocalSocket::writeAll(connection.get(), reply);
    });
  }
  ~OneShotService() { thread_.join(); }
  bool received() const { return received_; }

 private:
  UniqueFd listener_;
  std::thread thread_;
  bool received_ = false;
};

class ForwardToService : public ::testing::Test {
 protected:
  void SetUp() override { socket_ = root_ + "/s.sock"; }
  test_support::TempDirectory folder_{"orvanel-route-", "/tmp"};
  std::string root_ = folder_.path();
  std::string socket_;
};

TEST_F(ForwardToService, LostReplyOfARequestThatMayHaveRunSaysDoNotRetry) {
  struct Case {
    const char* name;
    Json request;
    std::string reply;  // what the service sends after reading the request
    std::string error;  // the description after the prefix
    bool mayHaveRun;
  };
  const Case cases[] = {
      {"type, connection closed", Json{{"op", "type"}, {"text", "hello"}}, "", "No data available",
       true},
      {"type, reply that is no object", Json{{"op", "type"}}, "[1]\n", "invalid response", true},
      {"type, reply that is no JSON", Json{{"op", "type"}}, "{\n", "", true},
      {"ping", Json{{"op", "ping"}}, "", "No data available", false},
      {"dry run", Json{{"op", "key"}, {"key", "a"}, {"dry_run", true}}, "", "No data available",
       false},
      {"dry run given as text", Json{{"op", "key"}, {"dry_run", "true"}}, "", "No data available",
       true},
      {"web_eval without side effects", Json{{"op", "web_eval"}}, "", "No data available", false},
      {"web_eval with side effects", Json{{"op", "web_eval"}, {"allow_side_effects", true}}, "",
       "No data available", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply;
    {
      OneShotService service(socket_, c.reply);
      reply = forwardToService(socket_, c.request);
      ::unlink(socket_.c_str());
    }
    EXPECT_EQ(reply["error"]["code"], "local_service_unavailable");
    const std::string message = reply["error"]["message"];
    ASSERT_EQ(message.rfind(kPrefix, 0), 0u) << message;
    if (!c.error.empty()) {
      EXPECT_EQ(message, kPrefix + c.error + (c.mayHaveRun ? kMayHaveRun : ""));
    }
    if (c.mayHaveRun) {
      EXPECT_TRUE(message.ends_with(kMayHaveRun));
      EXPECT_EQ(reply["commit_dispatched"], true);
      EXPECT_EQ(reply["retry_safe"], false);
      EXPECT_EQ(reply.size(), 5u);
    } else {
      EXPECT_EQ(reply.size(), 3u) << reply.dump();
    }
  }
}

TEST_F(ForwardToService, RequestNeverWrittenKeepsThePlainFailure) {
  // Bound but not listening: the connection is refused before a byte is written.
  UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
  SocketResult<LocalSocket::Address> target = LocalSocket::address(socket_);
  ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&target.value().address),
                   target.value().length),
            0);
  ASSERT_EQ(::chmod(socket_.c_str(), 0600), 0);
  const Json reply = forwardToService(socket_, Json{{"op", "type"}, {"text", "x"}});
  EXPECT_EQ(reply["error"]["message"], kPrefix + "Connection refused");
  EXPECT_EQ(reply.size(), 3u);
}

TEST_F(ForwardToService, ServiceRepliesPassThroughUnchanged) {
  const std::string busy =
      R"({"error":{"code":"service_busy","message":"the local service connection limit is full"},"ok":false,"protocol":"orvanel.local.v1"})";
  OneShotService service(socket_, busy + "\n");
  const Json reply = forwardToService(socket_, Json{{"op", "type"}});
  EXPECT_EQ(reply, Json::parse(busy));
}

}  // namespace
}  // namespace orvanel::engine
