// Inert neighbours: implementations of neighbour interfaces that do nothing but
// answer the idle value (not active, not typing, not drawing, no task, no frame) or what a
// test set them to answer. Given a CallLog they report every call, as "Type.member" with
// the call's arguments as JSON, which makes them the recording fakes of the tests and of
// the probe; without one they are the app's honest stand-ins for components that are not
// built yet. They never raise a callback by themselves.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/neighbours.h"
#include "base/json.h"

namespace orvanel::app::shell {

// Where inert neighbours report their calls; a default-made log reports nowhere.
class CallLog {
 public:
  // Neighbours refer to the log instead of copying it, so a sink set here later also hears the
  // ones already built. Entries made while it is empty are lost, including those from
  // constructors.
  std::function<void(const std::string& call, const Json& args)> sink;
  // The default is an empty array, so a call without arguments still hands the sink an array. The
  // method is const because neighbours hold the log by const reference.
  void record(const std::string& call, Json args = Json::array()) const {
    if (sink) sink(call, args);
  }
};

Json pointJson(ports::Point point);
// A plain Rect converts to the optional, so callers with a definite rectangle use the same
// function.
Json rectJson(const std::optional<ports::Rect>& rect);

// Logs the commands but not the reads: state() returns the field a test has set and leaves no
// entry.
class InertAccount final : public ports::AccountPort {
 public:
  explicit InertAccount(const CallLog& log) : log_(log) {}
  void start() override { log_.record("Account.start"); }
  bool handle(const std::string& url) override {
    log_.record("Account.handle", Json::array({url}));
    // The URL is logged and then reported as not handled, whatever it is.
    return false;
  }
  ports::AccountState state() const override { return answer; }
  ports::AccountState answer = ports::AccountState::kUnavailable;

 private:
  // A reference, so the CallLog must outlive this object. The other neighbours here hold theirs in
  // the same way.
  const CallLog& log_;
};

// Touches no stored chats; the request to remove fixtures leaves a log entry and nothing else.
class InertChatStore final : public ports::ChatStorePort {
 public:
  explicit InertChatStore(const CallLog& log) : log_(log) {}
  void removeLegacyFixtures() override { log_.record("ChatStore.removeLegacyFixtures"); }

 private:
  const CallLog& log_;
};

// Commands do not feed back into the answers: openTyping() and closeTyping() leave typing as it
// was, so a test that needs isTyping() to follow them sets the field itself.
class InertGlowPill final : public ports::PillPort {
 public:
  explicit InertGlowPill(const CallLog& log) : log_(log) {}
  void prepare() override { log_.record("GlowPill.prepare"); }
  void set(ports::PillMode mode, std::optional<std::string> caption, double linger) override {
    // A missing caption is logged as null instead of being left out, so linger stays the third
    // argument in every entry.
    log_.record("GlowPill.set",
                Json::array({ports::pillModeName(mode), caption ? Json(*caption) : Json(nullptr), linger}));
  }
  void caption(const std::string& text) override { log_.record("GlowPill.caption", Json::array({text})); }
  void pin(const std::string& text) override { log_.record("GlowPill.pin", Json::array({text})); }
  void unpin() override { log_.record("GlowPill.unpin"); }
  void dismiss() override { log_.record("GlowPill.dismiss"); }
  void openTyping() override { log_.record("GlowPill.openTyping"); }
  void closeTyping() override { log_.record("GlowPill.closeTyping"); }
  bool isTyping() const override { return typing; }
  // Logs the size of the buffer and not its contents: audio whose size() is 480 gives [480].
  void micAudio(const ports::Audio& audio) override { log_.record("GlowPill.micAudio", Json::array({audio.size()})); }
  void speechAudio(const ports::Audio& audio) override {
    log_.record("GlowPill.speechAudio", Json::array({audio.size()}));
  }
  void speechStopped() override { log_.record("GlowPill.speechStopped"); }
  bool typing = false;

 private:
  const CallLog& log_;
};

class InertAgentCursor final : public ports::CursorPort {
 public:
  explicit InertAgentCursor(const CallLog& log) : log_(log) {}
  // The callback is left unnamed and dropped without being run, so code that waits for it does not
  // continue.
  void move(ports::Point to, std::function<void()>) override { log_.record("AgentCursor.move", Json::array({pointJson(to)})); }
  void hide() override { log_.record("AgentCursor.hide"); }

 private:
  const CallLog& log_;
};

class InertHomePanel final : public ports::HomePort {
 public:
  // Construction is logged as well, which shows when the panel is first made. The sink must be set
  // before that for the entry to arrive.
  explicit InertHomePanel(const CallLog& log) : log_(log) { log_.record("HomePanel.init"); }
  void show() override { log_.record("HomePanel.show"); }
  void hide() override { log_.record("HomePanel.hide"); }
  void progress(const std::string& text) override { log_.record("HomePanel.progress", Json::array({text})); }
  std::optional<ports::Rect> screenRect() const override { return rect; }
  // Empty until a test sets it, and unaffected by show() and hide(); screenRect() returns it as it
  // stands.
  std::optional<ports::Rect> rect;

 private:
  const CallLog& log_;
};

class InertSettingsWindow final : public ports::SettingsPort {
 public:
  // Building the window leaves its own entry, so creating it twice shows as two init entries,
  // apart from any show.
  explicit InertSettingsWindow(const CallLog& log) : log_(log) { log_.record("SettingsWindow.init"); }
  void show() override { log_.record("SettingsWindow.show"); }
  void hide() override { log_.record("SettingsWindow.hide"); }

 private:
  const CallLog& log_;
};

// The questions are answered from public fields and the commands just log. start() does not set
// active, nor does any other command, so a test moves onboarding along by writing the fields
// between calls.
class InertOnboarding final : public ports::OnboardingPort {
 public:
  explicit InertOnboarding(const CallLog& log) : log_(log) {}
  bool isActive() const override { return active; }
  bool shouldPresent() const override { return present; }
  std::optional<ports::Rect> homeFrame() const override { return frame; }
  void start(bool replay) override { log_.record("Onboarding.start", Json::array({replay})); }
  void yieldToExternalUI() override { log_.record("Onboarding.yieldToExternalUI"); }
  void bringForward() override { log_.record("Onboarding.bringForward"); }
  void back() override { log_.record("Onboarding.back"); }
  void hover(bool hovering) override { log_.record("Onboarding.hover", Json::array({hovering})); }
  void commandTap() override { log_.record("Onboarding.commandTap"); }
  void doubleTap() override { log_.record("Onboarding.doubleTap"); }
  void teachTap() override { log_.record("Onboarding.teachTap"); }
  void submit(const std::string& text) override { log_.record("Onboarding.submit", Json::array({text})); }
  void microphone(const ports::Audio& audio) override {
    log_.record("Onboarding.microphone", Json::array({audio.size()}));
  }
  bool closedByWindow() const override { return closed; }
  bool active = false;
  bool present = false;
  bool closed = false;
  // Empty means that there is no home frame to report, which is the answer until a test sets one.
  std::optional<ports::Rect> frame;

 private:
  const CallLog& log_;
};

class InertPanel final : public ports::NoticePort {
 public:
  explicit InertPanel(const CallLog& log) : log_(log) {}
  void show(const std::string& title, const std::string& body, std::optional<double> hideAfter) override {
    // Null marks a notice without hideAfter, which keeps it distinct from one with a hideAfter of
    // 0.
    log_.record("Panel.show", Json::array({title, body, hideAfter ? Json(*hideAfter) : Json(nullptr)}));
  }
  void hide(double after) override { log_.record("Panel.hide", Json::array({after})); }

 private:
  const CallLog& log_;
};

class InertThinkingTrace final : public ports::ThinkingPort {
 public:
  explicit InertThinkingTrace(const CallLog& log) : log_(log) {}
  // Stays false even between begin() and finish(). Unlike the typing and drawing answers of other
  // neighbours, no field lets a test change it.
  bool active() const override { return false; }
  void begin(const std::string& header) override { log_.record("ThinkingTrace.begin", Json::array({header})); }
  void step(const std::string& text) override { log_.record("ThinkingTrace.step", Json::array({text})); }
  void finish(const std::string& status) override { log_.record("ThinkingTrace.finish", Json::array({status})); }
  void hide() override { log_.record("ThinkingTrace.hide"); }

 private:
  const CallLog& log_;
};

// cancelDrawing() does not clear drawing: the request shows in the log, and isDrawing() keeps its
// answer until a test changes the field.
class InertRightCommandTap final : public ports::CommandTapPort {
 public:
  explicit InertRightCommandTap(const CallLog& log) : log_(log) {}
  void start(bool prompt) override { log_.record("RightCommandTap.start", Json::array({prompt})); }
  bool isDrawing() const override { return drawing; }
  void cancelDrawing() override { log_.record("RightCommandTap.cancelDrawing"); }
  bool drawing = false;

 private:
  const CallLog& log_;
};

// Without the pointing-context component a capture never completes, as if cancelled; a test
// delivers the kept completion itself.
class InertPointedContext final : public ports::PointedContextPort {
 public:
  explicit InertPointedContext(const CallLog& log) : log_(log) {}
  void capture(ports::Rect rect, std::function<void(ports::PointedSnapshot)> completion) override {
    log_.record("PointedContext.capture", Json::array({rectJson(rect)}));
    lastRect = rect;
    // Replaces the completion of an earlier capture without running it, so just the latest one can
    // be delivered.
    lastCapture = std::move(completion);
  }
  void cancel() override { log_.record("PointedContext.cancel"); }
  // The latest capture's rectangle and completion; kept after a cancel.
  ports::Rect lastRect;
  // Empty until the first capture(); calling it before then throws std::bad_function_call.
  std::function<void(ports::PointedSnapshot)> lastCapture;

 private:
  const CallLog& log_;
};

class InertPointingOverlay final : public ports::PointingOverlayPort {
 public:
  explicit InertPointingOverlay(const CallLog& log) : log_(log) {}
  void show(const std::vector<ports::Point>& points) override {
    // Made an array from the start, so that showing no points logs an empty list and not null.
    Json list = Json::array();
    for (const ports::Point& point : points) list.push_back(pointJson(point));
    // The outer array holds one entry per parameter, so two points are logged as a single argument
    // that is itself a list of two.
    log_.record("PointingOverlay.show", Json::array({list}));
  }
  void hide() override { log_.record("PointingOverlay.hide"); }

 private:
  const CallLog& log_;
};

// Showing, raising or hiding the card does not move it: screenRect() returns the same rect
// throughout, also after hide().
class InertTeachCard final : public ports::TeachCardPort {
 public:
  explicit InertTeachCard(const CallLog& log) : log_(log) {}
  void showRecording() override { log_.record("TeachCard.showRecording"); }
  void showLearning(const std::string& detail) override {
    log_.record("TeachCard.showLearning", Json::array({detail}));
  }
  void showLearned(const std::string& name, const std::string& hint) override {
    log_.record("TeachCard.showLearned", Json::array({name, hint}));
  }
  void showFailed(const std::string& message) override { log_.record("TeachCard.showFailed", Json::array({message})); }
  void raiseHand(const std::string& question) override { log_.record("TeachCard.raiseHand", Json::array({question})); }
  void lowerHand() override { log_.record("TeachCard.lowerHand"); }
  void hide(double after) override { log_.record("TeachCard.hide", Json::array({after})); }
  ports::Rect screenRect() const override { return rect; }
  ports::Rect rect;

 private:
  const CallLog& log_;
};

// makeMenu() builds a new menu on each call, so changing a returned menu does not affect the next
// one.
class InertHistoryMenu final : public ports::HistoryMenuPort {
 public:
  explicit InertHistoryMenu(const CallLog& log) : log_(log) {}
  // One disabled line saying that history is missing from this build.
  std::shared_ptr<ports::Menu> makeMenu() override;
  void recorderChanged() override { log_.record("HistoryMenu.recorderChanged"); }

 private:
  const CallLog& log_;
};

// start(), stop() and resume() leave the health answer alone; a test that expects it to change
// with them has to set it.
class InertActivityHistory final : public ports::HistoryPort {
 public:
  explicit InertActivityHistory(const CallLog& log) : log_(log) {}
  void start() override { log_.record("ActivityHistory.start"); }
  void stop() override { log_.record("ActivityHistory.stop"); }
  void resume() override { log_.record("ActivityHistory.resume"); }
  // The client is neither kept nor named in the log entry, so this call does not extend its life.
  void configureSummaries(const std::shared_ptr<hands::Hands>&) override {
    log_.record("ActivityHistory.configureSummaries");
  }
  ports::HistoryHealth health() const override { return answer; }
  ports::HistoryHealth answer;

 private:
  const CallLog& log_;
};

// Construction and showing are logged separately, so a test can tell a panel that was merely built
// from one that was opened.
class InertWorkPanel final : public ports::WorkPort {
 public:
  explicit InertWorkPanel(const CallLog& log) : log_(log) { log_.record("WorkPanel.init"); }
  void show() override { log_.record("WorkPanel.show"); }

 private:
  const CallLog& log_;
};

// A window made once and shown twice leaves one init entry and two show entries.
class InertActivityHistoryPanel final : public ports::HistoryWindowPort {
 public:
  explicit InertActivityHistoryPanel(const CallLog& log) : log_(log) { log_.record("ActivityHistoryPanel.init"); }
  void show() override { log_.record("ActivityHistoryPanel.show"); }

 private:
  const CallLog& log_;
};

// A conversation that answers what it is set to answer, owns the action-service client it
// is given and an inert history. Its pause, resume and toggle change `paused` as a real
// conversation would; nothing else changes its answers.
class ScriptedLive final : public ports::LivePort {
 public:
  // The history gets the same log as the conversation, so the entries of both arrive at one sink
  // in call order. The client may be null.
  ScriptedLive(const CallLog& log, std::shared_ptr<hands::Hands> hands) : log_(log), hands_(std::move(hands)), history_(log) {}
  // Defined in the .cc, which includes the Hands header for the call on the client. It does not
  // unpause: isPaused stays as it was until resume() or a toggle.
  void start() override;
  void pause() override {
    log_.record("Live.pause");
    // Set, not flipped, so pausing twice leaves the conversation paused.
    isPaused = true;
  }
  void resume() override {
    log_.record("Live.resume");
    isPaused = false;
  }
  void togglePause() override {
    log_.record("Live.togglePause");
    // From the initial true, the first toggle resumes and the second pauses again.
    isPaused = !isPaused;
  }
  // Neither this nor the stop and cancel calls change isTeaching; a test sets it to match the
  // situation it needs.
  void toggleTeaching() override { log_.record("Live.toggleTeaching"); }
  void stopTeaching() override { log_.record("Live.stopTeaching"); }
  void cancelTeaching() override { log_.record("Live.cancelTeaching"); }
  void retryLearning() override { log_.record("Live.retryLearning"); }
  void type(const std::string& text, std::optional<std::string> thread) override {
    // The entry has two arguments with or without a thread; null means none was given, which
    // differs from an empty string.
    log_.record("Live.type", Json::array({text, thread ? Json(*thread) : Json(nullptr)}));
  }
  // isTaskRunning keeps its value, so taskRunning() can still answer true after this.
  void stopTask() override { log_.record("Live.stopTask"); }
  void setScreenSharing(bool on) override { log_.record("Live.setScreenSharing", Json::array({on})); }
  void previewVoice(std::function<void(std::optional<ports::Audio>, const std::string&)> completion) override {
    log_.record("Live.previewVoice");
    // Kept and not run, so the preview stays pending until a test calls it. A second request
    // replaces the first one's completion.
    lastPreview = std::move(completion);
  }
  void micAudio(const ports::Audio& audio) override { log_.record("Live.micAudio", Json::array({audio.size()})); }
  void setMicrophoneReady(bool ready) override { log_.record("Live.setMicrophoneReady", Json::array({ready})); }
  bool interruptReply() override {
    log_.record("Live.interruptReply");
    // The field is not reset by the call, so each interruption gets the same answer until a test
    // changes it.
    return interrupts;
  }
  void point(const ports::PointedSnapshot& snapshot) override {
    // Of the snapshot, just the rectangle goes into the log.
    log_.record("Live.point", Json::array({rectJson(snapshot.rect)}));
  }
  bool paused() const override { return isPaused; }
  bool teaching() const override { return isTeaching; }
  bool taskRunning() const override { return isTaskRunning; }
  bool textConversation() const override { return isTextConversation; }
  ports::LiveState state() const override { return currentState; }
  // Returns shared ownership, so a caller that keeps the pointer can hold the client beyond this
  // object's life. It is null when none was given.
  std::shared_ptr<hands::Hands> hands() const override { return hands_; }
  // Refers to a member, so the reference must not be used after this conversation is destroyed.
  ports::HistoryPort& activityHistory() override { return history_; }
  // The same object as activityHistory(), but under its concrete type, which gives a test access
  // to its answer field.
  InertActivityHistory& history() { return history_; }

  bool isPaused = true;
  bool isTeaching = false;
  bool isTaskRunning = false;
  bool isTextConversation = false;
  bool interrupts = false;
  // No method here moves it on, start() included; a test that needs another state writes it
  // directly.
  ports::LiveState currentState = ports::LiveState::kConnecting;
  // Empty until previewVoice() is called, so a test must not invoke it earlier.
  std::function<void(std::optional<ports::Audio>, const std::string&)> lastPreview;

 private:
  const CallLog& log_;
  std::shared_ptr<hands::Hands> hands_;
  InertActivityHistory history_;
};

}  // namespace orvanel::app::shell
