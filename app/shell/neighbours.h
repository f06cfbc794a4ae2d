// The neighbours of the app's delegate: every component the shell owns or talks to, seen
// through the few calls and callbacks the shell uses. Each has a real implementation in its
// own module (or an inert stand-in until that module exists) and a recording fake in
// inert_neighbours.h.
//
// Everything here is called on the loop thread, and every callback is raised there.
// Callbacks are public members that the delegate fills; an unset callback is never called.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/menu_description.h"
#include "base/json.h"
#include "platform/desktop/geometry.h"

namespace orvanel::app {
class Hands;
class ActivityHistory;
}

namespace orvanel::app::shell {

// Screen places, in the desktop layer's global points.
using platform::Point;
using platform::Rect;

// One chunk of 24 kHz mono 16-bit PCM.
using Audio = std::vector<std::byte>;

enum class Sound { kWaitPing, kSuccess, kListenOn, kListenOff, kDone, kDraw, kNotchOpen, kNotchClose, kTypeOpen, kSend };
const char* soundName(Sound sound);

enum class PillMode { kIdle, kListening, kHearing, kWorking, kSpeaking };
const char* pillModeName(PillMode mode);

// The pill's default linger in seconds.
inline constexpr double kDefaultLinger = 0.9;

enum class AccountState { kUnavailable, kSignedOut, kSignedIn, kSigningIn };
const char* accountStateName(AccountState state);

class Account {
 public:
  virtual ~Account() = default;
  virtual void start() = 0;
  // Whether the account took the address.
  virtual bool handle(const std::string& url) = 0;
  virtual AccountState state() const = 0;
  std::function<void()> onChange;
};

class ChatStore {
 public:
  virtual ~ChatStore() = default;
  virtual void removeLegacyFixtures() = 0;
};

class Sounds {
 public:
  virtual ~Sounds() = default;
  virtual void preload() = 0;
  virtual void play(Sound sound) = 0;
  virtual void stop(Sound sound) = 0;
  virtual void setSpeechPlaying(bool playing) = 0;
};

class AudioIO {
 public:
  virtual ~AudioIO() = default;
  virtual void play(const Audio& audio) = 0;
  virtual void flush() = 0;
  // The completion runs later on the loop with whether capture started.
  virtual void startAsync(std::function<void(bool)> completion) = 0;
  virtual void stopAsync() = 0;
  std::function<void(const Audio&)> onMic;
  std::function<void(bool)> onSpeechPlayback;
};

class GlowPill {
 public:
  virtual ~GlowPill() = default;
  virtual void prepare() = 0;
  virtual void set(PillMode mode, std::optional<std::string> caption, double linger) = 0;
  virtual void caption(const std::string& text) = 0;
  virtual void pin(const std::string& text) = 0;
  virtual void unpin() = 0;
  virtual void dismiss() = 0;
  virtual void openTyping() = 0;
  virtual void closeTyping() = 0;
  virtual bool isTyping() const = 0;
  virtual void micAudio(const Audio& audio) = 0;
  virtual void speechAudio(const Audio& audio) = 0;
  virtual void speechStopped() = 0;
  std::function<void(bool)> onHomeHover;
  std::function<std::optional<Rect>()> homeHoverFrame;
  std::function<void(const std::string&)> onSubmit;
  std::function<void()> onTypingCancelled;
};

class AgentCursor {
 public:
  virtual ~AgentCursor() = default;
  virtual void move(Point to, std::function<void()> landed) = 0;
  virtual void hide() = 0;
};

class HomePanel {
 public:
  virtual ~HomePanel() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void progress(const std::string& text) = 0;
  virtual std::optional<Rect> screenRect() const = 0;
  // The page's skill list: given a completion that takes a JSON array of skill objects.
  std::function<void(std::function<void(const Json&)>)> loadSkills;
  std::function<void(const std::string&)> onAsk;
  std::function<void(const std::string& thread, const std::string& text)> onReply;
  std::function<void()> onStop;
  std::function<void()> onHistory;
  std::function<void()> onSettings;
};

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  std::function<void(bool)> onHistory;
  std::function<void(bool)> onScreenSharing;
  std::function<void()> onOpenHistory;
  std::function<void()> onSignInEmail;
  std::function<void()> onHealth;
  std::function<void()> onReplay;
  std::function<void(std::function<void(const std::string&)>)> onPreview;
};

class Onboarding {
 public:
  virtual ~Onboarding() = default;
  virtual bool isActive() const = 0;
  virtual bool shouldPresent() const = 0;
  virtual std::optional<Rect> homeFrame() const = 0;
  virtual void start(bool replay) = 0;
  virtual void yieldToExternalUI() = 0;
  virtual void bringForward() = 0;
  virtual void back() = 0;
  virtual void hover(bool hovering) = 0;
  virtual void commandTap() = 0;
  virtual void doubleTap() = 0;
  virtual void teachTap() = 0;
  virtual void submit(const std::string& text) = 0;
  virtual void microphone(const Audio& audio) = 0;
  std::function<void()> onBegin;
  std::function<void()> onFinish;
  std::function<void(std::function<void(const std::string&)>)> onPreview;
  std::function<void()> onStopPreview;
  std::function<void()> onSettings;
};

class Panel {
 public:
  virtual ~Panel() = default;
  // No `hideAfter`: the notice stays until hidden.
  virtual void show(const std::string& title, const std::string& body, std::optional<double> hideAfter) = 0;
  virtual void hide(double after) = 0;
};

// The stroke's bounding box grown by `padding`; none for no points.
std::optional<Rect> pointingBounds(const std::vector<Point>& points, double padding = 12.0);

class ThinkingTrace {
 public:
  virtual ~ThinkingTrace() = default;
  virtual bool active() const = 0;
  virtual void begin(const std::string& header) = 0;
  virtual void step(const std::string& text) = 0;
  virtual void finish(const std::string& status) = 0;
  virtual void hide() = 0;
};

class RightCommandTap {
 public:
  virtual ~RightCommandTap() = default;
  virtual void start(bool prompt) = 0;
  virtual bool isDrawing() const = 0;
  virtual void cancelDrawing() = 0;
  std::function<void()> onTap;
  std::function<void()> onUndoTap;
  std::function<void()> onDoubleTap;
  std::function<void()> onTeachTap;
  std::function<bool()> drawingAllowed;
  std::function<void()> onDrawStart;
  std::function<void(const std::vector<Point>&)> onDraw;
  std::function<void()> onDrawCancelled;
  std::function<void(const std::vector<Point>&)> onDrawEnd;
};

// What the user circled: the stroke's rectangle and what the pointing-context component
// captured under it (the picture, the app, window and element), in its own form.
struct PointedSnapshot {
  Rect rect;
  Json context = Json::object();
};

class PointedContext {
 public:
  virtual ~PointedContext() = default;
  // Captures what lies under `rect` (global points, top-left origin); the completion runs
  // later on the loop. A new capture cancels the one in flight.
  virtual void capture(Rect rect, std::function<void(PointedSnapshot)> completion) = 0;
  // Abandons the capture in flight; its completion is not delivered.
  virtual void cancel() = 0;
};

class PointingOverlay {
 public:
  virtual ~PointingOverlay() = default;
  virtual void show(const std::vector<Point>& points) = 0;
  virtual void hide() = 0;
};

class TeachCard {
 public:
  virtual ~TeachCard() = default;
  virtual void showRecording() = 0;
  virtual void showLearning(const std::string& detail) = 0;
  virtual void showLearned(const std::string& name, const std::string& hint) = 0;
  virtual void showFailed(const std::string& message) = 0;
  virtual void raiseHand(const std::string& question) = 0;
  virtual void lowerHand() = 0;
  virtual void hide(double after) = 0;
  virtual Rect screenRect() const = 0;
  std::function<void()> onEnd;
  std::function<void()> onCancel;
  std::function<void(const std::string&)> onImprove;
  std::function<void()> onHandTapped;
  std::function<void()> onRetry;
};

class VoiceCapture {
 public:
  virtual ~VoiceCapture() = default;
  virtual void setEnabled(bool enabled) = 0;
  std::function<void(std::function<void(bool)>)> requestAccess;
  std::function<void(std::function<void(bool)>)> start;
  std::function<void()> stop;
  std::function<void(bool)> ready;
  std::function<void(const std::string&)> failed;
};

class VoicePreview {
 public:
  virtual ~VoicePreview() = default;
  virtual void stop() = 0;
  // Plays the audio and calls `onFinish` when done; false when no player could be made.
  virtual bool play(const Audio& audio, std::function<void()> onFinish) = 0;
};

struct HistoryHealth {
  bool capturing = false;
  std::optional<std::string> problem;
  std::string status = "Not available";
};

class ActivityHistory {
 public:
  virtual ~ActivityHistory() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void resume() = 0;
  virtual void configureSummaries(const std::shared_ptr<Hands>& hands) = 0;
  virtual HistoryHealth health() const = 0;
  // The recorder itself, for the History menu; none for a stand-in.
  virtual app::ActivityHistory* recorder() { return nullptr; }
};

class HistoryMenu {
 public:
  virtual ~HistoryMenu() = default;
  virtual std::shared_ptr<Menu> makeMenu() = 0;
  // The recorder that `history` reaches came or went (the conversation that owns it was
  // made): menus already made show its state without waiting to be opened.
  virtual void recorderChanged() = 0;
  std::function<ActivityHistory*()> history;
  std::function<void()> onOpen;
  std::function<void(const std::string&)> onResult;
};

class WorkPanel {
 public:
  virtual ~WorkPanel() = default;
  virtual void show() = 0;
  std::function<void()> onTimeline;
};

class ActivityHistoryPanel {
 public:
  virtual ~ActivityHistoryPanel() = default;
  virtual void show() = 0;
};

// The speech sink the conversation plays its replies into.
class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  virtual void play(const Audio& audio) = 0;
  virtual void flush() = 0;
};

enum class LiveState { kConnecting, kLive, kHearing, kThinking, kWorking, kPaused, kOffline };
// The state's raw value, e.g. "connecting".
const char* liveStateName(LiveState state);
std::optional<LiveState> liveStateNamed(const std::string& name);

// The voice conversation. It owns its action-service client and its activity history.
class Live {
 public:
  virtual ~Live() = default;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void togglePause() = 0;
  virtual void toggleTeaching() = 0;
  virtual void stopTeaching() = 0;
  virtual void cancelTeaching() = 0;
  // Learns again from the last demonstration.
  virtual void retryLearning() = 0;
  virtual void type(const std::string& text, std::optional<std::string> thread) = 0;
  virtual void stopTask() = 0;
  virtual void setScreenSharing(bool on) = 0;
  // The completion gets the collected audio (none on failure) and a message.
  virtual void previewVoice(std::function<void(std::optional<Audio>, const std::string&)> completion) = 0;
  virtual void micAudio(const Audio& audio) = 0;
  virtual void setMicrophoneReady(bool ready) = 0;
  // Stops the current spoken reply; true when there was one.
  virtual bool interruptReply() = 0;
  // Takes what the user circled: resumes listening when paused and sends it on.
  virtual void point(const PointedSnapshot& snapshot) = 0;
  virtual bool paused() const = 0;
  virtual bool teaching() const = 0;
  virtual bool taskRunning() const = 0;
  virtual bool textConversation() const = 0;
  virtual LiveState state() const = 0;
  virtual std::shared_ptr<Hands> hands() const = 0;
  virtual ActivityHistory& activityHistory() = 0;
  std::function<void(LiveState)> onState;
  std::function<void(const std::string&)> onHeard;
  std::function<void(const std::string&)> onSay;
  std::function<void(const std::string&)> onProgress;
  std::function<void(std::optional<std::string>)> onTaskQuestion;
  // A finished task or quick action: its "status" and "message".
  std::function<void(const std::string& status, const std::string& message)> onResult;
  std::function<void(const std::string&)> onError;
  std::function<void(const std::string& problem, const std::string& fix)> onFatal;
  std::function<void()> onPointedReady;
  std::function<void()> onTeachStarted;
  std::function<void()> onTeachCancelled;
  std::function<void(const std::string&)> onTeachFailed;
  std::function<void(const std::string&)> onTeachLearning;
  std::function<void(const std::string& name, const std::string& hint)> onTeachLearned;
  std::function<void(const std::string&)> onRaiseHand;
  std::function<void()> onLowerHand;
};

// What the delegate gives the conversation it creates.
struct LiveArguments {
  std::string apiKey;
  SpeechOutput* output = nullptr;  // outlives the conversation
  bool speechContextEnabled = true;
  bool speechContextHistoryMode = false;
  bool microphoneReady = false;
};

// The desktop seams of the delegate.

// The status item: an image (a symbol name, or the app's mark) and the text that is both
// its tooltip and its accessibility label.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // `symbol` is the status symbol's name; the item shows the mark instead when it has one.
  virtual void set(const std::string& symbol, const std::string& text) = 0;
  // The status menu, for the whole run.
  virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
  // Pops the status menu up now.
  virtual void openMenu() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // Ends the run through the normal termination.
  virtual void terminate() = 0;
  virtual void setMainMenu(std::shared_ptr<Menu> menu) = 0;
};

// A key-down seen by an Escape monitor.
struct KeyPress {
  bool isEscape = false;
  bool anyModifier = false;
  bool repeat = false;
  // Local monitor only: the app window the press went to.
  enum class Window { kOther, kHome, kHistory, kNone };
  Window window = Window::kOther;
};

enum class EscapeMonitorKind { kGlobal, kLocal };

class EscapeMonitors {
 public:
  virtual ~EscapeMonitors() = default;
  // Installs one monitor; its handler answers whether the key was handled (for the local
  // monitor: swallowed). Returns a token for remove().
  virtual int install(EscapeMonitorKind kind, std::function<bool(const KeyPress&)> handler) = 0;
  virtual void remove(int token) = 0;
};

// The local permission checks; none of them prompts.
class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool microphone() = 0;
  virtual bool accessibility() = 0;
  virtual bool screenRecording() = 0;
};

}  // namespace orvanel::app::shell
