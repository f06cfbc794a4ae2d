// Result thumbnails of the home panel. A result's path comes from the action service's
// evidence, so outside thumbnailers never see it: the file is read here, bounded and only
// as a regular file, decoded only when it is PNG or JPEG data (by signature), refused over
// 100 megapixels, scaled to fit 136 × 168 pixels keeping its aspect ratio, and encoded as a
// PNG data address.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvanel::app::presence {

inline constexpr std::size_t kThumbnailFileLimit = 64u * 1024 * 1024;
inline constexpr double kThumbnailMostPixels = 100e6;
inline constexpr int kThumbnailWidth = 136, kThumbnailHeight = 168;

// "data:image/png;base64,…" of the file's thumbnail, or "" when none can be made.
std::string makeResultThumbnail(const std::string& path);

// One background thread that runs jobs in order. The destructor finishes the running job,
// drops the waiting ones and joins.
class BackgroundWorker {
 public:
  BackgroundWorker();
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void run(std::function<void()> job);
  // Blocks until every job given so far has finished.
  void drain();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvanel::app::presence
