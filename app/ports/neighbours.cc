// Names of the neighbours' enumerations, as logs and the probe print them.
#include "app/ports/neighbours.h"

#include <algorithm>

namespace orvanel::app::ports {

// Maps enumeration values to fixed names, turns a name back into a LiveState, and computes the
// padded box around a stroke. The switches have no default case, which lets a compiler warn when a
// new value lacks a name; "?" is returned only for a value that matches no case.
const char* soundName(Sound sound) {
  switch (sound) {
    case Sound::kWaitPing: return "waitPing";
    case Sound::kSuccess: return "success";
    case Sound::kListenOn: return "listenOn";
    case Sound::kListenOff: return "listenOff";
    case Sound::kDone: return "done";
    case Sound::kDraw: return "draw";
    case Sound::kNotchOpen: return "notchOpen";
    case Sound::kNotchClose: return "notchClose";
    case Sound::kTypeOpen: return "typeOpen";
    case Sound::kSend: return "send";
  }
  return "?";
}

const char* pillModeName(PillMode mode) {
  switch (mode) {
    case PillMode::kIdle: return "idle";
    case PillMode::kListening: return "listening";
    case PillMode::kHearing: return "hearing";
    case PillMode::kWorking: return "working";
    case PillMode::kSpeaking: return "speaking";
  }
  return "?";
}

const char* accountStateName(AccountState state) {
  switch (state) {
    case AccountState::kUnavailable: return "unavailable";
    case AccountState::kSignedOut: return "signedOut";
    case AccountState::kSignedIn: return "signedIn";
    case AccountState::kSigningIn: return "signingIn";
  }
  return "?";
}

namespace {
// liveStateNamed searches just this list, so a new state must be added here as well as to the
// switch in liveStateName.
constexpr LiveState kLiveStates[] = {LiveState::kConnecting, LiveState::kLive,    LiveState::kHearing,
                                     LiveState::kThinking,   LiveState::kWorking, LiveState::kPaused,
                                     LiveState::kOffline};
}  // namespace

const char* liveStateName(LiveState state) {
  switch (state) {
    case LiveState::kConnecting: return "connecting";
    case LiveState::kLive: return "live";
    case LiveState::kHearing: return "hearing";
    case LiveState::kThinking: return "thinking";
    case LiveState::kWorking: return "working";
    case LiveState::kPaused: return "paused";
    case LiveState::kOffline: return "offline";
  }
  return "?";
}

// Compares against liveStateName, so the two directions cannot drift apart. The match is exact and
// case-sensitive: "live" gives kLive, "Live" gives nothing.
std::optional<LiveState> liveStateNamed(const std::string& name) {
  for (const LiveState state : kLiveStates) {
    if (name == liveStateName(state)) return state;
  }
  return std::nullopt;
}

std::optional<Rect> pointingBounds(const std::vector<Point>& points, double padding) {
  if (points.empty()) return std::nullopt;
  // Starting from the first point rather than zero keeps the origin out of the box when the stroke
  // lies far from it.
  double left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
  for (const Point& point : points) {
    left = std::min(left, point.x);
    right = std::max(right, point.x);
    top = std::min(top, point.y);
    bottom = std::max(bottom, point.y);
  }
  // Padding is added on both sides, hence twice in the size: points (10, 20) and (30, 50) with
  // padding 12 give origin (-2, 8) and size 44 by 54.
  return Rect{left - padding, top - padding, right - left + 2 * padding, bottom - top + 2 * padding};
}

}  // namespace orvanel::app::ports
