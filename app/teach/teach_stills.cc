// Stills from a recording's video, and its archive into a skill's folder.
#include "app/teach/teach_stills.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/media/jpeg_encoder.h"
#include "app/media/picture_signature.h"
#include "app/media/video_reader.h"
#include "app/teach/teach_frame_rules.h"
#include "base/json_writer.h"
#include "base/regular_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace orvanel::app {
namespace {

// A larger event log than this counts as unreadable.
constexpr std::uint64_t kLogLimit = 64ull << 20;
constexpr int kStillQuality = 80;
constexpr int kStillSide = 1920;
constexpr double kStillTolerance = 0.1;

// Trailing slashes go first, so "/skills/demo/" still yields "demo". The loop stops at one
// character, which leaves "/" to yield an empty name.
std::string baseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// O_NOFOLLOW makes the open fail when the path's last part is a link, so a still is never written
// through one. A file already under the name is emptied first.
bool writeStillFile(const std::string& path, const std::string& bytes) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return false;
  const UniqueFd file(raw);
  return !writeAll(file.get(), bytes);
}

}  // namespace

void extractTeachStills(const TeachSummary& summary, const Trace& trace) {
  const std::vector<std::string> video = summary.finishedVideo();
  const std::string logPath = summary.directory + "/events.jsonl";
  Result<std::string> text = readRegularFile(logPath, kLogLimit, LastLink::kRefuse);
  const TeachLogTimes times = teachLogTimes(text.ok() ? text.value() : std::string());

  int raw;
  do {
    // Without O_CREAT a missing log is an error, and the function returns before any still is
    // written. O_APPEND puts each new line at the log's end.
    raw = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return;
  const UniqueFd log(raw);

  int stills = 0;
  for (const std::string& segment : video) {
    const auto start = times.segmentStarts.find(baseName(segment));
    // Start times are looked up by the segment's bare file name. Without one, its pictures cannot
    // be placed on the log's time, so this segment is passed over and the others go on.
    if (start == times.segmentStarts.end() || !start->second) continue;
    const double t0 = *start->second;
    const Result<double> duration = media::videoDuration(segment);
    if (!duration.ok() || !std::isfinite(duration.value()) || duration.value() <= 0) continue;
    const TeachStillPlan plan = teachStillPlan(duration.value(), t0, times.actions);
    std::vector<double> wanted;
    // Runs in step with `wanted`, so the index handed to the callback fits both. A planned 12
    // becomes 1.2 s into the segment, and with t0 at 100 its event carries t = 101.2.
    std::vector<bool> forAction;
    for (const std::int64_t tenths : plan.wantedTenths) {
      wanted.push_back(static_cast<double>(tenths) / 10);
      forAction.push_back(plan.actionTenths.count(tenths) > 0);
    }
    // The signature later pictures are compared with. It starts unset for each segment, so a
    // segment's first picture is never dropped as a repeat.
    std::optional<std::vector<std::uint8_t>> base;
    (void)media::nearestPictures(
        segment, wanted, kStillTolerance, kStillSide, [&](std::size_t index, const platform::RgbaImage& picture) {
          std::vector<std::uint8_t> signature = media::pictureSignature(picture);
          if (!signature.empty()) {
            // Only a picture that no action asked for can be dropped as unchanged. One with an
            // empty signature skips the comparison and leaves `base` as it was.
            if (!forAction[index] && base && teachSignaturesMatch(*base, signature)) return;
            base = std::move(signature);
          }
          Result<std::string> jpeg = media::encodeJpeg(picture, kStillQuality);
          if (!jpeg.ok()) return;
          // Counted only after the encoding worked, and not set back between segments, so the
          // numbers run on without gaps or repeats.
          ++stills;
          const std::string name = teachStillName(stills);
          (void)writeStillFile(summary.directory + "/" + name, jpeg.value());
          Result<std::string> line =
              writeJson(Json{{"kind", "frame"}, {"frame", name}, {"source", "video"}, {"t", t0 + wanted[index]}});
          if (line.ok()) {
            const std::string bytes = line.value() + "\n";
            (void)writeAll(log.get(), bytes);
          }
        });
  }
  if (trace) {
    trace("teach: " + std::to_string(stills) + " frames from " + std::to_string(video.size()) +
          " video segment(s)");
  }
}

void archiveTeachVideo(const TeachSummary& summary, const std::string& folder, const Trace& trace) {
  const std::vector<std::string> video = summary.finishedVideo();
  int raw;
  do {
    raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  const UniqueFd target(raw);
  // Read straight after the open, before another call can overwrite errno. With no folder, every
  // segment below fails with this reason and stays on disk.
  const std::string folderError = raw < 0 ? std::strerror(errno) : "";
  for (std::size_t i = 0; i < video.size(); ++i) {
    const std::string& segment = video[i];
    Status<> exported = target.valid()
                            ? media::exportSmaller(segment, target.get(), "demo-" + std::to_string(i + 1) + ".mp4",
                                                   1280, 720)
                            : Status<>(Error{folderError});
    if (exported) {
      (void)::unlink(segment.c_str());
    } else if (trace) {
      trace("teach archive failed for " + baseName(segment) + ": " + exported.error());
    }
  }
  if (DIR* frames = ::opendir((summary.directory + "/frames").c_str())) {
    const int fd = ::dirfd(frames);
    while (const dirent* entry = ::readdir(frames)) {
      // Matches the v0001.jpg names of the extracted stills; frames named otherwise remain.
      if (entry->d_name[0] == 'v') (void)::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(frames);
  }
  if (trace) {
    trace("teach: archived " + std::to_string(video.size()) + " segment(s) at 720p into " +
          baseName(folder));
  }
}

void TeachRecorder::extractFrames(MainLoop& loop, const TeachSummary& summary, Trace trace,
                                  std::function<void()> done) {
  // The thread is detached, so it holds its own copies of the summary and the callbacks. `loop`
  // alone is held by reference and must outlive the work. `mutable` lets `done` be moved into the
  // post.
  std::thread([&loop, summary, trace = std::move(trace), done = std::move(done)]() mutable {
    extractTeachStills(summary, trace);
    loop.post([done = std::move(done)] {
      if (done) done();
    });
  }).detach();
}

void TeachRecorder::archive(MainLoop& loop, const TeachSummary& summary, const std::string& folder,
                            Trace trace, std::function<void()> completion) {
  std::thread([&loop, summary, folder, trace = std::move(trace), completion = std::move(completion)]() mutable {
    archiveTeachVideo(summary, folder, trace);
    if (completion) loop.post(std::move(completion));
  }).detach();
}

}  // namespace orvanel::app
