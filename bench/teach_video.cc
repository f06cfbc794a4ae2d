// teach_video: the cost of a demonstration's video work, each side by side with ffmpeg.
//
//   teach_video writer WIDTH HEIGHT FRAMES WORK  FRAMES BGRA pictures of a moving pattern,
//       made once and also written raw to WORK/frames.raw; then our segment writer with the
//       recorder's settings against `ffmpeg -f rawvideo ... -c:v libx264 -preset veryfast
//       -g 10 -b:v 6M` on the same frames. Prints each one's seconds, our frames per second
//       and the ratio ours / ffmpeg. Goals: the ratio at most 1.1, and ours above 5 frames a
//       second (the recorder's rate).
//   teach_video stills SECONDS WORK  a segment of SECONDS at 5 pictures a second (every
//       picture different) by our writer; then the stills work (one a second plus 20 action
//       offsets) against `ffmpeg -i seg.mp4 -vf fps=1 -q:v 3 v%04d.jpg`, in 5 rounds that
//       alternate which side goes first, each with the machine's load. Prints each one's median
//       seconds per minute of video and the ratio ffmpeg / ours (speed, higher is better).
//       Goal: the ratio at least 1.0.
// Each goal is printed met or NOT met; the exit status is 1 when one is not met.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/media/video_segment_writer.h"
#include "app/teach/teach_stills.h"

namespace {

using orvanel::app::TeachSummary;
using orvanel::app::media::VideoSegmentWriter;
using orvanel::app::media::VideoSettings;

constexpr int kRounds = 5;

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string loadText() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A diagonal gradient that moves 8 pixels a picture, with a block crossing the screen.
std::vector<std::uint8_t> movingPicture(int width, int height, int index) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x + index * 8);
      p[1] = static_cast<std::uint8_t>(y + index * 4);
      p[2] = static_cast<std::uint8_t>((x + y) / 4);
      p[3] = 255;
      if (x / 64 == index % (width / 64) && y < height / 3) p[0] = p[1] = p[2] = 250;
    }
  }
  return pixels;
}

bool runPeer(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int writer(int width, int height, int frames, const std::string& work) {
  std::vector<std::vector<std::uint8_t>> pictures;
  {
    std::ofstream raw(work + "/frames.raw", std::ios::binary);
    for (int i = 0; i < frames; ++i) {
      pictures.push_back(movingPicture(width, height, i));
      raw.write(reinterpret_cast<const char*>(pictures.back().data()),
                static_cast<std::streamsize>(pictures.back().size()));
    }
  }
  std::filesystem::remove(work + "/ours.mp4");
  VideoSettings settings;
  settings.width = width;
  settings.height = height;
  const auto oursStart = std::chrono::steady_clock::now();
  auto made = VideoSegmentWriter::create(work + "/ours.mp4", settings);
  if (!made.ok()) {
    std::fprintf(stderr, "teach_video: %s\n", made.error().c_str());
    return 1;
  }
  for (int i = 0; i < frames; ++i) {
    if (!made.value()->append(pictures[i].data(), width, height, 0, i * 200'000'000LL).ok()) return 1;
  }
  if (!made.value()->finish().ok()) return 1;
  const double ours = secondsSince(oursStart);

  const std::string peer = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" +
                           std::to_string(height) + " -r 5 -i " + work + "/frames.raw -c:v libx264 -preset veryfast " +
                           "-g 10 -b:v 6M -pix_fmt yuv420p " + work + "/peer.mp4";
  const auto peerStart = std::chrono::steady_clock::now();
  if (!runPeer(peer)) return 1;
  const double ffmpeg = secondsSince(peerStart);
  const double ratio = ours / ffmpeg;
  const double fps = frames / ours;
  std::printf("writer %dx%d, %d frames: ours %.3f s (%.1f fps), ffmpeg %.3f s (%.1f fps), ours/ffmpeg %.2f "
              "(goal <= 1.10): %s; ours above 5 fps: %s\n",
              width, height, frames, ours, fps, ffmpeg, frames / ffmpeg, ratio, ratio <= 1.1 ? "met" : "NOT met",
              fps > 5 ? "met" : "NOT met");
  return ratio <= 1.1 && fps > 5 ? 0 : 1;
}

int stills(int seconds, const std::string& work) {
  const int width = 1920;
  const int height = 1080;
  const std::string folder = work + "/rec";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/frames");
  VideoSettings settings;
  settings.width = width;
  settings.height = height;
  auto made = VideoSegmentWriter::create(folder + "/screen-001.mp4", settings);
  if (!made.ok()) return 1;
  for (int i = 0; i < seconds * 5; ++i) {
    const std::vector<std::uint8_t> picture = movingPicture(width, height, i);
    if (!made.value()->append(picture.data(), width, height, 0, i * 200'000'000LL).ok()) return 1;
  }
  if (!made.value()->finish().ok()) return 1;
  const std::string events = [&] {
    std::ostringstream log;
    log << "{\"kind\":\"video_started\",\"segment\":\"screen-001.mp4\",\"t\":1000}\n";
    for (int i = 0; i < 20; ++i) log << "{\"kind\":\"click\",\"t\":" << 1000 + i * (seconds / 20.0) + 0.33 << "}\n";
    return log.str();
  }();
  TeachSummary summary;
  summary.directory = folder;
  summary.video = {folder + "/screen-001.mp4"};
  const std::string peer = "ffmpeg -v error -y -i " + folder + "/screen-001.mp4 -vf fps=1 -q:v 3 " + work +
                           "/peer-stills/v%04d.jpg";
  // Rounds alternate the two sides (each round starting with the other one), so that a load
  // that swings during the run weighs on both alike; the medians are compared.
  std::vector<double> oursTimes;
  std::vector<double> peerTimes;
  for (int round = 0; round < kRounds; ++round) {
    std::printf("round %d, %s\n", round + 1, loadText().c_str());
    std::filesystem::remove_all(folder + "/frames");
    std::filesystem::create_directories(folder + "/frames");
    std::ofstream(folder + "/events.jsonl", std::ios::trunc) << events;
    std::filesystem::remove_all(work + "/peer-stills");
    std::filesystem::create_directories(work + "/peer-stills");
    auto runOurs = [&] {
      const auto start = std::chrono::steady_clock::now();
      orvanel::app::extractTeachStills(summary, [round](std::string_view line) {
        if (round == 0) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      });
      oursTimes.push_back(secondsSince(start));
    };
    auto runPeerSide = [&] {
      const auto start = std::chrono::steady_clock::now();
      const bool ran = runPeer(peer);
      peerTimes.push_back(secondsSince(start));
      return ran;
    };
    if (round % 2 == 0) {
      runOurs();
      if (!runPeerSide()) return 1;
    } else {
      if (!runPeerSide()) return 1;
      runOurs();
    }
  }
  const double ours = median(oursTimes);
  const double ffmpeg = median(peerTimes);
  const double perMinute = 60.0 / seconds;
  const double speed = ffmpeg / ours;
  std::printf("stills from %d s of 1920x1080 (medians of %d interleaved rounds, machine shared, %s): ours %.2f s "
              "per minute of video, ffmpeg %.2f s per minute, speed ffmpeg/ours %.2f (goal >= 1.0): %s\n",
              seconds, kRounds, loadText().c_str(), ours * perMinute, ffmpeg * perMinute, speed,
              speed >= 1.0 ? "met" : "NOT met");
  return speed >= 1.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "writer") {
    return writer(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4]);
  }
  if (args.size() == 3 && args[0] == "stills") return stills(std::stoi(args[1]), args[2]);
  std::fprintf(stderr, "usage: teach_video writer WIDTH HEIGHT FRAMES WORK | stills SECONDS WORK\n");
  return 2;
}
