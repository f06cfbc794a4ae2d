// realtime_send: the main thread's cost of sending one 100 ms microphone chunk (4,800
// bytes) on a ready client connected over loopback TLS, next to the floor of copying the
// chunk into a fresh buffer and encoding it as Base64.
//
//   realtime_send URL CALLS_FILE
//
// First it sends PACED chunks a few milliseconds apart and writes each call's monotonic
// time to CALLS_FILE, one a line, so the driver can match them with the stand-in's record
// and report how long each frame took to reach the service. Then it runs the floor and the
// send side by side, in alternating blocks of ten, over TOTAL chunks and prints one JSON
// line: the median over blocks of the main thread's CPU time per chunk for both (the cost:
// neither other processes nor the network work the kernel now and then charges to whichever
// thread is running inflate a median), their means, and their wall time.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/memory/allocator_policy.h"
#include "base/base64.h"
#include "bench/realtime_bench_client.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using namespace orvanel::app::bench;

constexpr std::size_t kChunkBytes = 4800;
constexpr int kPaced = 500;
constexpr double kPaceSeconds = 0.004;
constexpr int kTotal = 10000;
// Small blocks with pauses that let the link drain, as a microphone's 100 ms chunks do:
// the stand-in reads far slower than the client can send.
constexpr int kBlock = 10;
constexpr double kBlockPauseSeconds = 0.02;

double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

double wallNs() {
  return std::chrono::duration<double, std::nano>(SteadyClock::now().time_since_epoch()).count();
}

std::string pseudoAudio() {
  std::string bytes(kChunkBytes, '\0');
  unsigned state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator policy the app itself runs with.
  applyAllocatorPolicy();
  if (argc != 3) {
    std::fprintf(stderr, "usage: realtime_send URL CALLS_FILE\n");
    return 2;
  }
  GlibMainLoop loop;
  WsIoThread io;
  std::unique_ptr<RealtimeClient> client = standInClient(argv[1], loop, io);
  bool ready = false;
  client->onEvent = [&ready](const RealtimeEvent& event) {
    if (event.kind == RealtimeEvent::Kind::kReady) ready = true;
  };
  client->connect();
  iterateUntil(
      loop, [&ready] { return ready; }, 30, "the setup to be confirmed");

  const std::string chunk = pseudoAudio();

  std::vector<double> calls;
  calls.reserve(kPaced);
  for (int i = 0; i < kPaced; ++i) {
    calls.push_back(monotonicSeconds());
    client->sendAudio(chunk);
    iterateFor(loop, kPaceSeconds);
  }
  std::ofstream out(argv[2]);
  out.precision(9);
  for (double t : calls) out << std::fixed << t << '\n';
  out.close();

  std::size_t sink = 0;
  std::vector<double> floorCpu, sendCpu;  // per block, ns per chunk
  double floorWallNs = 0;
  double sendWallNs = 0;
  for (int done = 0; done < kTotal; done += kBlock) {
    double wall = wallNs();
    double cpu = threadCpuNs();
    for (int i = 0; i < kBlock; ++i) {
      std::string copy(chunk.data(), chunk.size());
      sink += base64Encode(copy).size();
    }
    floorCpu.push_back((threadCpuNs() - cpu) / kBlock);
    floorWallNs += wallNs() - wall;

    wall = wallNs();
    cpu = threadCpuNs();
    for (int i = 0; i < kBlock; ++i) client->sendAudio(chunk);
    sendCpu.push_back((threadCpuNs() - cpu) / kBlock);
    sendWallNs += wallNs() - wall;
    // Lets the I/O thread write the block before the next one is timed.
    iterateFor(loop, kBlockPauseSeconds);
    if (!client->isReady()) {
      std::fprintf(stderr, "the link dropped while sending\n");
      return 1;
    }
  }
  const double floorNs = median(floorCpu);
  const double sendNs = median(sendCpu);
  std::printf(
      "{\"chunks\":%d,\"floor_cpu_ns\":%.0f,\"send_cpu_ns\":%.0f,\"ratio\":%.2f,\"floor_mean_cpu_"
      "ns\":%.0f,"
      "\"send_mean_cpu_ns\":%.0f,\"floor_wall_ns\":%.0f,\"send_wall_ns\":%.0f,\"sink\":%zu}\n",
      kTotal, floorNs, sendNs, sendNs / floorNs, mean(floorCpu), mean(sendCpu),
      floorWallNs / kTotal, sendWallNs / kTotal, sink);
  std::fflush(stdout);
  iterateFor(loop, 0.5);
  client.reset();
  io.drain(1500);
  return 0;
}
