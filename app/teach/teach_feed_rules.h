// The rules of the teaching feed, apart from the realtime link and the screenshots: item
// ids that count across both kinds of item, activity lines batched into one item, the
// throttles of snapshots, the six snapshot items kept, and where a snapshot's ring and
// close-up go in the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/geometry/geometry.h"

namespace orvanel::app {

inline constexpr const char* kTeachStartOccasion = "teaching started: the screen as it is";
inline constexpr const char* kTeachIdleOccasion = "screen now (nothing sent for a while)";
inline constexpr const char* kTeachSpeechOccasion =
    "the user started speaking; they may be referring to what's under the pointer";

// An item for the conversation: its id and text.
struct TeachFeedItem {
  std::string id;
  std::string text;
};

// The feed's bookkeeping on the loop thread. Times are seconds of the injected monotonic
// clock. It decides; the caller takes the screenshots and talks to the realtime client.
class TeachFeedBook {
 public:
  // Begins a demonstration: active, no waiting lines. The start snapshot is always taken.
  void start();
  // Ends it: the waiting lines as one item (when any), and every snapshot item to delete,
  // oldest first.
  struct Stopped {
    std::optional<TeachFeedItem> activity;
    std::vector<std::string> deletions;
  };
  Stopped stop();
  bool active() const { return active_; }

  // A line while active waits for the next flush; inactive, it is dropped.
  void action(const std::string& line);
  // The waiting lines as one "[screen activity]" item, or nothing when none wait.
  std::optional<TeachFeedItem> flush();

  // Whether a snapshot is to be taken now for a milestone (more than 2 s since the last
  // snapshot began), for the user's speech (more than 3 s since the last speech snapshot,
  // which this then counts as taken) or when idle (more than 20 s since the last snapshot).
  bool milestoneWanted(double now) const;
  bool speechWanted(double now);
  bool idleWanted(double now) const;
  // A snapshot begins (any occasion).
  void snapshotBegins(double now) { lastImage_ = now; }
  // A snapshot's picture is ready: nothing after stop(); else its item id, and the ids of
  // the oldest items to delete so that six stay.
  struct Arrived {
    std::string id;
    std::vector<std::string> deletions;
  };
  std::optional<Arrived> snapshotArrived();

 private:
  std::string nextId(const char* prefix) { return prefix + std::to_string(++counter_); }

  bool active_ = false;
  std::vector<std::string> lines_;
  std::vector<std::string> imageItems_;
  std::optional<double> lastImage_;
  std::optional<double> lastSpeechShot_;
  std::int64_t counter_ = 0;
};

// Where a snapshot's parts go in a picture of width × height pixels of a screen `screenWidth`
// points wide, with the pointer at `pointer` (global points, top-left origin).
struct TeachSnapshotLayout {
  int overviewWidth = 1280;
  int overviewHeight = 0;
  // The ring's centre in the overview, top-left coordinates.
  platform::Point ring;
  // The close-up in the full picture's pixels (top-left), or nothing when it misses it.
  std::optional<platform::Rect> closeUp;
};
TeachSnapshotLayout teachSnapshotLayout(int width, int height, double screenWidth,
                                        platform::Point pointer);

// "[screen snapshot] " + occasion + "."; a pointer snapshot adds where the pointer is and,
// with a description that has a role, what it is over, and a closing ".".
std::string teachSnapshotText(const std::string& occasion, std::optional<platform::Point> pointer,
                              const Json& description);

}  // namespace orvanel::app
