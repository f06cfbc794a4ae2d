// SelfTestVideo: the screen recorder as the video chain drives it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanel::app::selftest {

struct VideoRecording {
  std::string directory;              // the recording's folder
  std::vector<std::string> segments;  // its full-resolution video segment files
};

class SelfTestVideo {
 public:
  virtual ~SelfTestVideo() = default;
  // Starts recording the screen; nothing once recording, else the reason it cannot.
  virtual std::optional<std::string> start() = 0;
  // Ends the recording; nothing when none ran.
  virtual std::optional<VideoRecording> stop() = 0;
  // Pulls stills from the last recording's video into its "frames" folder; `done` runs on
  // the loop thread when that has ended, whatever happened.
  virtual void extractFrames(std::function<void()> done) = 0;
  // Re-encodes the last recording's segments into `folder` and removes the originals.
  virtual void archive(const std::string& folder) = 0;
};

// The video chain's checks, from 8 s after the recorder started; they end in finish().
void runVideoChain(class SelfTest& test, SelfTestVideo& video);

}  // namespace orvanel::app::selftest
