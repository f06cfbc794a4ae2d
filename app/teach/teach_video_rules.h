// The screen video's rules apart from encoding: the pixel size of a display's video, segment
// names, the restart limit after interruptions, the preview throttle and the events the
// video hands to the recording's log.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "platform/geometry/geometry.h"

namespace orvanel::app {

struct TeachPixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const TeachPixelSize&) const = default;
};

// The display's size in points times the backing scale factor of the screen that shows it
// (2.0 when no screen matches), each with its fraction dropped and then made even.
TeachPixelSize teachVideoPixelSize(const platform::Rect& points, std::optional<double> scale);

// "screen-001.mp4" for segment 1.
std::string teachSegmentName(int number);

// Interruptions over a recorder's whole life: each is logged, and a new segment follows
// only while there have been at most five.
class TeachVideoRestarts {
 public:
  // Counts one interruption; true when a new segment is to be opened 1 s later.
  bool interrupted() { return ++failures_ <= kMaximum; }
  int failures() const { return failures_; }

 private:
  static constexpr int kMaximum = 5;
  int failures_ = 0;
};

// Whether a preview is due: more than 0.33 s since the last one (none yet: due).
bool teachPreviewDue(double now, std::optional<double> lastPreview);

// The log's events of the video.
Json teachVideoEvent(const std::string& segment, TeachPixelSize size);
Json teachVideoStartedEvent(const std::string& segment);
Json teachVideoInterruptedNote(const std::string& error);

}  // namespace orvanel::app
