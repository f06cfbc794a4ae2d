// RealtimeClient: the app's one link to the realtime speech service. It keeps one
// WebSocket open while the conversation wants it, sets the conversation up, decodes the
// service's events for its one subscriber, counts the assistant audio being played,
// recognises errors no reconnect can cure and reconnects with a growing delay after
// every drop. Everything here runs on the main loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/speech/realtime/realtime_event.h"
#include "app/speech/realtime/ws_transport.h"
#include "base/json.h"

namespace orvanel::app {

class Config;

// Where and how the client reaches the service; every value is read again at each connect.
struct RealtimeEndpoint {
  std::function<std::string()> url;
  std::function<bool()> azure;  // "api-key" header when true, else "Authorization: Bearer"
  std::function<std::string()> model;
  std::function<std::string()> voice;  // an empty voice means the default, "marin"
};

// The endpoint the app's configuration names; `url`, when given, replaces the configured
// URL (the header still follows the configuration). `config` must outlive the client.
RealtimeEndpoint realtimeEndpoint(const Config& config, std::optional<std::string> url = std::nullopt);

// One picture of a context item: JPEG bytes and the detail the service is asked for.
struct RealtimeImage {
  std::string jpeg;
  std::string detail;
};

class RealtimeClient final {
 public:
  using Event = RealtimeEvent;
  // Sends one event object; returns whether it was handed to the socket.
  using Sender = std::function<bool(const Json& event)>;

  // Connects nothing yet. `loop` (whose clock times everything here) must outlive the
  // client; `connector` makes the transport of each new socket. `tools` is the array of
  // function tools every setup carries, as it is.
  RealtimeClient(std::string apiKey, MainLoop& loop, WsConnector connector, RealtimeEndpoint endpoint, Trace trace,
                 Json tools);
  // Cancels the timers and closes the current socket with 1001; nothing is reported.
  ~RealtimeClient();
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // The one subscriber; called synchronously on the main thread, in arrival order.
  std::function<void(const Event&)> onEvent = [](const Event&) {};

  // Wants a connection and opens a socket unless one exists (restarting it when the
  // configured voice changed).
  void connect();
  // Lifts a fatal block; connects at once when a connection is wanted and none exists.
  void retryNow();
  // Replaces the socket with a new one at once, without `disconnected`, so a changed
  // voice takes effect.
  void restartForVoice();
  // Drops the TCP connection under the socket; the ordinary drop path reports it.
  void simulateDrop();

  // The number of the current socket; work meant for one socket compares it later.
  int connection() const { return generation_; }
  bool isReady() const { return isReady_; }
  const std::optional<std::string>& fatalProblem() const { return fatalProblem_; }
  // Whether counted assistant audio is still playing.
  bool hasPendingSpeech() const;
  // Tells the service how much of the current item was heard and stops counting it.
  void userInterrupted();

  // The fatal class of an error's message and code, if any.
  static std::optional<FatalProblem> fatal(std::string_view message, std::string_view code);
  // The input-audio part of a setup.
  static Json inputAudio(bool teaching);
  // Whether setups ask for semantic turn detection; false for the rest of the process
  // once the service rejected it. Shared by every client.
  static bool semanticTurns();
  // For tests only: makes the next setup ask for semantic turn detection again.
  static void resetSemanticTurnsForTesting();
  static const std::string& instructions();
  static const std::string& teachingInstructions();

  // The taught skills (objects with "name" and "when_to_use"); sent at once when ready.
  void setSkills(const Json& skills);
  // Teaching mode; sent whenever a socket exists, else carried by the next setup.
  void setTeaching(bool teaching);

  // Client events. Those that need a confirmed setup do nothing before it; the others
  // need a socket. Each call's events reach the service in call order.
  void sendAudio(std::string_view pcm);
  void clearInput();
  void cancelResponse();
  void sendSystemMessage(const std::string& text);
  void sendUserText(const std::string& text);
  void createResponse();
  void addSystemNote(const std::string& text);
  // Replaces the "history_recent" item; an empty note only removes it. Without a sender
  // the client's own (ready-only) send is used.
  void replaceHistoryNote(const std::string& note, const Sender& sender = nullptr);
  bool sendToolResult(const std::string& callId, const std::string& output, bool respond = true);
  bool addContext(const std::string& id, const std::string& text, const std::vector<RealtimeImage>& images);
  void deleteItem(const std::string& id);
  void silentThink();
  void previewVoice();

 private:
  struct Liveness {
    RealtimeClient* client;
  };

  static void disableSemanticTurns();
  std::string configuredVoice() const;
  WsHandlers handlersFor(int generation);
  bool isCurrent(int generation) const { return socket_ != nullptr && generation == generation_; }
  void opened(int generation);
  void received(int generation, const std::string& text, bool binary);
  void closedByPeer(int generation, int code, const std::string& reason);
  void transportFailed(int generation, const WsFailure& failure);
  void failed(int generation, const std::string& reason);
  void markFatal(const FatalProblem& problem);
  void handle(std::string_view text);
  void handleError(const ServerEvent& event);
  void audioDelta(const ServerEvent& event);
  bool send(const Json& event);
  bool sendText(std::string_view text);
  void emit(const Event& event) { onEvent(event); }
  void cancelTask(TaskId& id);
  MonotonicTime now() const { return loop_.clock().monotonicNow(); }

  const std::string apiKey_;
  MainLoop& loop_;
  WsConnector connector_;
  RealtimeEndpoint endpoint_;
  Trace trace_;
  const Json tools_;
  std::shared_ptr<Liveness> alive_;

  std::string skillsText_;
  std::string connectedVoice_;
  bool isReady_ = false;
  std::unique_ptr<WsTransport> socket_;
  MonotonicTime connectionBegan_{0};
  int generation_ = 0;
  bool wantConnected_ = false;
  double backoff_ = 1.0;
  TaskId reconnectWork_ = 0;
  TaskId pingTimer_ = 0;
  TaskId setupCheck_ = 0;
  std::optional<MonotonicTime> fatalUntil_;  // nothing: the distant past
  std::optional<std::string> fatalProblem_;
  std::optional<int> historyNoteConnection_;
  bool historyNotePresent_ = false;
  bool teaching_ = false;
  std::optional<std::string> speakingItem_;
  MonotonicTime speakingSince_{0};
  long long speakingMs_ = 0;
  std::optional<std::string> interruptedItem_;
  std::string audioText_;  // reused for every microphone chunk
};

}  // namespace orvanel::app
