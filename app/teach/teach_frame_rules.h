// The rules of a recording's pictures apart from taking them: how frames requested after
// actions are paced, their names and limit, when two signatures show the same picture, and
// which video stills are wanted from a segment, read back from the event log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app {

// At most this many frames (requested and sampled) per recording.
inline constexpr int kTeachFrameLimit = 600;

// A frame's picture must exist within this long of the moment the frame was due; later, it
// would show a later screen.
inline constexpr std::chrono::nanoseconds kTeachFrameLateness = std::chrono::seconds(1);

// Why a frame line names no file ("missing").
inline constexpr const char* kTeachFrameFailed = "the screenshot failed";
inline constexpr const char* kTeachFrameTimedOut = "the screenshot timed out";
inline constexpr const char* kTeachFrameLate = "the screenshot was not done within 1 s of the frame";
inline constexpr const char* kTeachFrameBehind =
    "the screenshot before it was still being taken 1 s after the frame";
inline constexpr const char* kTeachFrameEnded = "the recording ended before the screenshot was done";

// The delay of a frame requested `requested` seconds from now, pushed back so that it comes
// at least 1.2 s after the last frame began (`sinceLastFrame` seconds ago; none before the
// first frame).
double teachFrameDelay(double requested, std::optional<double> sinceLastFrame);

// "frames/001.png" for frame 1; "frames/v0001.jpg" for still 1.
std::string teachFrameName(int number);
std::string teachStillName(int number);

// Two 96 × 60 grey signatures show the same picture when they have the same length and no
// byte differs by more than 12.
bool teachSignaturesMatch(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// What the event log says about the stills: the "t" of every click, type, key and app
// event, in log order, and each segment's start time from its first "video_started" event
// (nothing when that event's "t" is not a number). Lines that are not JSON objects are
// skipped.
struct TeachLogTimes {
  std::vector<double> actions;
  std::map<std::string, std::optional<double>> segmentStarts;
};
TeachLogTimes teachLogTimes(std::string_view log);

// The stills wanted from a segment of `duration` seconds that started at `t0`, in tenths
// of a second: every whole second below the duration, and each action's offset
// (t + 0.8 − t0, rounded to tenths with halves away from zero) when it is at least 0 and
// below the duration; duplicates merge. Action offsets are kept whatever the picture does.
struct TeachStillPlan {
  std::set<std::int64_t> wantedTenths;
  std::set<std::int64_t> actionTenths;
};
TeachStillPlan teachStillPlan(double duration, double t0, const std::vector<double>& actionTimes);

}  // namespace orvanel::app
