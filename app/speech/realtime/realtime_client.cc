// The connection's life: connecting, the setup, pings, drops, fatal blocks and the
// back-off between reconnects.
#include "app/speech/realtime/realtime_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/core/paths/config.h"
#include "app/speech/realtime/realtime_instructions.h"
#include "base/json_writer.h"

namespace orvanel::app {
namespace {

// Keeps a single socket and replaces it after a drop while a connection is wanted. connect() opens
// one and ties its callbacks to generation_, a number that moves on when the socket is given up,
// so late reports of an older socket are ignored. opened() sends the setup and starts the timers;
// drops, rejected upgrades and unconfirmed setups all end in failed(), which tells the subscriber
// and plans the next connect() after a growing delay. Timers and transport callbacks reach the
// client through a weak pointer to alive_, so they do nothing once it is destroyed.
constexpr double kMaxBackoffSeconds = 15.0;
constexpr double kFatalBlockSeconds = 300.0;
constexpr double kSetupCheckSeconds = 10.0;
constexpr double kPingSeconds = 20.0;
constexpr int kGoingAway = 1001;
constexpr char kDefaultVoice[] = "marin";

std::atomic<bool> gSemanticTurns{true};

double secondsBetween(MonotonicTime from, MonotonicTime to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

RealtimeEndpoint realtimeEndpoint(const Config& config, std::optional<std::string> url) {
  RealtimeEndpoint endpoint;
  if (url) {
    endpoint.url = [url = *url] { return url; };
  } else {
    endpoint.url = [&config] { return config.realtimeURL(); };
  }
  endpoint.azure = [&config] { return config.azureRealtime(); };
  endpoint.model = [&config] { return config.model(); };
  endpoint.voice = [&config] { return config.voice(); };
  return endpoint;
}

RealtimeClient::RealtimeClient(std::string apiKey, MainLoop& loop, WsConnector connector, RealtimeEndpoint endpoint,
                               Trace trace, Json tools)
    : apiKey_(std::move(apiKey)),
      loop_(loop),
      connector_(std::move(connector)),
      endpoint_(std::move(endpoint)),
      trace_(std::move(trace)),
      tools_(std::move(tools)),
      alive_(std::make_shared<Liveness>(Liveness{this})),
      connectionBegan_(now()),
      speakingSince_(now()) {}

RealtimeClient::~RealtimeClient() {
  // First of all, so callbacks already posted to the loop, and any caused by the close below, find
  // nobody to call.
  alive_.reset();
  cancelTask(reconnectWork_);
  cancelTask(pingTimer_);
  cancelTask(setupCheck_);
  if (socket_) socket_->close(kGoingAway);
}

void RealtimeClient::cancelTask(TaskId& id) {
  if (id != 0) loop_.cancel(id);
  id = 0;
}

std::string RealtimeClient::configuredVoice() const {
  std::string voice = endpoint_.voice ? endpoint_.voice() : "";
  // A stored empty voice would make the service refuse every setup.
  return voice.empty() ? kDefaultVoice : voice;
}

bool RealtimeClient::semanticTurns() { return gSemanticTurns.load(); }
void RealtimeClient::resetSemanticTurnsForTesting() { gSemanticTurns.store(true); }
void RealtimeClient::disableSemanticTurns() { gSemanticTurns.store(false); }
const std::string& RealtimeClient::instructions() { return realtimeBaseInstructions(); }
const std::string& RealtimeClient::teachingInstructions() { return realtimeTeachingInstructions(); }

std::optional<FatalProblem> RealtimeClient::fatal(std::string_view message, std::string_view code) {
  return classifyFatal(message, code);
}

Json RealtimeClient::inputAudio(bool teaching) {
  Json detection;
  // Teaching switches off only the automatic response; speech still interrupts in both modes. Once
  // the service has refused semantic detection, setups use the server_vad settings.
  if (semanticTurns()) {
    detection = Json{{"type", "semantic_vad"},
                     {"eagerness", "medium"},
                     {"create_response", !teaching},
                     {"interrupt_response", true}};
  } else {
    detection = Json{{"type", "server_vad"},
                     {"threshold", 0.5},
                     {"silence_duration_ms", 800},
                     {"create_response", !teaching},
                     {"interrupt_response", true}};
  }
  return Json{{"format", Json{{"type", "audio/pcm"}, {"rate", 24000}}},
              {"transcription", Json{{"model", "gpt-4o-mini-transcribe"}}},
              {"turn_detection", detection}};
}

void RealtimeClient::connect() {
  wantConnected_ = true;
  // With a socket present only the voice is compared. restartForVoice() calls back into connect(),
  // but with socket_ empty, so this goes round once.
  if (socket_) {
    if (connectedVoice_ != configuredVoice()) restartForVoice();
    return;
  }
  cancelTask(reconnectWork_);
  // Raised before handlersFor() is called, so the new callbacks carry the new number.
  ++generation_;
  const std::string url = endpoint_.url();
  const bool azure = endpoint_.azure && endpoint_.azure();
  const std::string model = endpoint_.model ? endpoint_.model() : "";
  socket_ = connector_();
  connectedVoice_ = configuredVoice();
  connectionBegan_ = now();
  trace_("realtime connecting (" + model + ")");
  if (azure) {
    socket_->open(url, "api-key", apiKey_, handlersFor(generation_));
  } else {
    socket_->open(url, "Authorization", "Bearer " + apiKey_, handlersFor(generation_));
  }
}

WsHandlers RealtimeClient::handlersFor(int generation) {
  // Weak, because a transport may deliver a report after the client is gone.
  std::weak_ptr<Liveness> weak = alive_;
  WsHandlers handlers;
  handlers.opened = [weak, generation] {
    if (auto alive = weak.lock()) alive->client->opened(generation);
  };
  handlers.message = [weak, generation](std::string text, bool binary) {
    if (auto alive = weak.lock()) alive->client->received(generation, text, binary);
  };
  handlers.closed = [weak, generation](int code, std::string reason) {
    if (auto alive = weak.lock()) alive->client->closedByPeer(generation, code, reason);
  };
  handlers.failed = [weak, generation](WsFailure failure) {
    if (auto alive = weak.lock()) alive->client->transportFailed(generation, failure);
  };
  return handlers;
}

void RealtimeClient::opened(int generation) {
  if (!isCurrent(generation)) return;
  std::weak_ptr<Liveness> weak = alive_;
  cancelTask(setupCheck_);
  // This timer can outlive its socket, so it compares the generation: one armed for generation 3
  // does nothing once the number has moved on.
  setupCheck_ = loop_.runAfter(seconds(kSetupCheckSeconds), [weak, generation] {
    auto alive = weak.lock();
    if (!alive) return;
    RealtimeClient& client = *alive->client;
    client.setupCheck_ = 0;
    if (client.generation_ == generation && !client.isReady_) {
      client.failed(generation, "session setup not confirmed within 10 s");
    }
  });

  const Json setup{
      {"type", "session.update"},
      {"session",
       Json{{"type", "realtime"},
            {"output_modalities", Json::array({"audio"})},
            {"instructions", realtimeInstructions(skillsText_, teaching_)},
            {"tools", tools_},
            {"audio", Json{{"input", inputAudio(teaching_)},
                           {"output", Json{{"voice", configuredVoice()},
                                           {"format", Json{{"type", "audio/pcm"}, {"rate", 24000}}}}}}}}}};
  Result<std::string> text = writeJson(setup);
  // Goes out ahead of anything already queued: sendText() accepts frames as soon as the socket
  // object exists, before this setup is written.
  if (text.ok()) socket_->sendFirst(std::move(text).value());

  cancelTask(pingTimer_);
  pingTimer_ = loop_.runEvery(seconds(kPingSeconds), [weak, generation] {
    auto alive = weak.lock();
    if (alive && alive->client->isCurrent(generation)) alive->client->socket_->ping();
  });
}

void RealtimeClient::received(int generation, const std::string& text, bool binary) {
  if (!isCurrent(generation)) return;
  // A binary frame counts when it is UTF-8 text; the decoder refuses anything else.
  (void)binary;
  handle(text);
}

void RealtimeClient::closedByPeer(int generation, int code, const std::string& reason) {
  if (!isCurrent(generation)) return;
  // Must come before failed(), which reads fatalUntil_ to choose the delay. A close brings no
  // error code in words, so the reason serves as both.
  if (std::optional<FatalProblem> problem = fatal(reason, reason)) markFatal(*problem);
  failed(generation, "closed (" + std::to_string(code) + ") " + reason);
}

void RealtimeClient::transportFailed(int generation, const WsFailure& failure) {
  if (!isCurrent(generation)) return;
  if (failure.httpStatus >= 400) {
    // 401 and 403 share one class and 404 has its own. Another status, such as 500, goes with an
    // empty code, which leaves the classifier only the text "HTTP 500".
    const std::string code = failure.httpStatus == 401 || failure.httpStatus == 403 ? "http_401"
                             : failure.httpStatus == 404                            ? "http_404"
                                                                                    : "";
    if (std::optional<FatalProblem> problem = fatal("HTTP " + std::to_string(failure.httpStatus), code)) {
      markFatal(*problem);
    }
  }
  switch (failure.stage) {
    case WsFailureStage::kSend:
      failed(generation, "send: " + failure.description);
      break;
    case WsFailureStage::kPing:
      failed(generation, "ping: " + failure.description);
      break;
    case WsFailureStage::kConnection:
      failed(generation, failure.description);
      break;
  }
}

void RealtimeClient::failed(int generation, const std::string& reason) {
  if (!isCurrent(generation)) return;
  // The socket is taken out and the number raised before anything is told, so code called by the
  // subscriber sees no connection, and reports from the old socket no longer match.
  std::unique_ptr<WsTransport> socket = std::move(socket_);
  isReady_ = false;
  ++generation_;
  cancelTask(pingTimer_);
  socket->close(kGoingAway);
  socket.reset();
  trace_("realtime disconnected: " + reason);
  emit(Event::withText(Event::Kind::kDisconnected, reason));
  if (!wantConnected_) return;

  // Starting from a backoff_ of 1, five failures with no reset between wait 1, 2, 4, 8 and 15 s. A
  // fresh fatal block raises the wait to about 300 s; an expired one gives a negative rest, and
  // max() keeps the backoff.
  double delay = backoff_;
  if (fatalUntil_) delay = std::max(delay, secondsBetween(now(), *fatalUntil_));
  backoff_ = std::min(backoff_ * 2, kMaxBackoffSeconds);
  cancelTask(reconnectWork_);
  std::weak_ptr<Liveness> weak = alive_;
  reconnectWork_ = loop_.runAfter(seconds(delay), [weak] {
    if (auto alive = weak.lock()) {
      // The task is already running; clearing its id keeps connect() from cancelling it.
      alive->client->reconnectWork_ = 0;
      alive->client->connect();
    }
  });
}

void RealtimeClient::markFatal(const FatalProblem& problem) {
  // Traced only while no problem is recorded; a repeat still starts the 300 s again and is
  // reported to the subscriber.
  if (!fatalProblem_) trace_("realtime fatal: " + problem.problem);
  fatalProblem_ = problem.problem;
  fatalUntil_ = now() + seconds(kFatalBlockSeconds);
  emit(Event::fatal(problem.problem, problem.fix));
}

void RealtimeClient::retryNow() {
  fatalUntil_.reset();
  fatalProblem_.reset();
  // Otherwise the planned reconnect is replaced by one made at once; backoff_ keeps its value, so
  // a new failure waits as long as before.
  if (socket_ || !wantConnected_) return;
  cancelTask(reconnectWork_);
  connect();
}

void RealtimeClient::restartForVoice() {
  cancelTask(reconnectWork_);
  cancelTask(pingTimer_);
  // connect() raises it again, so the number moves by two; compare it for equality, not for a step
  // of one.
  ++generation_;
  std::unique_ptr<WsTransport> socket = std::move(socket_);
  isReady_ = false;
  speakingItem_.reset();
  interruptedItem_.reset();
  speakingMs_ = 0;
  if (socket) socket->close(kGoingAway);
  socket.reset();
  connect();
}

void RealtimeClient::simulateDrop() {
  if (socket_) socket_->abort();
}

// False without a socket or when the event cannot be written as JSON. True means the text was
// handed to the transport, not that it reached the service.
bool RealtimeClient::send(const Json& event) {
  if (!socket_) return false;
  Result<std::string> text = writeJson(event);
  if (!text.ok()) return false;
  return sendText(text.value());
}

bool RealtimeClient::sendText(std::string_view text) {
  if (!socket_) return false;
  socket_->sendText(text);
  return true;
}

}  // namespace orvanel::app
