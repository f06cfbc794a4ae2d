// What the simulated desktop tells listeners: the user's own input from the scene's
// timeline, changes of the frontmost application and the screen stream's samples.
#include <algorithm>
#include <cmath>

#include "base/unicode_text.h"
#include "platform/desktop/key_chords.h"
#include "platform/desktop/sim/sim_desktop.h"
#include "platform/desktop/window_capture_area.h"

namespace orvanel::platform::sim {
namespace {

// The key code a typed grapheme cluster has on the US layout, else 0.
KeyCode keyCodeForTypedCluster(std::string_view cluster) {
  // These three are dereferenced unchecked, so the key table must go on knowing the names "space",
  // "return" and "tab".
  if (cluster == " ") return *keyCodeForName("space");
  if (cluster == "\n") return *keyCodeForName("return");
  if (cluster == "\t") return *keyCodeForName("tab");
  std::string name(cluster);
  // Only a single ASCII capital is folded, so "A" is looked up as "a"; userType conveys the
  // capital through the shift flag. A longer cluster is looked up as it stands.
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return keyCodeForName(name).value_or(0);
}

// The character a chord's key types: the last piece when it is one printable character.
std::string chordKeyText(std::string_view chord) {
  std::string key;
  // Walks the pieces between plus signs, keeping the last non-empty one: "command+c" gives
  // "command" from 0 to 7, then "c" from 8. The <= admits a start equal to the size after a
  // trailing plus, where substr yields an empty piece that is skipped.
  std::size_t start = 0;
  while (start <= chord.size()) {
    const std::size_t plus = chord.find('+', start);
    const std::string_view piece =
        chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (!piece.empty()) key = std::string(piece);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Lower-casing makes "command+A" and "command+a" type the same "a". A named key such as "return"
  // has more than one grapheme, so it yields no text, as do control characters and DEL.
  key = lowercased(key);
  const std::u16string units = utf16Units(key);
  if (graphemeCount(key) != 1 || units.empty() || units[0] < 0x20 || units[0] == 0x7f) return {};
  return key;
}

// A small black arrow with a white edge, its tip at (x, y), drawn into BGRA pixels.
void drawPointerArrow(ScreenSample& sample, double x, double y) {
  constexpr int kArrowHeight = 12;
  for (int row = 0; row < kArrowHeight; ++row) {
    // The left side is vertical and the width grows by one pixel every second row: 1 pixel in rows
    // 0 and 1, 6 pixels in row 11.
    const int width = row / 2 + 1;
    for (int column = 0; column < width; ++column) {
      const long px = std::lround(x) + column;
      const long py = std::lround(y) + row;
      // Clipping pixel by pixel keeps the index below in range and still draws the visible part of
      // an arrow that hangs over an edge.
      if (px < 0 || py < 0 || px >= sample.width || py >= sample.height) continue;
      // The narrow top is all edge: rows 0 to 3 are one or two pixels wide, so the first black
      // pixel is row 4, column 1.
      const bool edge = column == 0 || column == width - 1 || row == kArrowHeight - 1;
      std::uint8_t* pixel = &sample.bgra[(static_cast<std::size_t>(py) * sample.width + px) * 4];
      const std::uint8_t shade = edge ? 255 : 0;
      pixel[0] = pixel[1] = pixel[2] = shade;
      pixel[3] = 255;
    }
  }
}

// The display's picture scaled to the stream's size (nearest pixel) in BGRA, with the
// pointer's arrow; nothing when the picture is unusable.
std::optional<ScreenSample> scaledStreamSample(const RgbaImage& picture,
                                               const ScreenStreamSettings& settings,
                                               const Rect& bounds, std::optional<Point> pointer,
                                               std::uint64_t presentationNs) {
  // The loops below index the pixels without further checks, so the buffer must match the stated
  // size exactly.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width * picture.height * 4)) {
    return std::nullopt;
  }
  ScreenSample sample;
  sample.width = settings.width;
  sample.height = settings.height;
  sample.presentationNs = presentationNs;
  sample.complete = true;
  sample.bgra.resize(static_cast<std::size_t>(settings.width) * settings.height * 4);
  for (int y = 0; y < settings.height; ++y) {
    // Rounds down in 64-bit arithmetic: scaling 1000 rows to 400, row 399 reads source row 399 *
    // 1000 / 400 = 997.
    const std::int64_t sourceY = std::min<std::int64_t>(
        picture.height - 1, static_cast<std::int64_t>(y) * picture.height / settings.height);
    for (int x = 0; x < settings.width; ++x) {
      const std::int64_t sourceX = std::min<std::int64_t>(
          picture.width - 1, static_cast<std::int64_t>(x) * picture.width / settings.width);
      const std::uint8_t* from = &picture.pixels[(sourceY * picture.width + sourceX) * 4];
      std::uint8_t* to = &sample.bgra[(static_cast<std::size_t>(y) * settings.width + x) * 4];
      // Red and blue change places between RGBA and BGRA; green and alpha keep theirs.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  // Moves the pointer from desktop to stream coordinates: on a display at x = 1000 that is 2000
  // wide, a pointer at 1500 lands at 250 in a stream 1000 wide. The arrow is drawn after scaling,
  // so its size does not depend on the stream's. Empty bounds would divide by zero.
  if (pointer && bounds.width > 0 && bounds.height > 0) {
    drawPointerArrow(sample, (pointer->x - bounds.x) * settings.width / bounds.width,
                     (pointer->y - bounds.y) * settings.height / bounds.height);
  }
  return sample;
}

}  // namespace

std::unique_ptr<InputMonitor> SimDesktop::startInputMonitor(InputMonitorHandlers handlers) {
  // A refusal is a null pointer, and the handlers are not registered.
  if (!scene_.inputMonitoring) return nullptr;
  return listeners_.addMonitor(std::move(handlers));
}

std::unique_ptr<DesktopSubscription> SimDesktop::observeActivations(ActivationHandler handler) {
  return listeners_.addActivationListener(std::move(handler));
}

void SimDesktop::userInput(UserInput input) {
  // Milliseconds since the scene started, not the uptime. The 32-bit stamp wraps after about 49.7
  // days of virtual time.
  input.timeMs = static_cast<std::uint32_t>(virtualMs());
  listeners_.deliverInput(input);
}

std::optional<InputWindow> SimDesktop::inputWindowOf(std::size_t node) const {
  std::optional<std::size_t> window;
  // Climbs from the node itself, so a window counts as its own window, and stops at the nearest
  // AXWindow. Without one the result still names the process and leaves the title at its default.
  for (std::optional<std::size_t> up = node; up; up = scene_.nodes[*up].parent) {
    const auto role = scene_.nodes[*up].attributes.find("AXRole");
    if (role != scene_.nodes[*up].attributes.end() && role->second == "AXWindow") {
      window = *up;
      break;
    }
  }
  InputWindow made;
  made.pid = scene_.nodes[node].pid;
  if (window) {
    const auto title = scene_.nodes[*window].attributes.find("AXTitle");
    if (title != scene_.nodes[*window].attributes.end() && title->second.is_string())
      made.title = title->second.get<std::string>();
  }
  return made;
}

// Empty only when no application is frontmost. A missing or unknown focused window, or a pid
// without an application record, still gives the pid with an empty title.
std::optional<InputWindow> SimDesktop::focusedInputWindow() const {
  if (!frontmostPid_) return std::nullopt;
  for (const SimApp& app : scene_.apps) {
    if (app.record.pid != *frontmostPid_) continue;
    if (app.focusedWindow) {
      const auto it = scene_.nodeById.find(*app.focusedWindow);
      if (it != scene_.nodeById.end()) return inputWindowOf(it->second);
    }
    return InputWindow{*frontmostPid_, ""};
  }
  return InputWindow{*frontmostPid_, ""};
}

// Moves the pointer and tells the monitors; unlike userClick it attaches no window and runs no
// reactions.
void SimDesktop::userScroll(Point point) {
  pointer_ = point;
  UserInput input;
  input.kind = UserInput::Kind::kScroll;
  input.location = point;
  userInput(input);
}

std::unique_ptr<DesktopSubscription> SimDesktop::observeSessionEvents(
    SessionEventHandler handler) {
  return listeners_.addSessionListener(std::move(handler));
}

void SimDesktop::setSessionState(bool& state, bool value, SessionEvent on, SessionEvent off) {
  if (state == value) return;
  state = value;
  // Queued rather than told here, so a state switched on and off between two deliveries still
  // reports both changes, in order.
  pendingSessionEvents_.push_back(value ? on : off);
}

void SimDesktop::deliverSessionEvents() {
  while (!pendingSessionEvents_.empty()) {
    // The event is copied and taken off the queue before the listeners run, so a handler that
    // leads to another change only appends to the queue, and this same loop delivers it.
    const SessionEvent event = pendingSessionEvents_.front();
    pendingSessionEvents_.erase(pendingSessionEvents_.begin());
    listeners_.deliverSession(event);
  }
}

void SimDesktop::closeWindow(std::int64_t windowId) {
  if (!scene_.windows) return;
  std::vector<WindowEntry>& windows = *scene_.windows;
  // Removes every entry with the id, duplicates included. The element tree is left alone.
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [windowId](const WindowEntry& entry) { return entry.windowId == windowId; }),
                windows.end());
}

std::optional<Rect> SimDesktop::windowArea(std::int64_t windowId) const {
  if (!scene_.windows) return std::nullopt;
  for (const WindowEntry& entry : *scene_.windows) {
    if (entry.windowId != windowId) continue;
    // The first entry with the id decides: if it has no bounds, a later duplicate is not
    // consulted.
    return entry.bounds ? windowCaptureArea(*entry.bounds) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<RgbaImage> SimDesktop::captureWindow(std::int64_t windowId) {
  const std::optional<Rect> area = windowArea(windowId);
  if (!area) return std::nullopt;
  return captureScreen(*area);
}

bool SimDesktop::captureWindowInto(std::int64_t windowId, RgbaImage& picture) {
  const std::optional<Rect> area = windowArea(windowId);
  if (!area) return false;
  // The returned pointer may refer to this local or to drawn_, so the pixels are copied out before
  // returning. On failure the caller's picture is left untouched.
  std::optional<RgbaImage> faulty;
  const RgbaImage* drawn = drawnPicture(*area, faulty);
  if (!drawn) return false;
  picture.width = drawn->width;
  picture.height = drawn->height;
  // assign() keeps the storage when it is large enough.
  picture.pixels.assign(drawn->pixels.begin(), drawn->pixels.end());
  return true;
}

void SimDesktop::tapDisabled() { listeners_.disableMonitors(); }

void SimDesktop::userClick(Point point, int button) {
  pointer_ = point;
  UserInput input;
  input.kind = UserInput::Kind::kButtonDown;
  input.button = button;
  input.location = point;
  // The target is fixed before the monitors hear of the press, so nothing a handler does changes
  // which element is clicked. A press over no element is still reported, without a window.
  const std::optional<std::size_t> hit = hitTest(point);
  if (hit) input.window = inputWindowOf(*hit);
  userInput(input);
  // A press and a release over the same element: its click reactions.
  if (!hit) return;
  // Any button other than the right one runs the "click" reactions.
  const auto effects =
      scene_.nodes[*hit].reactions.find(button == kRightButton ? "right_click" : "click");
  if (effects == scene_.nodes[*hit].reactions.end()) return;
  // The copy keeps the list intact whatever its effects do to the scene node that holds it.
  const Json copy = effects->second;
  (void)runEffects(copy, false);
}

void SimDesktop::userKey(KeyCode keyCode, EventFlags flags, const std::string& text) {
  UserInput input;
  input.kind = UserInput::Kind::kKeyDown;
  input.keyCode = keyCode;
  input.flags = flags;
  input.text = utf16Units(text);
  // The window is looked up before the monitors run, and they hear the key before the application
  // does. With nothing frontmost they still hear it, without a window, and no application receives
  // it.
  input.window = focusedInputWindow();
  userInput(input);
  if (frontmostPid_) keyEventReaches(*frontmostPid_, KeyEvent{true, keyCode, flags, input.text});
}

void SimDesktop::userType(const std::string& text) {
  for (const std::string_view cluster : graphemeClusters(text)) {
    const std::string piece(cluster);
    // Shift is derived from letter case alone: "Hi" becomes "H" with shift, then "i" without.
    const bool upper = lowercased(piece) != piece;
    userKey(keyCodeForTypedCluster(piece), upper ? kEventFlagShift : 0, piece);
  }
}

void SimDesktop::userChord(const std::string& chord) {
  const auto parsed = parseKeyChord(chord);
  const KeyChord* keys = std::get_if<KeyChord>(&parsed);
  if (keys == nullptr) return;  // refused when the scene was loaded
  userKey(keys->keyCode, keys->flags, chordKeyText(chord));
}

void SimDesktop::setFrontmost(ProcessId pid) {
  // Only a real change is queued, and the name is recorded now, so going from A to B and back
  // before the next delivery tells B, then A. An unknown pid is told as no name.
  if (frontmostPid_ == pid) return;
  frontmostPid_ = pid;
  const SimApp* app = appFor(pid);
  pendingActivations_.push_back(app != nullptr ? app->record.name : std::nullopt);
}

void SimDesktop::deliverActivations() {
  while (!pendingActivations_.empty()) {
    // Removed before the listeners run, as in deliverSessionEvents, so a change they cause is told
    // in the same drain.
    const std::optional<std::string> name = pendingActivations_.front();
    pendingActivations_.erase(pendingActivations_.begin());
    listeners_.deliverActivation(name);
  }
}

std::vector<StreamDisplay> SimDesktop::streamDisplays() {
  std::vector<StreamDisplay> displays;
  for (std::size_t i = 0; i < scene_.displays.size(); ++i) {
    // The identifier is the index plus one; openScreenStream subtracts it again, so the two must
    // change together.
    displays.push_back(StreamDisplay{static_cast<std::uint32_t>(i + 1), scene_.displays[i].bounds,
                                     scene_.displays[i].scale});
  }
  return displays;
}

Result<std::unique_ptr<ScreenStream>> SimDesktop::openScreenStream(
    const ScreenStreamSettings& settings, ScreenStreamHandlers handlers) {
  if (!scene_.screenCapture) return Error{"screen capture is not allowed"};
  if (settings.display < 1 || settings.display > scene_.displays.size())
    return Error{"no display " + std::to_string(settings.display)};
  // The negated comparison also refuses a NaN interval, which "<= 0" would let through.
  if (settings.width <= 0 || settings.height <= 0 || settings.queueDepth <= 0 ||
      !(settings.minimumFrameInterval > 0)) {
    return Error{"invalid stream settings"};
  }
  auto channel = std::make_shared<SimStreamChannel>(settings, std::move(handlers));
  const std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
  // Due at the current time, so the first sample falls at the opening itself, not one interval
  // later. The list and the returned stream share the channel.
  streams_.push_back(StreamState{channel, scene_.displays[settings.display - 1].bounds, now_});
  return std::unique_ptr<ScreenStream>(std::make_unique<SimScreenStream>(channel));
}

namespace {

// Forwards to the desktop through a plain reference: sharing this source does not keep the desktop
// alive, so the desktop must outlive it.
class SimScreenStreamSource final : public ScreenStreamSource {
 public:
  explicit SimScreenStreamSource(SimDesktop& desktop) : desktop_(desktop) {}
  std::vector<StreamDisplay> displays() override { return desktop_.streamDisplays(); }
  Result<std::unique_ptr<ScreenStream>> open(const ScreenStreamSettings& settings,
                                             ScreenStreamHandlers handlers) override {
    return desktop_.openScreenStream(settings, std::move(handlers));
  }

 private:
  SimDesktop& desktop_;
};

}  // namespace

std::shared_ptr<ScreenStreamSource> SimDesktop::screenStreamSource() {
  return std::make_shared<SimScreenStreamSource>(*this);
}

std::optional<std::uint64_t> SimDesktop::nextStreamDue() const {
  std::optional<std::uint64_t> due;
  const std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
  for (const StreamState& stream : streams_) {
    // Stopped streams stay listed until sampleStreams next removes them, so they are skipped here.
    if (!stream.channel->running()) continue;
    if (!due || stream.dueNs < *due) due = stream.dueNs;
  }
  return due;
}

void SimDesktop::sampleStreams(std::uint64_t dueNs) {
  const std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
  std::erase_if(streams_, [](const StreamState& stream) { return !stream.channel->running(); });
  // Fixed before any offer: a stream opened by a handler is appended past this count and waits for
  // a later call.
  const std::size_t count = streams_.size();
  for (std::size_t i = 0; i < count; ++i) {
    StreamState& stream = streams_[i];
    if (stream.dueNs > dueNs) continue;
    // The due time moves past dueNs in whole intervals, so a late stream gets one draw rather than
    // a backlog: due 100, interval 40 and dueNs 190 step through 140 and 180 to 220. The minimum
    // of 1 ns keeps an interval that rounds to zero from looping forever.
    const auto intervalNs = static_cast<std::uint64_t>(
        std::llround(stream.channel->settings().minimumFrameInterval * 1e9));
    while (stream.dueNs <= dueNs) stream.dueNs += std::max<std::uint64_t>(intervalNs, 1);
    // The draw takes the screen as it is now and runs later on the stream's thread.
    SimStreamChannel::SampleDraw draw =
        [state = screenState(), settings = stream.channel->settings(), bounds = stream.bounds,
         pointer = pointer_, at = now_, hook = streamDrawHook_]() -> std::optional<ScreenSample> {
      if (hook) hook();
      const std::optional<RgbaImage> picture = drawScreen(state, bounds);
      if (!picture) return std::nullopt;
      // Pointer and time were captured with the screen state, so a draw that runs late still shows
      // the moment it was sampled.
      return scaledStreamSample(*picture, settings, bounds, settings.showsPointer ? pointer : std::nullopt, at);
    };
    // Offering may open another stream, which can move the list: the channel is held apart.
    const std::shared_ptr<SimStreamChannel> channel = stream.channel;
    (void)channel->offer(std::move(draw));
  }
}

}  // namespace orvanel::platform::sim
