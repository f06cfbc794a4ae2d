// Frame pacing, names, signature comparison and the still plan of a recording.
#include "app/teach/teach_frame_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/json_reader.h"

namespace orvanel::app {
namespace {

constexpr double kFrameSpacing = 1.2;
constexpr double kStillAfterAction = 0.8;
constexpr int kSignatureTolerance = 12;

std::int64_t roundedToTenths(double seconds) {
  // std::llround rounds halves away from zero.
  return std::llround(seconds * 10);
}

}  // namespace

double teachFrameDelay(double requested, std::optional<double> sinceLastFrame) {
  if (!sinceLastFrame) return requested;
  return std::max(requested, kFrameSpacing - *sinceLastFrame);
}

std::string teachFrameName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/%03d.png", number);
  return name;
}

std::string teachStillName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/v%04d.jpg", number);
  return name;
}

bool teachSignaturesMatch(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int{a[i]} - int{b[i]}) > kSignatureTolerance) return false;
  }
  return true;
}

TeachLogTimes teachLogTimes(std::string_view log) {
  TeachLogTimes times;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view line = log.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    Result<Json> parsed = parseJsonDocument(line);
    if (!parsed.ok() || !parsed.value().is_object()) continue;
    const Json& event = parsed.value();
    const auto kind = event.find("kind");
    if (kind == event.end() || !kind->is_string()) continue;
    const auto t = event.find("t");
    const bool timed = t != event.end() && t->is_number();
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "click" || name == "type" || name == "key" || name == "app") {
      if (timed) times.actions.push_back(t->get<double>());
    } else if (name == "video_started") {
      const auto segment = event.find("segment");
      if (segment == event.end() || !segment->is_string()) continue;
      // Only the first such event of a segment counts, usable or not.
      times.segmentStarts.emplace(segment->get<std::string>(),
                                  timed ? std::optional<double>(t->get<double>()) : std::nullopt);
    }
  }
  return times;
}

TeachStillPlan teachStillPlan(double duration, double t0, const std::vector<double>& actionTimes) {
  TeachStillPlan plan;
  if (!(duration > 0) || !std::isfinite(duration)) return plan;
  for (std::int64_t second = 0; second < duration; ++second) plan.wantedTenths.insert(second * 10);
  for (const double time : actionTimes) {
    const double offset = time + kStillAfterAction - t0;
    plan.actionTenths.insert(roundedToTenths(offset));
    if (offset >= 0 && offset < duration) plan.wantedTenths.insert(roundedToTenths(offset));
  }
  return plan;
}

}  // namespace orvanel::app
