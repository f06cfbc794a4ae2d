// Drives a local service with many concurrent clients and judges every answer: each request
// must get exactly one well-formed reply line (a result envelope, a "service_busy" refusal
// included) and then the end of the connection. Used by the CI load check and by
// bench/service_load.
//
//   service_load_client SOCKET --clients N --seconds S [--mix ping|mixed] [--hostile]
//                       [--foreign-uid UID] [--rate R]
//
// Without --rate the clients run a closed loop: each sends its next request when the answer
// to the last one came. With --rate the clients together offer R requests per second (an open
// loop, as users and agents do): each sends on its own fixed schedule, spread evenly, and a
// request's latency counts from when it was due, so a reply that delays the next send is
// charged to that send too.
//
// Prints one JSON object: the counts of requests and of each kind of answer, the requests
// of mutating operations that the service admitted, the latency percentiles of answered
// pings and the slowest answer of any worker request, in microseconds. --hostile adds, for
// the whole run, a client that sends half a request and stalls, one that never reads its
// replies, and one that sends oversized and garbage requests; their answers are judged too.
// --foreign-uid makes one connection from a child process running as that user, whose
// answer must be "unauthorized_peer".
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kSocketSeconds = 40;

struct Options {
  std::string socket;
  int clients = 1;
  double seconds = 1;
  bool mixed = false;
  bool hostile = false;
  int foreignUid = -1;
  // Requests per second offered by all clients together; 0 for a closed loop.
  double rate = 0;
};

// How one request ended, from the client's side.
enum class Answer { kResult, kBusyOperation, kBusyConnections, kFailure, kMalformed, kMissing };

struct Exchange {
  Answer answer = Answer::kMissing;
  std::string code;
};

class Connection {
 public:
  explicit Connection(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const timeval timeout{kSocketSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    connected_ = fd_ >= 0 &&
                 ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }

  // Sends every byte; a peer that stopped reading (it answered already) is not an error.
  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
  }

  // Reads to the end of the connection and judges what came: exactly one line holding a
  // result envelope.
  Exchange judgeReply() {
    std::string bytes;
    char buffer[65536];
    while (true) {
      const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return judge(bytes);
  }

 private:
  static Exchange judge(const std::string& bytes) {
    Exchange exchange;
    if (bytes.empty()) return exchange;
    exchange.answer = Answer::kMalformed;
    const std::size_t feed = bytes.find('\n');
    if (feed != bytes.size() - 1) return exchange;
    const Json reply = Json::parse(bytes.substr(0, feed), nullptr, false);
    if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean() ||
        reply.value("protocol", "") != "orvanel.local.v1") {
      return exchange;
    }
    if (reply["ok"].get<bool>()) {
      exchange.answer = Answer::kResult;
      return exchange;
    }
    const Json error = reply.value("error", Json());
    if (!error.is_object() || !error.value("code", Json()).is_string() ||
        !error.value("message", Json()).is_string()) {
      return exchange;
    }
    exchange.code = error["code"].get<std::string>();
    const std::string message = error["message"].get<std::string>();
    if (exchange.code != "service_busy") {
      exchange.answer = Answer::kFailure;
    } else if (message == "the local service connection limit is full") {
      exchange.answer = Answer::kBusyConnections;
    } else {
      exchange.answer = Answer::kBusyOperation;
    }
    return exchange;
  }

  int fd_ = -1;
  bool connected_ = false;
};

struct Request {
  const char* line;
  bool ping;
  bool mutating;
};

constexpr Request kPing{"{\"op\":\"ping\"}\n", true, false};
constexpr Request kMixed[] = {
    kPing,
    {"{\"limit\":5,\"op\":\"windows\"}\n", false, false},
    {"{\"dry_run\":false,\"key\":\"a\",\"op\":\"key\"}\n", false, true},
};

struct Tally {
  std::mutex mutex;
  long requests = 0;
  long results = 0;
  long busyOperation = 0;
  long busyConnections = 0;
  long failures = 0;
  long malformed = 0;
  long missing = 0;
  long notConnected = 0;
  long mutatingAdmitted = 0;
  Json failureCodes = Json::object();
  std::vector<double> pingMicros;
  double slowestMicros = 0;

  void add(const Request& request, const Exchange& exchange, double micros) {
    std::lock_guard lock(mutex);
    ++requests;
    slowestMicros = std::max(slowestMicros, micros);
    switch (exchange.answer) {
      case Answer::kResult:
        ++results;
        break;
      case Answer::kBusyOperation:
        ++busyOperation;
        break;
      case Answer::kBusyConnections:
        ++busyConnections;
        break;
      case Answer::kFailure:
        ++failures;
        failureCodes[exchange.code] = failureCodes.value(exchange.code, 0) + 1;
        break;
      case Answer::kMalformed:
        ++malformed;
        break;
      case Answer::kMissing:
        ++missing;
        break;
    }
    const bool admitted = exchange.answer == Answer::kResult || exchange.answer == Answer::kFailure;
    if (request.mutating && admitted) ++mutatingAdmitted;
    if (request.ping && admitted) pingMicros.push_back(micros);
  }
};

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[index];
}

// Sleeps until `due` unless that has passed.
void waitUntil(Clock::time_point due) {
  if (Clock::now() < due) std::this_thread::sleep_until(due);
}

void worker(const Options& options, int index, Clock::time_point begin, Clock::time_point end,
            Tally& tally) {
  // In an open loop each client sends every `period`, offset by its share of one period.
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.rate > 0 ? options.clients / options.rate : 0));
  Clock::time_point due = begin + period * index / options.clients;
  for (long round = index; Clock::now() < end; ++round) {
    const Request& request =
        options.mixed ? kMixed[static_cast<std::size_t>(round) % std::size(kMixed)] : kPing;
    if (options.rate > 0) {
      waitUntil(due);
      if (due >= end) break;
    }
    const Clock::time_point start = options.rate > 0 ? due : Clock::now();
    due += period;
    Connection connection(options.socket);
    if (!connection.connected()) {
      std::lock_guard lock(tally.mutex);
      ++tally.notConnected;
      continue;
    }
    connection.send(request.line);
    const Exchange exchange = connection.judgeReply();
    tally.add(request, exchange,
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

// The hostile clients' answers, judged like the workers'. Each expects an error code.
struct HostileTally {
  std::mutex mutex;
  long requests = 0;
  long expected = 0;
  Json unexpected = Json::array();

  void add(const char* what, const Exchange& exchange, const char* code) {
    std::lock_guard lock(mutex);
    ++requests;
    if (exchange.answer == Answer::kFailure && exchange.code == code) {
      ++expected;
    } else if (exchange.answer != Answer::kBusyConnections) {
      unexpected.push_back(std::string(what) + ": " +
                           (exchange.code.empty() ? "no well-formed answer" : exchange.code));
    } else {
      ++expected;
    }
  }
};

void stallAfterHalfARequest(const Options& options, Clock::time_point end, HostileTally& tally) {
  while (Clock::now() < end) {
    Connection connection(options.socket);
    if (!connection.connected()) continue;
    connection.send("{\"op\":\"pi");
    tally.add("half a request", connection.judgeReply(), "io_error");
  }
}

void neverReadReplies(const Options& options, Clock::time_point end) {
  while (Clock::now() < end) {
    Connection connection(options.socket);
    if (!connection.connected()) continue;
    connection.send(kMixed[1].line);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

void oversizeAndGarbage(const Options& options, Clock::time_point end, HostileTally& tally) {
  const std::string oversize(1048578, ' ');
  const std::string garbage("\x00\xff{{garbage\n", 13);
  for (long round = 0; Clock::now() < end; ++round) {
    Connection connection(options.socket);
    if (!connection.connected()) continue;
    connection.send(round % 2 == 0 ? oversize : garbage);
    tally.add(round % 2 == 0 ? "oversize" : "garbage", connection.judgeReply(), "io_error");
  }
}

// One connection made as another user, from a child process; its answer must be the peer
// refusal.
void foreignClient(const Options& options, HostileTally& tally) {
  int report[2];
  if (::pipe(report) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    char answer = 'x';
    if (::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(options.foreignUid)) == 0 &&
        ::setuid(static_cast<uid_t>(options.foreignUid)) == 0) {
      Connection connection(options.socket);
      if (connection.connected()) {
        connection.send(kPing.line);
        const Exchange exchange = connection.judgeReply();
        if (exchange.answer == Answer::kFailure && exchange.code == "unauthorized_peer") {
          answer = 'r';
        } else {
          answer = exchange.answer == Answer::kBusyConnections ? 'b' : 'w';
        }
      } else {
        answer = 'c';
      }
    }
    (void)!::write(report[1], &answer, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char answer = 0;
  (void)!::read(report[0], &answer, 1);
  ::close(report[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  std::lock_guard lock(tally.mutex);
  ++tally.requests;
  if (answer == 'r' || answer == 'b') {
    ++tally.expected;
  } else {
    tally.unexpected.push_back(std::string("another user's client: ") + answer);
  }
}

bool parse(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.socket = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--clients" && hasValue) {
      options.clients = std::atoi(argv[++i]);
    } else if (word == "--seconds" && hasValue) {
      options.seconds = std::atof(argv[++i]);
    } else if (word == "--mix" && hasValue) {
      options.mixed = std::string(argv[++i]) == "mixed";
    } else if (word == "--hostile") {
      options.hostile = true;
    } else if (word == "--foreign-uid" && hasValue) {
      options.foreignUid = std::atoi(argv[++i]);
    } else if (word == "--rate" && hasValue) {
      options.rate = std::atof(argv[++i]);
    } else {
      return false;
    }
  }
  return options.clients > 0 && options.seconds > 0 && options.rate >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: service_load_client SOCKET --clients N --seconds S [--mix ping|mixed] "
                 "[--hostile] [--foreign-uid UID] [--rate R]\n");
    return 2;
  }
  Tally tally;
  HostileTally hostile;
  const Clock::time_point started = Clock::now();
  const Clock::time_point end = started + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(options.seconds));
  // Forks before any thread exists.
  if (options.foreignUid >= 0) foreignClient(options, hostile);
  std::vector<std::thread> threads;
  for (int i = 0; i < options.clients; ++i) {
    threads.emplace_back(worker, std::cref(options), i, started, end, std::ref(tally));
  }
  if (options.hostile) {
    threads.emplace_back(stallAfterHalfARequest, std::cref(options), end, std::ref(hostile));
    threads.emplace_back(neverReadReplies, std::cref(options), end);
    threads.emplace_back(oversizeAndGarbage, std::cref(options), end, std::ref(hostile));
  }
  for (std::thread& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

  const Json summary = {
      {"clients", options.clients},
      {"seconds", elapsed},
      {"offered_per_second", options.rate},
      {"requests", tally.requests},
      {"results", tally.results},
      {"failures", tally.failures},
      {"failure_codes", tally.failureCodes},
      {"busy_operation", tally.busyOperation},
      {"busy_connections", tally.busyConnections},
      {"malformed", tally.malformed},
      {"missing", tally.missing},
      {"not_connected", tally.notConnected},
      {"mutating_admitted", tally.mutatingAdmitted},
      {"answered_pings", tally.pingMicros.size()},
      {"pings_per_second", static_cast<double>(tally.pingMicros.size()) / elapsed},
      {"ping_p50_us", percentile(tally.pingMicros, 0.50)},
      {"ping_p99_us", percentile(tally.pingMicros, 0.99)},
      {"slowest_us", tally.slowestMicros},
      {"hostile_requests", hostile.requests},
      {"hostile_expected", hostile.expected},
      {"hostile_unexpected", hostile.unexpected},
  };
  std::printf("%s\n", summary.dump().c_str());
  return 0;
}
