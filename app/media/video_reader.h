// Reading an MP4 video back a picture at a time, through libavformat and libavcodec: its
// duration, the pictures nearest to wanted times, and a re-encoded smaller copy.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/image/rgba_image.h"

namespace orvanel::app::media {

// The video's duration in seconds, as its container says.
Result<double> videoDuration(const std::string& path);

// For each wanted time (seconds from the start of the video's time line, ascending), the
// decoded picture whose presentation time is nearest to it within ±`tolerance` seconds,
// scaled down to fit `maxSide` × `maxSide` (never enlarged, proportions kept). `visit` gets
// the index of the wanted time and the picture, in ascending order; a time without a picture
// in range is left out. The picture lives only during the call (its buffer is used for the
// next one). One pass over the video that decodes only what a wanted picture needs: the
// packets from each keyframe up to the last one that lies within the tolerance of a wanted
// time, none of a stretch between keyframes that holds no such picture.
Status<> nearestPictures(const std::string& path, const std::vector<double>& wanted,
                         double tolerance, int maxSide,
                         const std::function<void(std::size_t index, const platform::RgbaImage& picture)>& visit);

// Re-encodes the video at `path` as H.264 MP4 at most `maxWidth` × `maxHeight` (proportions
// kept, never enlarged, even sizes, no audio) into `name` inside the open folder `folder`,
// created exclusively with mode 0600, and syncs it. Whatever is at `name` is removed first
// (a link itself, never its target; a folder there makes it fail). On failure the partial
// output is removed.
Status<> exportSmaller(const std::string& path, int folder, const std::string& name, int maxWidth,
                       int maxHeight);

// The size that fits width × height into maxWidth × maxHeight keeping its proportions,
// never enlarging it; `even` clears the lowest bit of each side (at least 2).
struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};
PictureSize fittedSize(int width, int height, int maxWidth, int maxHeight, bool even);

}  // namespace orvanel::app::media
