// Ids, batching, throttles and snapshot geometry of the teaching feed.
#include "app/teach/teach_feed_rules.h"

#include <algorithm>
#include <cmath>

namespace orvanel::app {
namespace {

constexpr std::size_t kSnapshotItemsKept = 6;
constexpr double kMilestoneGap = 2.0;
constexpr double kSpeechGap = 3.0;
constexpr double kIdleGap = 20.0;

bool longerThan(const std::optional<double>& since, double now, double gap) {
  return !since || now - *since > gap;
}

}  // namespace

void TeachFeedBook::start() {
  active_ = true;
  lines_.clear();
}

TeachFeedBook::Stopped TeachFeedBook::stop() {
  active_ = false;
  Stopped stopped;
  stopped.activity = flush();
  stopped.deletions = std::move(imageItems_);
  imageItems_.clear();
  return stopped;
}

void TeachFeedBook::action(const std::string& line) {
  if (active_) lines_.push_back(line);
}

std::optional<TeachFeedItem> TeachFeedBook::flush() {
  if (lines_.empty()) return std::nullopt;
  TeachFeedItem item{nextId("teach_feed_"), "[screen activity]\n"};
  for (std::size_t i = 0; i < lines_.size(); ++i) item.text += (i == 0 ? "" : "\n") + lines_[i];
  lines_.clear();
  return item;
}

bool TeachFeedBook::milestoneWanted(double now) const {
  return active_ && longerThan(lastImage_, now, kMilestoneGap);
}

bool TeachFeedBook::speechWanted(double now) {
  if (!active_ || !longerThan(lastSpeechShot_, now, kSpeechGap)) return false;
  lastSpeechShot_ = now;
  return true;
}

bool TeachFeedBook::idleWanted(double now) const {
  return active_ && longerThan(lastImage_, now, kIdleGap);
}

std::optional<TeachFeedBook::Arrived> TeachFeedBook::snapshotArrived() {
  if (!active_) return std::nullopt;
  Arrived arrived{nextId("teach_img_"), {}};
  imageItems_.push_back(arrived.id);
  while (imageItems_.size() > kSnapshotItemsKept) {
    arrived.deletions.push_back(imageItems_.front());
    imageItems_.erase(imageItems_.begin());
  }
  return arrived;
}

TeachSnapshotLayout teachSnapshotLayout(int width, int height, double screenWidth,
                                        platform::Point pointer) {
  TeachSnapshotLayout layout;
  if (width <= 0 || height <= 0) return layout;
  layout.overviewHeight = static_cast<int>(static_cast<std::int64_t>(height) * 1280 / width);
  const double scale = width / (screenWidth > 0 ? screenWidth : 1.0);  // pixels per point
  layout.ring = platform::Point{pointer.x * scale * 1280 / width, pointer.y * scale * 1280 / width};
  // 640 × 400 points around the pointer, pushed inside the picture, then cut to it.
  const double closeWidth = 640 * scale;
  const double closeHeight = 400 * scale;
  const double left = std::min(std::max(pointer.x * scale - closeWidth / 2, 0.0), width - closeWidth);
  const double top = std::min(std::max(pointer.y * scale - closeHeight / 2, 0.0), height - closeHeight);
  const double x0 = std::max(left, 0.0);
  const double y0 = std::max(top, 0.0);
  const double x1 = std::min(left + closeWidth, static_cast<double>(width));
  const double y1 = std::min(top + closeHeight, static_cast<double>(height));
  if (x1 > x0 && y1 > y0) layout.closeUp = platform::Rect{x0, y0, x1 - x0, y1 - y0};
  return layout;
}

std::string teachSnapshotText(const std::string& occasion, std::optional<platform::Point> pointer,
                              const Json& description) {
  std::string text = "[screen snapshot] " + occasion + ".";
  if (!pointer) return text;
  text += " Pointer at (" + std::to_string(static_cast<std::int64_t>(std::trunc(pointer->x))) + ", " +
          std::to_string(static_cast<std::int64_t>(std::trunc(pointer->y))) +
          ") (red ring in the first image; the second is a close-up around it)";
  if (description.is_object() && description.contains("role") && description["role"].is_string()) {
    const Json label = description.value("label", Json(""));
    text += ", over " + description["role"].get<std::string>() + " \u201c" +
            (label.is_string() ? label.get<std::string>() : std::string()) + "\u201d";
  }
  return text + ".";
}

}  // namespace orvanel::app
