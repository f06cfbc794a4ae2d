// The video chain: stops the recording the run started, checks its segments, the stills
// pulled from them and the 720p archive that replaces them.
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "app/selftest/self_test.h"
#include "app/selftest/selftest_video.h"
#include "base/random_uuid.h"

namespace orvanel::app::selftest {
namespace {

constexpr long long kMinSegmentBytes = 10000;
constexpr long long kMinArchiveBytes = 1000;
constexpr double kArchiveSeconds = 60;

// Gives 0 for a file that cannot be examined, so a missing file fails the size checks just like an
// empty one.
long long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// Uses lstat, so a link left behind still counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Counts the entries of "frames" whose names start with 'v'. A missing folder or a read error ends
// the count without an exception.
std::size_t pulledFrames(const std::string& directory) {
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory + "/frames", error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind('v', 0) == 0) ++count;
  }
  return count;
}

void archiveCheck(SelfTest& test, SelfTestVideo& video, const VideoRecording& recording) {
  const std::string folder = std::filesystem::temp_directory_path().string() + "/selftest-skill-" +
                             randomUuid().value_or("000000").substr(0, 6);
  std::error_code ignored;
  std::filesystem::create_directory(folder, ignored);
  video.archive(folder);
  // The condition holds once the archive exceeds 1000 bytes and no segment of the recording is
  // left. It captures copies, because it can run after archiveCheck has returned.
  test.step(
      "video: 720p archive kept, full-res deleted", kArchiveSeconds,
      [folder, recording] {
        if (fileSize(folder + "/demo-1.mp4") <= kMinArchiveBytes) return false;
        for (const std::string& segment : recording.segments) {
          if (exists(segment)) return false;
        }
        return true;
      },
      [&test] { test.finish(std::nullopt); });
}

}  // namespace

void runVideoChain(SelfTest& test, SelfTestVideo& video) {
  const std::optional<VideoRecording> recording = video.stop();
  if (!recording) {
    test.finish(std::string("no summary"));
    return;
  }
  std::string names;
  std::string sizes;
  // Starts false for a recording without segments; otherwise one small segment is enough to fail,
  // as with sizes 20000 and 9000.
  bool large = !recording->segments.empty();
  for (const std::string& segment : recording->segments) {
    const long long size = fileSize(segment);
    large = large && size > kMinSegmentBytes;
    names += (names.empty() ? "" : " ") + std::filesystem::path(segment).filename().string();
    sizes += (sizes.empty() ? "" : " ") + std::to_string(size);
  }
  test.trace("selftest video segments " + names + " sizes " + sizes);
  test.record("video: records the screen (segment written, not empty)", large, 0.0);
  std::weak_ptr<SelfTest> weak = test.weak_from_this();
  // Copies the recording, which is a local here, and holds the test weakly, so a late callback
  // finds it gone or finished and stops. The video is held by reference and has to outlive the
  // extraction.
  video.extractFrames([weak, &video, recording = *recording] {
    auto self = weak.lock();
    if (!self || self->finished()) return;
    const std::size_t frames = pulledFrames(recording.directory);
    self->trace("selftest video frames " + std::to_string(frames));
    self->record("video: frames pulled from the video for learning", frames > 0, 0.0);
    archiveCheck(*self, video, recording);
  });
}

}  // namespace orvanel::app::selftest
