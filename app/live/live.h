// Live: the conversation orchestrator. It stands between the realtime speech link, the
// speech output, the action-service client, the chat threads, the activity history, the
// teaching recorder and the screen-context reader: it listens when resumed, shows what the
// user says and what the assistant answers, plays and cuts off replies, writes every
// exchange into a chat thread (the user's words before the reply), runs the model's tools
// from the tool table, and puts its own messages to the model through one notice queue. Its
// background work (LiveTasks) and its teaching by demonstration (LiveTeachingFlow) are
// objects it owns.
//
// Main loop only. Made with Live::create and owned through a std::shared_ptr; every closure
// it hands to a collaborator, a timer or the loop holds it weakly and does nothing once it
// is gone. It has no stop operation: its destructor releases what it owns.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/core/prefs/app_preferences.h"
#include "app/ports/live_port.h"
#include "app/chats/chat_store.h"
#include "app/live/live_seams.h"
#include "app/speech/live_preview.h"
#include "app/live/tasks/task_record.h"
#include "app/live/tasks/live_tasks.h"
#include "app/live/teaching/live_checklist.h"
#include "app/live/teaching/live_teaching_flow.h"

namespace orvanel::app {

// What a conversation is made of. The unique collaborators become the conversation's own;
// the rest must outlive it.
struct LiveParts {
  MainLoop* loop = nullptr;
  ChatStore* chats = nullptr;
  ports::SpeechOutputPort* output = nullptr;  // may be none: replies are then not played
  AppPreferences* preferences = nullptr;  // may be none: screen sharing is then held here
  Trace trace = [](std::string_view) {};
  std::unique_ptr<LiveRealtime> realtime;
  std::unique_ptr<LiveHands> hands;
  std::unique_ptr<ScreenReader> screen;
  std::unique_ptr<LiveHistory> history;
  std::unique_ptr<LiveTeaching> teaching;
  // The activity recorder the shell starts, stops and checks; none: a stand-in that records
  // nothing.
  std::shared_ptr<ActivityHistory> recorder;
  // The folders a recorded task result may lie in (see ownedPath).
  std::vector<std::string> ownedFolders;
  // The taught skills' folder: a learned skill's videos are archived only inside it.
  std::string skillsRoot;
  bool microphoneReady = true;
};

class Live final : public ports::LivePort,
                   public LivePreviewHost,
                   public std::enable_shared_from_this<Live> {
 public:
  using State = ports::LiveState;
  struct Notice {
    std::string role;  // "user", or "system" for an instruction to the model
    std::string text;
    std::optional<std::string> chat;  // none: the chat store's current thread
  };
  // Offered skills as (name, goal) pairs.
  using SkillOptions = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* kRaisedAnswer = LiveTeachingFlow::kRaisedAnswer;
  static constexpr const char* kHeldAnswer = LiveTeachingFlow::kHeldAnswer;
  static constexpr const char* kIgnoredResultPath = LiveTasks::kIgnoredResultPath;

  // Creates and wires the collaborators; connects nothing and starts no process. `parts`
  // must hold every collaborator and the loop and chat store.
  static std::shared_ptr<Live> create(LiveParts parts);
  ~Live() override;
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // The conversation as the app shell drives it.
  void start() override;
  void pause() override;
  void resume() override;
  void togglePause() override;
  void startTeaching() { teaching_.start(); }
  void toggleTeaching() override;
  void stopTeaching() override { teaching_.stop(); }
  void cancelTeaching() override { teaching_.cancel(); }
  void retryLearning() override { teaching_.retry(); }
  void type(const std::string& text, std::optional<std::string> thread) override;
  void stopTask() override { tasks_.stop(); }
  void setScreenSharing(bool on) override;
  void previewVoice(
      std::function<void(std::optional<ports::Audio>, const std::string&)> completion) override;
  void micAudio(const ports::Audio& audio) override;
  void setMicrophoneReady(bool ready) override;
  bool interruptReply() override;
  // Reads the snapshot's "text" and "images" (Base64 JPEG texts) and points at them.
  void point(const ports::PointedSnapshot& snapshot) override;
  bool paused() const override { return paused_; }
  bool teaching() const override;
  bool taskRunning() const override { return tasks_.task().has_value(); }
  bool textConversation() const override { return textConversation_; }
  State state() const override { return state_; }
  std::shared_ptr<hands::Hands> hands() const override { return hands_->client(); }
  ports::HistoryPort& activityHistory() override;

  // The realtime link, for the app shell and the probe.
  LiveRealtime& realtime() { return *realtime_; }
  // What the user circled, once its capture is complete.
  void point(const PointedNote& note);
  void micAudio(std::string_view pcm);
  // The running task's open question, if any.
  std::optional<std::string> taskQuestion() const { return tasks_.question(); }
  // Asks the action service for the taught skills and hands them to the realtime link.
  void refreshSkills();
  // The assistant's quiet question during a demonstration.
  void raiseHand(const std::string& question) { teaching_.raiseHand(question); }
  // Sends a finished recording to the action service to be written up as a skill.
  void learn(const TeachSummary& summary) { teaching_.learn(summary); }
  // Answers a sentence said while teaching by how much it was addressed to the assistant.
  void replyWhileTeaching(double score, const std::string& sentence) {
    teaching_.reply(score, sentence);
  }
  // The recording whose learning is under way, if any.
  const std::optional<std::string>& learningSession() const { return teaching_.learningSession(); }
  // Each event of the realtime link.
  void handle(const RealtimeEvent& event);

  // Callbacks beyond the shell's seam; unset ones are never called.
  // Every finished quick action or task, whole (onResult gets its status and message too).
  std::function<void(const hands::HandsResult&)> onHandsResult;
  // Up to three offered skills and the pick handler taking the chosen index.
  std::function<void(const SkillOptions&, std::function<void(std::size_t)>)> onSkillOptions;
  std::function<void(const LiveChecklist&)> onChecklist;

  // Read by tests and the probe.
  const std::deque<Notice>& notices() const { return notices_; }
  bool responding() const override { return responding_; }
  const std::optional<LiveTask>& task() const { return tasks_.task(); }
  const std::map<std::string, LiveChatTask>& chatTasks() const { return tasks_.records(); }
  const std::optional<std::string>& raisedQuestion() const { return teaching_.raisedQuestion(); }

  // The voice preview's view of the conversation.
  void setResponding(bool responding) override { responding_ = responding; }
  void enterConnecting() override { setState(State::kConnecting); }
  void recomputeState() override;
  void restartForVoice() override { realtime_->restartForVoice(); }
  void requestVoicePreview() override { realtime_->previewVoice(); }
  void cancelResponse() override { realtime_->cancelResponse(); }

 private:
  // The tools run on the conversation's parts.
  friend class LiveToolCall;
  friend class LiveToolParts;

  explicit Live(LiveParts parts);
  void wire();
  void setState(State state);
  void trace(const std::string& line) const { trace_(line); }
  bool shareScreen() const;

  // Events.
  void heard(const RealtimeEvent& event);
  void responseDone(bool hadToolCall);
  void ready();
  void speechStarted();

  // Pause, resume, interruption and notices.
  void endPreview();
  void deliverNotice();
  void appendNotice(Notice notice);
  void rememberAfterReconnect();

  // Context items.
  void captureSpeechSnapshot();
  void deliverPointedContext();
  void removePointedNote();
  void refreshHistoryNote();

  // Tools: the call looked up in the tool table, and the one reply path of every answer.
  void runTool(const std::string& callId, const std::string& name, const std::string& arguments);
  void sendToolResult(const std::string& callId, const std::string& answer, int connection);
  // A finished task or quick action, to onResult and onHandsResult.
  void reportResult(const hands::HandsResult& result);
  LiveTasksHost tasksHost();
  LiveTeachingHost teachingHost();

  MainLoop& loop_;
  ChatStore& chats_;
  ports::SpeechOutputPort* output_;
  AppPreferences* preferences_;
  Trace trace_;
  std::unique_ptr<LiveRealtime> realtime_;
  std::unique_ptr<LiveHands> hands_;
  std::unique_ptr<ScreenReader> screen_;
  std::unique_ptr<LiveHistory> history_;
  std::unique_ptr<ports::HistoryPort> shellHistory_;
  LivePreview preview_;

  std::optional<std::string> activeChat_;
  std::optional<std::string> responseChat_;
  std::string activeUserText_;
  bool awaitingTranscript_ = false;
  std::vector<std::string> pendingReplies_;
  bool textConversation_ = false;
  bool paused_ = true;
  State state_ = State::kConnecting;
  bool microphoneReady_;
  bool shareScreenHere_ = true;
  std::optional<std::string> latestSpeechSnapshot_;
  std::optional<PointedNote> pointedContext_;
  std::optional<int> pointedConnection_;
  bool pointedAwaitingSpeech_ = false;
  int speechSnapshotGeneration_ = 0;
  std::string heard_;
  std::string said_;
  int toolCallsInFlight_ = 0;
  bool replyInterrupted_ = false;
  bool responding_ = false;
  bool responseWanted_ = false;
  std::deque<Notice> notices_;
  LiveTasks tasks_;
  LiveTeachingFlow teaching_;

 public:
  // The skill learned last, which revise_skill changes; kept by the teaching flow.
  std::optional<std::string>& lastSkillId;
};

}  // namespace orvanel::app
