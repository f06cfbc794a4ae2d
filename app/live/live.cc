// The conversation's making, its start and its reaction to each event of the realtime link.
#include "app/live/live.h"

#include "app/live/live_recorder.h"
#include "base/unicode_text.h"

namespace orvanel::app {
namespace {

// The shell's history seam for a conversation whose history is the stand-in: the app
// starts, stops and checks it, and nothing records.
class IdleShellHistory final : public ports::HistoryPort {
 public:
  void start() override {}
  void stop() override {}
  void resume() override {}
  void configureSummaries(const std::shared_ptr<hands::Hands>&) override {}
  ports::HistoryHealth health() const override { return {}; }
};

bool hasVisibleCharacter(const std::string& text) {
  // Empty text, or text of spaces and tabs alone, finds nothing and gives false.
  return text.find_first_not_of(" \t") != std::string::npos;
}

}  // namespace

std::shared_ptr<Live> Live::create(LiveParts parts) {
  std::shared_ptr<Live> live(new Live(std::move(parts)));
  // Wiring cannot happen in the constructor: weak_from_this is empty until a shared_ptr owns the
  // object, and every handler would then do nothing.
  live->wire();
  return live;
}

// Members are initialised in the order the header declares them. tasks_ and teaching_ come after
// the collaborators they refer to, and lastSkillId comes last because it binds to a member of
// teaching_. Moving a declaration can leave a reference to something not yet made. The loop and
// chat store are dereferenced unchecked.
Live::Live(LiveParts parts)
    : loop_(*parts.loop),
      chats_(*parts.chats),
      output_(parts.output),
      preferences_(parts.preferences),
      trace_(std::move(parts.trace)),
      realtime_(std::move(parts.realtime)),
      hands_(std::move(parts.hands)),
      screen_(std::move(parts.screen)),
      history_(std::move(parts.history)),
      shellHistory_(parts.recorder ? std::unique_ptr<ports::HistoryPort>(
                                         std::make_unique<RecorderShellHistory>(parts.recorder))
                                   : std::make_unique<IdleShellHistory>()),
      preview_(*this, *parts.loop),
      microphoneReady_(parts.microphoneReady),
      tasks_(loop_, chats_, *hands_, trace_, std::move(parts.ownedFolders), tasksHost()),
      teaching_(*this, loop_, *realtime_, *hands_, std::move(parts.teaching),
                std::move(parts.skillsRoot), trace_, teachingHost()),
      lastSkillId(teaching_.lastSkillId) {}

// The parts' calls back into the conversation. They capture it plainly: the parts are its
// members and die with it.
LiveTasksHost Live::tasksHost() {
  LiveTasksHost host;
  host.activeChat = [this] { return activeChat_; };
  host.awaitingTranscript = [this] { return awaitingTranscript_; };
  host.activeUserText = [this] { return activeUserText_; };
  host.observation = [this] { return latestSpeechSnapshot_; };
  host.notice = [this](const std::string& text, std::optional<std::string> chat) {
    appendNotice(Notice{"system", text, std::move(chat)});
  };
  host.finished = [this](const hands::HandsResult& result) { reportResult(result); };
  host.question = [this](std::optional<std::string> question) {
    if (onTaskQuestion) onTaskQuestion(std::move(question));
  };
  return host;
}

LiveTeachingHost Live::teachingHost() {
  LiveTeachingHost host;
  host.notice = [this](const std::string& text) {
    appendNotice(Notice{"system", text, std::nullopt});
  };
  host.dropScreenNote = [this] {
    ++speechSnapshotGeneration_;
    latestSpeechSnapshot_.reset();
    realtime_->deleteItem("ctx_now");
  };
  host.responding = [this] { return responding(); };
  host.setResponding = [this](bool responding) { setResponding(responding); };
  host.refreshSkills = [this] { refreshSkills(); };
  host.checklist = [this](const LiveChecklist& checklist) {
    if (onChecklist) onChecklist(checklist);
  };
  return host;
}

Live::~Live() {
  // The collaborators outlive nothing of ours: their callbacks are cut before they go.
  realtime_->onEvent = nullptr;
  hands_->onProgress = nullptr;
  history_->onError = nullptr;
  history_->onSummariesChanged = nullptr;
}

void Live::wire() {
  std::weak_ptr<Live> weak = weak_from_this();
  // Locking the weak pointer also keeps the conversation alive until the handler returns, even if
  // a callback drops the last outside owner.
  realtime_->onEvent = [weak](const RealtimeEvent& event) {
    if (auto self = weak.lock()) self->handle(event);
  };
  chats_.onError = [weak](const std::string& text) {
    auto self = weak.lock();
    if (self && self->onError) self->onError(text);
  };
  history_->onError = [weak](const std::string& text) {
    auto self = weak.lock();
    if (self && self->onError) self->onError(text);
  };
  history_->onSummariesChanged = [weak] {
    auto self = weak.lock();
    if (self && self->realtime_->isReady()) self->refreshHistoryNote();
  };
  hands_->onProgress = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    // The task record takes the progress first, so a listener that reads the task sees it updated.
    self->tasks_.progress(text);
    if (self->onProgress) self->onProgress(text);
  };
}

bool Live::teaching() const { return teaching_.recording(); }

void Live::toggleTeaching() {
  if (teaching()) {
    stopTeaching();
  } else {
    startTeaching();
  }
}

ports::HistoryPort& Live::activityHistory() { return *shellHistory_; }

bool Live::shareScreen() const {
  return preferences_ ? preferences_->shareScreen() : shareScreenHere_;
}

void Live::setState(State state) {
  if (state == state_) return;
  // Stored before the callback, so a listener that asks for state() gets the new one. An unchanged
  // state is not announced.
  state_ = state;
  if (onState) onState(state);
}

void Live::recomputeState() {
  // Pause outranks everything else; live needs both a ready link and a working microphone.
  if (paused_) {
    setState(State::kPaused);
  } else if (realtime_->isReady() && microphoneReady_) {
    setState(State::kLive);
  } else {
    setState(State::kConnecting);
  }
}

void Live::start() {
  chats_.recoverInterrupted();
  realtime_->connect();
  hands_->start();
  refreshSkills();
  // paused_ begins true, so unless it was cleared earlier this reports kPaused rather than
  // kConnecting.
  recomputeState();
}

void Live::refreshSkills() {
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->skills([weak](Json skills) {
    if (auto self = weak.lock()) self->realtime_->setSkills(skills);
  });
}

void Live::setMicrophoneReady(bool ready) {
  microphoneReady_ = ready;
  recomputeState();
  if (!ready) return;
  deliverNotice();
  if (!paused_ && pointedAwaitingSpeech_ && realtime_->isReady() && onPointedReady)
    onPointedReady();
}

void Live::micAudio(const ports::Audio& audio) {
  micAudio(std::string_view(reinterpret_cast<const char*>(audio.data()), audio.size()));
}

void Live::micAudio(std::string_view pcm) {
  // Audio that arrives during a pause is dropped, not kept for later.
  if (!paused_) realtime_->sendAudio(pcm);
}

void Live::handle(const RealtimeEvent& event) {
  using K = RealtimeEvent::Kind;
  // While a voice preview waits it sees each event first; one it accepts must not touch the
  // conversation's own state.
  if (preview_.waiting() && preview_.offer(event)) return;
  switch (event.kind) {
    case K::kHeard:
      heard(event);
      break;
    case K::kAudio:
      // After an interruption, late pieces of the cut-off reply are dropped until kResponseDone
      // clears the flag. Unlike the text below, sound is also held back in a paused text
      // conversation, where the reply is shown but not played.
      if (replyInterrupted_ || paused_) return;
      if (output_ != nullptr) {
        const auto* bytes = reinterpret_cast<const std::byte*>(event.audio.data());
        output_->play(ports::Audio(bytes, bytes + event.audio.size()));
      }
      break;
    case K::kSay:
      if (replyInterrupted_ || (paused_ && !textConversation_)) return;
      // Empty text means this is the first piece of a reply, so the hand is lowered once per
      // reply.
      if (said_.empty()) teaching_.lowerHand();
      said_ += event.text;
      if (onSay) onSay(said_);
      break;
    case K::kToolCall:
      runTool(event.callId, event.name, event.arguments);
      break;
    case K::kResponseDone:
      responseDone(event.hadToolCall);
      break;
    case K::kDisconnected:
      // The lost connection will not finish its response or tool calls, so their flags and count
      // are reset here; a stale count would keep responseDone from returning to kLive.
      ++speechSnapshotGeneration_;
      latestSpeechSnapshot_.reset();
      replyInterrupted_ = false;
      responding_ = false;
      responseWanted_ = false;
      toolCallsInFlight_ = 0;
      setState(paused_ ? State::kPaused : State::kOffline);
      break;
    case K::kError:
      if (event.text.find("active response") != std::string::npos) {
        // The request for a response came while another was running. It is remembered, and
        // responseDone asks again, unless the user interrupted the reply.
        responseWanted_ = !replyInterrupted_;
        return;
      }
      if (onError) onError(event.text);
      break;
    case K::kFatal:
      setState(State::kOffline);
      if (onFatal) onFatal(event.text, event.fix);
      break;
    case K::kReady:
      ready();
      break;
    case K::kSpeechStarted:
      speechStarted();
      break;
    case K::kSpeechStopped:
      if (!paused_) setState(State::kThinking);
      break;
    case K::kResponseStarted:
      // Pins the reply to the thread it began in. It may still be empty when the transcript is
      // late; heard then fills it in.
      responseChat_ = activeChat_;
      responding_ = true;
      if ((paused_ && !textConversation_) || replyInterrupted_) {
        // A response that starts during a pause, or after an interruption, is marked as
        // interrupted so that pieces already on their way are dropped while the cancel takes
        // effect.
        replyInterrupted_ = true;
        realtime_->cancelResponse();
      }
      break;
  }
}

void Live::heard(const RealtimeEvent& event) {
  if (paused_) return;
  // Partial pieces are appended and the final text replaces them: "hel" and "lo" show "hello",
  // then a final "Hello." stands alone.
  heard_ = event.final ? event.text : heard_ + event.text;
  if (hasVisibleCharacter(heard_) && onHeard) onHeard(heard_);
  if (!event.final) return;
  // Words said during a demonstration go to the teaching flow and are not written to a chat
  // thread.
  if (teaching()) {
    teaching_.heard(event.text);
    return;
  }
  if (trimmedWhiteSpace(event.text).empty()) return;
  activeChat_ = chats_.recordUser(event.text);
  activeUserText_ = event.text;
  awaitingTranscript_ = false;
  if (!responseChat_) responseChat_ = activeChat_;
  if (activeChat_) tasks_.attachPending(*activeChat_);
  // These replies finished before the transcript came. Writing them only now keeps the user's
  // words ahead of the answer in the thread.
  for (const std::string& reply : pendingReplies_) chats_.append(activeChat_, "assistant", reply);
  pendingReplies_.clear();
}

void Live::responseDone(bool hadToolCall) {
  if (!said_.empty()) {
    // The thread is not known until the transcript arrives, so the reply waits for heard to write
    // it.
    if (awaitingTranscript_) {
      pendingReplies_.push_back(said_);
    } else {
      chats_.append(responseChat_ ? responseChat_ : activeChat_, "assistant", said_);
    }
  }
  responseChat_.reset();
  // Copied before the flag is cleared, because the choice between the two endings below still
  // needs it.
  const bool interrupted = replyInterrupted_;
  replyInterrupted_ = false;
  responding_ = false;
  if (teaching() && !said_.empty()) teaching_.narration("[assistant] " + said_);
  // With a tool call made or still running the exchange is not over, so the state stays as it is.
  if (!hadToolCall && toolCallsInFlight_ == 0) setState(paused_ ? State::kPaused : State::kLive);
  said_.clear();
  if (!interrupted) {
    if (responseWanted_ && (!paused_ || textConversation_)) {
      responseWanted_ = false;
      // Set without waiting for kResponseStarted, so the conversation already counts as responding
      // while the request travels.
      responding_ = true;
      realtime_->createResponse();
    } else {
      deliverNotice();
    }
    return;
  }
  realtime_->userInterrupted();
  // After an interruption only a waiting "user" notice sets off delivery; system notices alone
  // stay queued.
  for (const Notice& notice : notices_) {
    if (notice.role == "user") {
      deliverNotice();
      break;
    }
  }
}

void Live::ready() {
  deliverPointedContext();
  recomputeState();
  rememberAfterReconnect();
  deliverNotice();
  if (!paused_ && pointedAwaitingSpeech_ && onPointedReady) onPointedReady();
}

void Live::speechStarted() {
  if (paused_) return;
  pointedAwaitingSpeech_ = false;
  // Cuts off what is still playing as soon as the user begins to speak.
  if (output_ != nullptr) output_->flush();
  if (teaching()) {
    teaching_.userSpeaking();
  } else {
    captureSpeechSnapshot();
  }
  heard_.clear();
  said_.clear();
  // Skipped while teaching, because heard returns early then and would not clear
  // awaitingTranscript_; later replies would wait in pendingReplies_.
  if (!teaching()) {
    awaitingTranscript_ = true;
    activeChat_.reset();
    responseChat_.reset();
    activeUserText_.clear();
  }
  setState(State::kHearing);
}

}  // namespace orvanel::app
