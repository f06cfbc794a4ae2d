/*
 * Drives a RealtimeClient through a fake socket and a virtual clock, with the test in the role of
 * the voice service. A test connects, opens the socket and feeds it JSON, then compares the frames
 * the client wrote, the events it raised and the lines it traced. The client counts as ready only
 * once session.updated arrives, so most tests start from ready(). Time moves only through
 * loop_.advance(), which makes delays exact to the millisecond. Whether semantic turn detection is
 * in use is static state of the class, so the fixture resets it around each test.
 */
#include "app/speech/realtime/realtime_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/core/loop/fake_main_loop.h"
#include "app/speech/realtime/fake_ws_transport.h"
#include "app/speech/realtime/realtime_instructions.h"
#include "base/base64.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

using namespace std::chrono_literals;
using Kind = RealtimeEvent::Kind;

// The problem texts are compared word for word with what kFatal events carry, so new wording in
// the client has to be repeated here.
constexpr char kCreditsProblem[] = "The voice service's account has run out of credits.";
constexpr char kKeyProblem[] = "The voice service rejected the API key.";
constexpr char kModelProblem[] = "The voice model or deployment in .env doesn't exist.";

// Audio is 24000 samples a second at two bytes each, so 48 bytes last 1 ms and the usual 4800
// bytes last 100 ms. The playback tests rest on this sum.
std::string pcm(std::size_t bytes) { return std::string(bytes, '\x01'); }

// The item name is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The
// InterruptionTruncates test also needs names of one character.
std::string audioDelta(const std::string& item, std::size_t bytes) {
  return R"({"type":"response.output_audio.delta","item_id":")" + item + R"(","delta":")" + base64Encode(pcm(bytes)) +
         R"("})";
}

// A client on the virtual-time loop and the fake network; the test plays the service.
class RealtimeClientTest : public ::testing::Test {
 protected:
  // The callbacks read the fixture's fields each time they are called, so a test can change url_,
  // azure_ or voice_ after the client is made and the next connection picks it up.
  void SetUp() override {
    RealtimeClient::resetSemanticTurnsForTesting();
    RealtimeEndpoint endpoint;
    endpoint.url = [this] { return url_; };
    endpoint.azure = [this] { return azure_; };
    endpoint.model = [] { return std::string("dep"); };
    endpoint.voice = [this] { return voice_; };
    client_ = std::make_unique<RealtimeClient>(
        "k1-secret", loop_, network_.connector(), endpoint,
        [this](std::string_view line) { traces_.emplace_back(line); }, tools_);
    client_->onEvent = [this](const RealtimeEvent& event) { events_.push_back(event); };
  }
  // The flag outlives the client, so a test that had semantic detection refused would otherwise
  // pass that on to whatever runs next in the process.
  void TearDown() override { RealtimeClient::resetSemanticTurnsForTesting(); }

  // Connects, opens the socket and confirms the setup.
  FakeWsSocket& ready() {
    // When a socket already stands and the voice is unchanged, connect() makes no new one. That
    // lets ready() also confirm a socket that a reconnect has just made, since last() then returns
    // that one.
    client_->connect();
    FakeWsSocket& socket = network_.last();
    socket.open();
    socket.receive(R"({"type":"session.updated","session":{}})");
    return socket;
  }
  // at() throws when the frame was never written, which ends the test there instead of comparing
  // against nothing.
  static Json frame(const FakeWsSocket& socket, std::size_t index) {
    return parseJsonDocument(socket.frames.at(index)).value();
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const RealtimeEvent& event : events_) out.push_back(event.kind);
    return out;
  }
  std::size_t countOf(Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [kind](const RealtimeEvent& e) { return e.kind == kind; }));
  }
  std::size_t tracesStartingWith(const std::string& prefix) const {
    return static_cast<std::size_t>(std::count_if(traces_.begin(), traces_.end(), [&](const std::string& line) {
      // rfind with position 0 can match only at the start of the line, so this is a prefix test
      // and the rest of the trace may vary.
      return line.rfind(prefix, 0) == 0;
    }));
  }
  // Expects no new socket just before `seconds` and one at it.
  void expectReconnectAfter(double seconds) {
    // The delay counts from the present virtual time, so call this straight after the drop, with
    // no advance in between. On return the clock stands exactly at the delay and network_.last()
    // is the new, still unopened socket. For 2 s it advances 1999 ms, expects nothing, then
    // advances 1 ms more.
    const std::size_t before = network_.count();
    loop_.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)) - 1ms);
    EXPECT_EQ(network_.count(), before) << "reconnected before " << seconds << " s";
    loop_.advance(1ms);
    EXPECT_EQ(network_.count(), before + 1) << "no reconnect after " << seconds << " s";
  }

  FakeMainLoop loop_;
  FakeWsNetwork network_;
  std::string url_ = "wss://example.test/openai/realtime?model=dep";
  bool azure_ = true;
  std::string voice_ = "marin";
  std::vector<std::string> traces_;
  std::vector<RealtimeEvent> events_;
  // The function tools the client is made with; every setup carries them as they are.
  const Json tools_ = Json::array(
      {Json{{"type", "function"}, {"name", "tool_a"}, {"description", "A."}},
       Json{{"type", "function"}, {"name", "tool_b"}, {"parameters", Json{{"type", "object"}}}}});
  // Declared last so that it is destroyed first: its callbacks write to events_ and traces_, and
  // it holds references into the loop and the network, all of which must still exist then.
  std::unique_ptr<RealtimeClient> client_;
};

TEST_F(RealtimeClientTest, AuthorisesWithOneHeaderOfTheConfiguredForm) {
  client_->connect();
  EXPECT_EQ(network_.last().url, url_);
  EXPECT_EQ(network_.last().headerName, "api-key");
  EXPECT_EQ(network_.last().headerValue, "k1-secret");
  EXPECT_EQ(traces_, std::vector<std::string>{"realtime connecting (dep)"});

  // The header form is chosen anew for each connection. The failed first attempt is retried after
  // 1 s, and that retry already uses the Bearer form.
  azure_ = false;
  network_.last().fail("refused");
  loop_.advance(1s);
  EXPECT_EQ(network_.last().headerName, "Authorization");
  EXPECT_EQ(network_.last().headerValue, "Bearer k1-secret");
  // By now the traces cover two connections and a failure, and the key must not show up in any of
  // them.
  for (const std::string& line : traces_) EXPECT_EQ(line.find("k1-secret"), std::string::npos) << line;
}

TEST_F(RealtimeClientTest, SetupIsTheFirstFrameAndCarriesTheSession) {
  client_->connect();
  FakeWsSocket& socket = network_.last();
  // Sent while the socket is still opening: it must follow the setup.
  client_->sendSystemMessage("early");
  socket.open();
  // The setup comes first, then the two frames of the early message: the item and the request for
  // a reply. A message sent before the setup would reach a session without instructions or tools.
  ASSERT_EQ(socket.frames.size(), 3u);
  const Json setup = frame(socket, 0);
  EXPECT_EQ(setup["type"], "session.update");
  const Json& session = setup["session"];
  EXPECT_EQ(session["type"], "realtime");
  EXPECT_EQ(session["output_modalities"], Json::array({"audio"}));
  EXPECT_EQ(session["instructions"], realtimeBaseInstructions());
  EXPECT_EQ(session["tools"], tools_);
  EXPECT_EQ(session["audio"]["output"],
            (Json{{"voice", "marin"}, {"format", Json{{"type", "audio/pcm"}, {"rate", 24000}}}}));
  EXPECT_EQ(frame(socket, 1)["type"], "conversation.item.create");
  EXPECT_EQ(frame(socket, 2)["type"], "response.create");
  // An open socket with its setup sent is not enough; readiness waits for the service's
  // confirmation.
  EXPECT_FALSE(client_->isReady());
}

TEST_F(RealtimeClientTest, InputAudioForEveryTeachingAndTurnDetectionPair) {
  struct Case {
    bool teaching;
    bool semantic;
    const char* detection;
  };
  // Teaching alone decides create_response: while the user teaches, the service must not answer by
  // itself after each turn. The semantic flag alone decides the detection type. Speech interrupts
  // a reply in all four pairs.
  const Case cases[] = {
      {false, true, R"({"type":"semantic_vad","eagerness":"medium","create_response":true,"interrupt_response":true})"},
      {true, true, R"({"type":"semantic_vad","eagerness":"medium","create_response":false,"interrupt_response":true})"},
      {false, false,
       R"({"type":"server_vad","threshold":0.5,"silence_duration_ms":800,"create_response":true,"interrupt_response":true})"},
      {true, false,
       R"({"type":"server_vad","threshold":0.5,"silence_duration_ms":800,"create_response":false,"interrupt_response":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.detection));
    RealtimeClient::resetSemanticTurnsForTesting();
    // The flag can't be set directly, so the refusal is played out. The confirmed setup in ready()
    // resets the backoff, so the next socket comes after 1 s; its setup is then rejected with a
    // message about turn_detection.
    if (!c.semantic) {
      // Only the service's refusal turns semantic detection off.
      ready().closeFromPeer(1000, "");  // leaves a fresh socket to reject below
      loop_.advance(1s);
      network_.last().open();
      network_.last().receive(R"({"type":"error","error":{"message":"Unsupported turn_detection type"}})");
      ASSERT_FALSE(RealtimeClient::semanticTurns());
    }
    client_->setTeaching(c.teaching);
    // Counted before the wait, because the new socket may come from either place: in the first
    // case connect() makes it, in the later ones the reconnect left by the previous drop does so
    // during the 60 s, and connect() then changes nothing.
    const std::size_t before = network_.count();
    loop_.advance(60s);
    client_->connect();
    FakeWsSocket& socket = network_.last();
    ASSERT_GT(network_.count(), before);
    socket.open();
    const Json input = frame(socket, 0)["session"]["audio"]["input"];
    EXPECT_EQ(input, (Json{{"format", Json{{"type", "audio/pcm"}, {"rate", 24000}}},
                           {"transcription", Json{{"model", "gpt-4o-mini-transcribe"}}},
                           {"turn_detection", parseJsonDocument(c.detection).value()}}));
    // inputAudio() reads the same static flag as the setup, so the two agree only while the flag
    // stays as it was when the socket opened.
    EXPECT_EQ(input, RealtimeClient::inputAudio(c.teaching));
    if (!c.semantic) {
      // Comparing parsed JSON would accept any spelling of the number, so the raw frame is
      // searched to pin it to 0.5.
      EXPECT_NE(socket.frames[0].find("\"threshold\":0.5,"), std::string::npos);
    }
    EXPECT_EQ(frame(socket, 0)["session"]["instructions"], realtimeInstructions("", c.teaching));
    socket.receive(R"({"type":"session.updated"})");
    socket.closeFromPeer(1000, "");
  }
}

TEST_F(RealtimeClientTest, BackoffRunsOneTwoFourEightFifteenFifteen) {
  client_->connect();
  for (double delay : {1.0, 2.0, 4.0, 8.0, 15.0, 15.0}) {
    SCOPED_TRACE(delay);
    // The socket opens but its setup is never confirmed, so the drop counts as one more failure in
    // a row and the delay grows. It doubles up to 8 s and then stays at 15 s, where doubling would
    // give 16.
    network_.last().open();
    network_.last().closeFromPeer(1000, "bye");
    expectReconnectAfter(delay);
  }
  EXPECT_EQ(countOf(Kind::kDisconnected), 6u);
  EXPECT_EQ(events_[0].text, "closed (1000) bye");
  EXPECT_EQ(tracesStartingWith("realtime disconnected: closed (1000) bye"), 6u);
}

TEST_F(RealtimeClientTest, ConfirmedSetupResetsTheBackoffUnlessAFatalBlockIsActive) {
  client_->connect();
  network_.last().fail("refused");
  expectReconnectAfter(1);
  network_.last().fail("refused");
  expectReconnectAfter(2);
  ready();  // the socket made by the reconnect confirms
  network_.last().closeFromPeer(1001, "");
  // Two failures had brought the next delay to 4 s. The confirmation in between starts the row
  // again at 1 s.
  expectReconnectAfter(1);

  network_.last().fail("refused");
  expectReconnectAfter(2);
  // A fatal error before readiness keeps the socket; its confirmation must not reset.
  FakeWsSocket& socket = network_.last();
  socket.open();
  // The quota error sets the block first, so the confirmation that follows makes the client ready
  // without clearing the count of failures.
  socket.receive(R"({"type":"error","error":{"code":"insufficient_quota","message":"quota"}})");
  socket.receive(R"({"type":"session.updated"})");
  EXPECT_TRUE(client_->isReady());
  client_->retryNow();  // lifts the block; the socket stays
  EXPECT_EQ(client_->fatalProblem(), std::nullopt);
  socket.closeFromPeer(1000, "");
  // Delays of 1 s and 2 s were used since the last reset, so the next in the row is 4 s. A reset
  // by the blocked confirmation would have given 1 s here.
  expectReconnectAfter(4);
}

TEST_F(RealtimeClientTest, FatalBlockHoldsReconnectsBackUntilRetryNow) {
  FakeWsSocket& first = ready();
  first.receive(R"({"type":"error","error":{"type":"insufficient_quota","code":"insufficient_quota","message":"q"}})");
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kReady, Kind::kFatal}));
  EXPECT_EQ(events_[1].text, kCreditsProblem);
  EXPECT_EQ(client_->fatalProblem(), std::optional<std::string>(kCreditsProblem));
  // A fatal error on a ready socket only blocks new connections; the present socket stays open and
  // in use.
  EXPECT_FALSE(first.closeCode.has_value());

  loop_.advance(100s);
  first.receive(R"({"type":"error","error":{"code":"insufficient_quota","message":"again"}})");
  // Each fatal error raises its own event, but the same problem is traced only once while its
  // block lasts.
  EXPECT_EQ(countOf(Kind::kFatal), 2u);
  EXPECT_EQ(tracesStartingWith("realtime fatal: "), 1u);
  loop_.advance(10s);
  // The clock: first error at 0 s, second at 100 s, which moves the end of the block to 400 s. The
  // drop comes at 110 s, so 290 s remain.
  first.closeFromPeer(1000, "");
  // The second error moved the block to 300 s after it: 290 s from this drop.
  expectReconnectAfter(290);

  // The refused upgrade raises kFatal and then kDisconnected, and starts a fresh block of 300 s
  // for the key problem.
  network_.last().fail("HTTP 401", 401);
  EXPECT_EQ(events_.back().kind, Kind::kDisconnected);
  EXPECT_EQ(events_[events_.size() - 2].text, kKeyProblem);
  loop_.advance(60s);
  const std::size_t sockets = network_.count();
  // With 240 s of the block left, the retry connects at once and cancels the waiting reconnect.
  client_->retryNow();
  EXPECT_EQ(network_.count(), sockets + 1);
  // This runs past the moment at which the cancelled reconnect was due. The new socket is never
  // opened meanwhile, and the count also requires that a socket still opening isn't replaced.
  loop_.advance(300s);
  EXPECT_EQ(network_.count(), sockets + 1) << "the cancelled reconnect still ran";
}

TEST_F(RealtimeClientTest, RefusedUpgradesAreClassifiedByStatus) {
  struct Case {
    int status;
    const char* problem;
  };
  // 401 and 403 point to the key and 404 to the model; each blocks. Other statuses, such as 500 or
  // a redirect, are plain drops with the usual backoff.
  const Case cases[] = {{401, kKeyProblem}, {403, kKeyProblem}, {404, kModelProblem}, {500, nullptr}, {302, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    events_.clear();
    // Lifts the block that the case before may have left. The connect() after it does nothing if a
    // socket already stands.
    client_->retryNow();
    client_->connect();
    network_.last().fail("The WebSocket handshake was declined by the remote peer", c.status);
    std::vector<Kind> expected = {Kind::kDisconnected};
    // kFatal has to come before the drop, so that a listener knows the cause by the time it hears
    // of the disconnection.
    if (c.problem) expected.insert(expected.begin(), Kind::kFatal);
    ASSERT_EQ(kinds(), expected);
    if (c.problem) {
      EXPECT_EQ(events_[0].text, c.problem);
    }
    // The drop carries the transport's own text whatever the status; only the kFatal text depends
    // on it.
    EXPECT_EQ(events_.back().text, "The WebSocket handshake was declined by the remote peer");
  }
}

TEST_F(RealtimeClientTest, ACloseWhoseReasonIsFatalBlocksBeforeTheDrop) {
  FakeWsSocket& socket = ready();
  // The peer gives no error event here. The known code inside the close reason is enough to block,
  // so the reconnect waits 300 s instead of the 1 s of a first drop.
  socket.closeFromPeer(4000, "insufficient_quota: top up");
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kReady, Kind::kFatal, Kind::kDisconnected}));
  EXPECT_EQ(events_[2].text, "closed (4000) insufficient_quota: top up");
  expectReconnectAfter(300);
}

TEST_F(RealtimeClientTest, SetupCheckDropsAnUnconfirmedSocketAfterTenSeconds) {
  client_->connect();
  network_.last().open();
  // One millisecond short of the limit nothing may have happened yet; the next millisecond drops
  // the socket with code 1001.
  loop_.advance(10s - 1ms);
  EXPECT_TRUE(events_.empty());
  loop_.advance(1ms);
  ASSERT_EQ(kinds(), std::vector<Kind>{Kind::kDisconnected});
  EXPECT_EQ(events_[0].text, "session setup not confirmed within 10 s");
  EXPECT_EQ(network_.socket(0).closeCode, std::optional<int>(1001));
}

TEST_F(RealtimeClientTest, SetupCheckOfAnOlderSocketLeavesTheNewerOneAlone) {
  client_->connect();
  network_.socket(0).open();
  loop_.advance(4s);
  network_.socket(0).closeFromPeer(1000, "");
  loop_.advance(1s);  // reconnect at 5 s
  FakeWsSocket& second = network_.socket(1);
  second.open();
  // The clock stands at 10 s. The first socket opened at 0 s, the second at 5 s, so the second's
  // own check is due only at 15 s. A check not tied to its socket would drop the second one here.
  loop_.advance(5s);  // the first socket's check would be due now
  EXPECT_EQ(countOf(Kind::kDisconnected), 1u);
  second.receive(R"({"type":"session.updated"})");
  // Passes the second socket's own check at 15 s, which must find the setup confirmed and do
  // nothing.
  loop_.advance(20s);
  EXPECT_EQ(countOf(Kind::kDisconnected), 1u);
  EXPECT_TRUE(client_->isReady());
}

TEST_F(RealtimeClientTest, OldSocketsAreIgnoredAndOneFailureIsReportedOnce) {
  client_->connect();
  FakeWsSocket& old = network_.socket(0);
  old.open();
  old.closeFromPeer(1006, "");
  // A transport may report one broken connection several times, here as a close, a failure and a
  // failed send. The first report ends the socket for the client and the others must raise
  // nothing.
  old.fail("Connection reset by peer");
  old.fail("broken pipe", 0, WsFailureStage::kSend);
  EXPECT_EQ(countOf(Kind::kDisconnected), 1u);
  EXPECT_TRUE(old.released);
  loop_.advance(1s);
  FakeWsSocket& current = network_.socket(1);
  current.open();
  // The network keeps the old socket, so the test can still speak through it. Handled as if they
  // came from the current socket, these messages would make the client ready, block it, drop it or
  // send the setup twice.
  old.receive(R"({"type":"session.updated"})");
  old.receive(R"({"type":"error","error":{"code":"insufficient_quota"}})");
  old.closeFromPeer(1000, "late");
  old.open();
  EXPECT_FALSE(client_->isReady());
  EXPECT_EQ(countOf(Kind::kDisconnected), 1u);
  EXPECT_EQ(countOf(Kind::kFatal), 0u);
  EXPECT_EQ(current.frames.size(), 1u) << "the old socket's open sent a second setup";
  current.receive(R"({"type":"session.updated"})");
  EXPECT_TRUE(client_->isReady());
}

TEST_F(RealtimeClientTest, DropReasonsNameTheirStage) {
  struct Case {
    WsFailureStage stage;
    const char* reason;
  };
  // A failure of the connection keeps the transport's text as it is; failures while sending or
  // pinging get the stage as a prefix.
  const Case cases[] = {{WsFailureStage::kConnection, "timed out"},
                        {WsFailureStage::kSend, "send: timed out"},
                        {WsFailureStage::kPing, "ping: timed out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    events_.clear();
    ready().fail("timed out", 0, c.stage);
    ASSERT_EQ(events_.back().kind, Kind::kDisconnected);
    EXPECT_EQ(events_.back().text, c.reason);
    // Long enough for the 1 s reconnect, so the next case's ready() finds a fresh socket waiting
    // to be opened.
    loop_.advance(60s);
  }
}

TEST_F(RealtimeClientTest, PingsEveryTwentySecondsWhileTheSocketLasts) {
  FakeWsSocket& socket = ready();
  loop_.advance(60s);
  // Pings fall at 20, 40 and 60 s; the one due exactly at the end of the advance counts.
  EXPECT_EQ(socket.pings, 3);
  socket.closeFromPeer(1000, "");
  loop_.advance(40s);
  // The ping timer ends with its socket. Were it still running, 40 s more would have brought the
  // count to 5.
  EXPECT_EQ(socket.pings, 3);
}

TEST_F(RealtimeClientTest, ConnectRestartsOnlyForAChangedVoice) {
  FakeWsSocket& first = ready();
  client_->connect();
  EXPECT_EQ(network_.count(), 1u);
  voice_ = "v2";
  client_->connect();
  // The old socket is closed by the client itself and the new one is made at once, without backoff
  // and without a kDisconnected event, since nothing failed.
  ASSERT_EQ(network_.count(), 2u);
  EXPECT_EQ(first.closeCode, std::optional<int>(1001));
  EXPECT_FALSE(client_->isReady());
  EXPECT_EQ(countOf(Kind::kDisconnected), 0u);
  network_.last().open();
  EXPECT_EQ(frame(network_.last(), 0)["session"]["audio"]["output"]["voice"], "v2");
  // The peer's answer to that close arrives on a socket the client has already replaced and must
  // not look like a drop of the new one.
  first.closeFromPeer(1001, "");
  EXPECT_EQ(countOf(Kind::kDisconnected), 0u);

  // A stored empty voice means the default, in the setup and in the comparison.
  voice_ = "";
  client_->connect();
  ASSERT_EQ(network_.count(), 3u);
  network_.last().open();
  EXPECT_EQ(frame(network_.last(), 0)["session"]["audio"]["output"]["voice"], "marin");
  // The default has to be filled in before the comparison. An empty string held against the
  // "marin" in use would look like a change and restart on every call.
  client_->connect();
  EXPECT_EQ(network_.count(), 3u);
}

TEST_F(RealtimeClientTest, SimulatedDropAbortsAndTheFailureIsReported) {
  FakeWsSocket& socket = ready();
  client_->simulateDrop();
  EXPECT_TRUE(socket.aborted);
  // The abort alone changes no client state. Only the failure the transport reports afterwards
  // runs the normal drop path, as it would for a real loss.
  EXPECT_TRUE(client_->isReady());
  socket.fail("Operation canceled");
  EXPECT_EQ(events_.back().text, "Operation canceled");
  expectReconnectAfter(1);
}

TEST_F(RealtimeClientTest, ServerEventsBecomeClientEvents) {
  struct Case {
    std::string text;
    std::vector<RealtimeEvent> expected;
  };
  // Fields that are missing or of the wrong type fall back instead of failing: a text becomes "",
  // tool arguments become "{}", an output that isn't an array counts as having no tool call, and
  // an error without a message reads "realtime error". An error is swallowed when it says that
  // ctx_now is missing, with the item name matched by case but "not found" in any case, or that
  // there was no active response to cancel. The same complaint about ctx_pointed is reported.
  const std::vector<Case> cases = {
      {R"({"type":"input_audio_buffer.speech_started"})", {RealtimeEvent::of(Kind::kSpeechStarted)}},
      {R"({"type":"input_audio_buffer.speech_stopped"})", {RealtimeEvent::of(Kind::kSpeechStopped)}},
      {R"({"type":"conversation.item.input_audio_transcription.delta","delta":"Hel"})",
       {RealtimeEvent::heard("Hel", false)}},
      {R"({"type":"conversation.item.input_audio_transcription.delta"})", {RealtimeEvent::heard("", false)}},
      {R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"Hello"})",
       {RealtimeEvent::heard("Hello", true)}},
      {R"({"type":"response.created"})", {RealtimeEvent::of(Kind::kResponseStarted)}},
      {R"({"type":"response.output_audio_transcript.delta","delta":"Sure"})", {RealtimeEvent::withText(Kind::kSay, "Sure")}},
      {R"({"type":"response.output_audio_transcript.delta","delta":5})", {RealtimeEvent::withText(Kind::kSay, "")}},
      {R"({"type":"response.function_call_arguments.done","call_id":"c9","name":"task_status"})",
       {RealtimeEvent::toolCall("c9", "task_status", "{}")}},
      {R"({"type":"response.function_call_arguments.done","call_id":"c1","name":"n","arguments":"{\"a\":1}"})",
       {RealtimeEvent::toolCall("c1", "n", R"({"a":1})")}},
      {R"({"type":"response.done","response":{"output":[{"type":"message"},{"type":"function_call"}]}})",
       {RealtimeEvent::responseDone(true)}},
      {R"({"type":"response.done"})", {RealtimeEvent::responseDone(false)}},
      {R"({"type":"response.done","response":{"output":{"type":"function_call"}}})",
       {RealtimeEvent::responseDone(false)}},
      {R"({"type":"response.done","response":{"output":[]}})", {RealtimeEvent::responseDone(false)}},
      {audioDelta("A", 96), {RealtimeEvent::audioChunk(pcm(96))}},
      {R"({"type":"response.output_audio.delta","item_id":"A","delta":"not base64!"})", {}},
      {R"({"type":"response.output_audio.delta","item_id":"A"})", {}},
      {R"({"type":"error","error":{"message":"Item ctx_pointed not found","code":"item_not_found"}})",
       {RealtimeEvent::withText(Kind::kError, "Item ctx_pointed not found")}},
      {R"({"type":"error","error":{"message":"Item ctx_now does not exist"}})", {}},
      {R"({"type":"error","error":{"message":"Item ctx_now NOT FOUND"}})", {}},
      {R"({"type":"error","error":{"message":"CTX_NOW not found"}})", {RealtimeEvent::withText(Kind::kError, "CTX_NOW not found")}},
      {R"({"type":"error","error":{"message":"Cancellation failed: no active response found"}})", {}},
      {R"({"type":"error"})", {RealtimeEvent::withText(Kind::kError, "realtime error")}},
      {R"({"type":"session.updated"})", {}},
      {"not json", {}},
      {R"({"type":42})", {}},
      {R"({"type":"rate_limits.updated"})", {}},
  };
  // One socket serves all the cases, so none of these messages, errors and broken JSON included,
  // may drop it. Being ready already is also why the session.updated case raises nothing.
  FakeWsSocket& socket = ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    events_.clear();
    socket.receive(c.text);
    EXPECT_EQ(events_, c.expected);
    client_->userInterrupted();  // forget the audio item between cases
  }
  events_.clear();
  socket.receive(R"({"type":"response.created"})", /*binary=*/true);
  // A binary frame is read like a text one if it holds valid UTF-8. The lone \xc3 starts a
  // two-byte sequence that never ends, so this frame is ignored, and the socket stays open.
  socket.receive("{\"type\":\"response.created\",\"x\":\"\xc3\"}", /*binary=*/true);
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::kResponseStarted});
  EXPECT_TRUE(socket.closeCode == std::nullopt);
}

TEST_F(RealtimeClientTest, ErrorsBeforeReadinessRejectTheSetup) {
  client_->connect();
  network_.last().open();
  // After readiness this very message is swallowed. Before it, any non-fatal error means that the
  // setup failed, so it is reported and the socket is given up.
  network_.last().receive(R"({"type":"error","error":{"message":"Cancellation failed: no active response found"}})");
  ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::kError, Kind::kDisconnected}));
  EXPECT_EQ(events_[0].text, "The voice service rejected the session setup: Cancellation failed: no active response found");
  EXPECT_EQ(events_[1].text, "setup rejected");
  // The message says nothing about turn detection, so the next setup still asks for the semantic
  // kind.
  EXPECT_TRUE(RealtimeClient::semanticTurns());
  EXPECT_EQ(tracesStartingWith("realtime setup rejected: Cancellation failed"), 1u);

  loop_.advance(1s);
  events_.clear();
  network_.last().open();
  network_.last().receive(R"({"type":"error","error":{"message":"Unsupported turn_detection type: semantic_vad"}})");
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::kError, Kind::kDisconnected}));
  // This refusal names turn_detection, so the flag goes off and the next setup falls back to
  // server_vad. No setup was confirmed in between, so that socket comes after 2 s, not 1 s.
  EXPECT_FALSE(RealtimeClient::semanticTurns());
  EXPECT_EQ(tracesStartingWith("realtime: semantic turn detection unsupported here; using silence-based"), 1u);
  loop_.advance(2s);
  network_.last().open();
  EXPECT_EQ(frame(network_.last(), 0)["session"]["audio"]["input"]["turn_detection"]["type"], "server_vad");

  // A fatal error before readiness blocks and keeps the socket.
  events_.clear();
  network_.last().receive(R"({"type":"error","error":{"code":"model_not_found","message":"no such model"}})");
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::kFatal});
  EXPECT_FALSE(network_.last().closeCode.has_value());
}

TEST_F(RealtimeClientTest, SecondConfirmationIsIgnored) {
  FakeWsSocket& socket = ready();
  // The service answers each session.update with this event, also the later ones that setSkills()
  // and setTeaching() send, so only the first on a socket may announce readiness.
  socket.receive(R"({"type":"session.updated"})");
  EXPECT_EQ(countOf(Kind::kReady), 1u);
  EXPECT_EQ(tracesStartingWith("realtime ready after "), 1u);
}

TEST_F(RealtimeClientTest, ReadyTraceCountsFromTheRequest) {
  client_->connect();
  // The socket takes 1234 ms to open, and the trace must count that wait too: a clock started at
  // open() would show 0 ms.
  loop_.advance(1234ms);
  network_.last().open();
  network_.last().receive(R"({"type":"session.updated"})");
  EXPECT_EQ(traces_.back(), "realtime ready after 1234 ms");
}

// Playback accounting on the virtual clock.
TEST_F(RealtimeClientTest, InterruptionTruncatesWhatWasNotHeard) {
  struct Case {
    const char* name;
    std::function<void(FakeWsSocket&)> play;  // runs on a ready socket, then speech starts
    std::optional<std::string> truncated;     // the truncate's item and heard part, "A:120"
    std::optional<std::string> trace;
  };
  const std::vector<Case> cases = {
      {"120 of 200 ms",
       [this](FakeWsSocket& s) {
         // Two chunks of 100 ms follow each other without a gap, so after 120 ms the listener has
         // heard 120 of 200.
         s.receive(audioDelta("A", 4800));
         s.receive(audioDelta("A", 4800));
         loop_.advance(120ms);
       },
       "A:120", "realtime: user interrupted; kept 120 of 200 ms"},
      {"all heard",
       [this](FakeWsSocket& s) {
         // The whole 100 ms have played, so there is nothing to cut and no truncate may be sent.
         s.receive(audioDelta("A", 4800));
         loop_.advance(100ms);
       },
       std::nullopt, std::nullopt},
      {"queued behind an earlier item",
       [this](FakeWsSocket& s) {
         // A lasts 200 ms, so B, arriving at 50 ms, would start only at 200 ms. On the
         // interruption none of its 100 ms has been heard. The single truncate goes to B, the item
         // received last.
         s.receive(audioDelta("A", 9600));
         loop_.advance(50ms);
         s.receive(audioDelta("B", 4800));
       },
       "B:0", "realtime: user interrupted; kept 0 of 100 ms"},
      {"rounded down per chunk",
       [this](FakeWsSocket& s) {
         // 47 bytes give 0 ms and 95 bytes give 1 ms, together 1. Adding the bytes first would
         // give 142 / 48, rounded down to 2. The 500 us played also round down, to 0.
         s.receive(audioDelta("A", 47));
         s.receive(audioDelta("A", 95));
         loop_.advance(500us);
       },
       "A:0", "realtime: user interrupted; kept 0 of 1 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWsSocket& socket = ready();
    c.play(socket);
    const std::size_t framesBefore = socket.frames.size();
    traces_.clear();
    events_.clear();
    socket.receive(R"({"type":"input_audio_buffer.speech_started"})");
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::kSpeechStarted});
    if (c.truncated) {
      ASSERT_EQ(socket.frames.size(), framesBefore + 1);
      const Json truncate = frame(socket, framesBefore);
      // In "A:120" the first character is the item and the number starts at index 2.
      const std::string item = c.truncated->substr(0, 1);
      const int heard = std::stoi(c.truncated->substr(2));
      EXPECT_EQ(truncate, (Json{{"type", "conversation.item.truncate"},
                                {"item_id", item},
                                {"content_index", 0},
                                {"audio_end_ms", heard}}));
      EXPECT_EQ(traces_, std::vector<std::string>{*c.trace});
    } else {
      EXPECT_EQ(socket.frames.size(), framesBefore);
      EXPECT_TRUE(traces_.empty());
    }
    EXPECT_FALSE(client_->hasPendingSpeech());
    // Later audio of the cut item is dropped; a new item plays.
    events_.clear();
    // Chunks already on their way when the user spoke may still arrive. They are dropped even
    // where no truncate was sent, as in the all-heard case.
    socket.receive(audioDelta(c.truncated ? c.truncated->substr(0, 1) : "A", 4800));
    EXPECT_TRUE(events_.empty());
    socket.receive(audioDelta("C", 4800));
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::kAudio});
    // Clears the playback bookkeeping. Item A would otherwise stay cut and the next case, which
    // plays A again, would get no audio.
    client_->restartForVoice();
  }
}

TEST_F(RealtimeClientTest, PendingSpeechFollowsTheCountedAudio) {
  FakeWsSocket& socket = ready();
  EXPECT_FALSE(client_->hasPendingSpeech());
  socket.receive(audioDelta("A", 4800));
  socket.receive(audioDelta("A", 4800));
  // One millisecond of the 200 is left, so speech is still pending.
  loop_.advance(199ms);
  EXPECT_TRUE(client_->hasPendingSpeech());
  // The next item starts when A ends: 1 ms from now, and lasts 100 ms.
  socket.receive(audioDelta("B", 4800));
  // B runs from 200 to 300 ms and the clock now stands at 299. Had B been counted from its arrival
  // at 199 ms, it would be over by now.
  loop_.advance(100ms);
  EXPECT_TRUE(client_->hasPendingSpeech());
  loop_.advance(1ms);
  EXPECT_FALSE(client_->hasPendingSpeech());
  // A drop keeps the bookkeeping; a voice restart clears it.
  socket.receive(audioDelta("B", 4800));
  // No time passes between this drop and the checks, so only the bookkeeping decides them. Audio
  // already handed over can go on playing after the connection is lost.
  socket.closeFromPeer(1000, "");
  EXPECT_TRUE(client_->hasPendingSpeech());
  client_->restartForVoice();
  EXPECT_FALSE(client_->hasPendingSpeech());
}

// Client events.
TEST_F(RealtimeClientTest, EveryOperationWritesItsEvents) {
  struct Case {
    const char* name;
    std::function<void(RealtimeClient&)> call;
    std::vector<const char*> events;
  };
  // Each case lists the exact frames in order; they are compared as parsed JSON, so the order of
  // keys doesn't matter. The calls that want an answer add a response.create after their item,
  // while addSystemNote, addContext and a tool result sent with false as its last argument only
  // add the item.
  const std::vector<Case> cases = {
      {"sendAudio", [](RealtimeClient& c) { c.sendAudio("\x01\x02\x03\x04"); },
       {R"({"type":"input_audio_buffer.append","audio":"AQIDBA=="})"}},
      {"clearInput", [](RealtimeClient& c) { c.clearInput(); }, {R"({"type":"input_audio_buffer.clear"})"}},
      {"cancelResponse", [](RealtimeClient& c) { c.cancelResponse(); }, {R"({"type":"response.cancel"})"}},
      {"sendSystemMessage", [](RealtimeClient& c) { c.sendSystemMessage("hello"); },
       {R"({"type":"conversation.item.create","item":{"type":"message","role":"system","content":[{"type":"input_text","text":"hello"}]}})",
        R"({"type":"response.create"})"}},
      {"sendUserText", [](RealtimeClient& c) { c.sendUserText("hi/there"); },
       {R"({"type":"conversation.item.create","item":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi/there"}]}})",
        R"({"type":"response.create"})"}},
      {"createResponse", [](RealtimeClient& c) { c.createResponse(); }, {R"({"type":"response.create"})"}},
      {"addSystemNote", [](RealtimeClient& c) { c.addSystemNote("note"); },
       {R"({"type":"conversation.item.create","item":{"type":"message","role":"system","content":[{"type":"input_text","text":"note"}]}})"}},
      {"sendToolResult", [](RealtimeClient& c) { EXPECT_TRUE(c.sendToolResult("c1", R"({"status":"done"})")); },
       {R"({"type":"conversation.item.create","item":{"type":"function_call_output","call_id":"c1","output":"{\"status\":\"done\"}"}})",
        R"({"type":"response.create"})"}},
      {"sendToolResult without reply",
       [](RealtimeClient& c) { EXPECT_TRUE(c.sendToolResult("c2", "{}", false)); },
       {R"({"type":"conversation.item.create","item":{"type":"function_call_output","call_id":"c2","output":"{}"}})"}},
      {"addContext",
       [](RealtimeClient& c) {
         // The image bytes go out as base64 in a JPEG data URL, each with its own detail level. A
         // hex escape runs on through following hex digits, so the text after \xd8 must not begin
         // with 0-9 or a-f.
         EXPECT_TRUE(c.addContext("ctx_pointed", "[what you circled]", {{"\xff\xd8one", "high"}, {"\xff\xd8two", "low"}}));
       },
       {R"({"type":"conversation.item.create","item":{"id":"ctx_pointed","type":"message","role":"user","content":[{"type":"input_text","text":"[what you circled]"},{"type":"input_image","image_url":"data:image/jpeg;base64,/9hvbmU=","detail":"high"},{"type":"input_image","image_url":"data:image/jpeg;base64,/9h0d28=","detail":"low"}]}})"}},
      {"deleteItem", [](RealtimeClient& c) { c.deleteItem("ctx_now"); },
       {R"({"type":"conversation.item.delete","item_id":"ctx_now"})"}},
      {"silentThink", [](RealtimeClient& c) { c.silentThink(); },
       {R"({"type":"response.create","response":{"output_modalities":["text"],"instructions":"Note to yourself what the user just said about the task. If something that would change the skill is genuinely unclear and can't be inferred, call raise_hand with one short question. Otherwise reply with just: ok"}})"}},
      {"previewVoice", [](RealtimeClient& c) { c.previewVoice(); },
       {R"({"type":"response.create","response":{"conversation":"none","input":[],"tools":[],"tool_choice":"none","output_modalities":["audio"],"instructions":"Say exactly: Hi, I'm Orvanel. What would you like to do today?"}})"}},
      {"setSkills", [](RealtimeClient& c) { c.setSkills(parseJsonDocument(R"([{"name":"A","when_to_use":"B"}])").value()); },
       {"SKILLS"}},
  };
  FakeWsSocket& socket = ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = socket.frames.size();
    c.call(*client_);
    // The exact count also catches a frame too many, such as a reply requested where none is
    // wanted.
    ASSERT_EQ(socket.frames.size(), before + c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // The expected text is built from realtimeBaseInstructions() and can't be a literal in the
      // table, so this marker stands in for it.
      if (std::string(c.events[i]) == "SKILLS") {
        EXPECT_EQ(frame(socket, before + i),
                  (Json{{"type", "session.update"},
                        {"session", Json{{"type", "realtime"},
                                         {"instructions", realtimeBaseInstructions() +
                                                              "\n\nTasks the user has taught you (use find_skill to "
                                                              "get the one to run):\n- A (B)"}}}}));
      } else {
        EXPECT_EQ(frame(socket, before + i), parseJsonDocument(c.events[i]).value());
      }
    }
  }
}

TEST_F(RealtimeClientTest, ReadyOnlyOperationsWaitForTheConfirmedSetup) {
  // Without a socket nothing is sent and results are false.
  EXPECT_FALSE(client_->addContext("x", "t", {}));
  EXPECT_FALSE(client_->sendToolResult("c", "{}"));
  // With no socket there is nothing to update, but the values are kept and go into the next setup.
  client_->setTeaching(true);
  client_->setSkills(parseJsonDocument(R"([{"name":"S"}])").value());

  client_->connect();
  FakeWsSocket& socket = network_.last();
  socket.open();
  // The socket is open but unconfirmed. These calls are dropped and not queued: after the
  // confirmation below, the next frame is the new audio.
  client_->sendAudio(pcm(4800));
  client_->clearInput();
  client_->cancelResponse();
  EXPECT_FALSE(client_->sendToolResult("c0", "{}"));
  client_->replaceHistoryNote("A");
  // Stored but not sent. The setup has already gone out with S, so T reaches the service with the
  // next session update.
  client_->setSkills(parseJsonDocument(R"([{"name":"T"}])").value());
  client_->deleteItem("ctx_now");  // needs only a socket
  ASSERT_EQ(socket.frames.size(), 2u);
  // The setup carries the flag and skills set while there was no socket.
  const Json session = frame(socket, 0)["session"];
  EXPECT_EQ(session["instructions"],
            realtimeInstructions(realtimeSkillsText(parseJsonDocument(R"([{"name":"S"}])").value()), true));
  EXPECT_EQ(session["audio"]["input"]["turn_detection"]["create_response"], false);
  EXPECT_EQ(frame(socket, 1)["type"], "conversation.item.delete");

  socket.receive(R"({"type":"session.updated"})");
  client_->sendAudio(pcm(4800));
  // Two frames from before readiness and this one. Anything held back earlier would have raised
  // the count.
  ASSERT_EQ(socket.frames.size(), 3u);
  EXPECT_EQ(base64Decode(frame(socket, 2)["audio"].get<std::string>())->size(), 4800u);
  // The update carries the instructions, now with skill T, and the audio input too, because
  // leaving teaching also turns create_response back on.
  client_->setTeaching(false);
  const Json update = frame(socket, 3);
  EXPECT_EQ(update["session"]["instructions"],
            realtimeInstructions(realtimeSkillsText(parseJsonDocument(R"([{"name":"T"}])").value()), false));
  EXPECT_EQ(update["session"]["audio"]["input"], RealtimeClient::inputAudio(false));
}

TEST_F(RealtimeClientTest, HistoryNoteKeepsAtMostOneItem) {
  const Json create = [] {
    return Json{{"type", "conversation.item.create"},
                {"item", Json{{"id", "history_recent"},
                              {"type", "message"},
                              {"role", "system"},
                              {"content", Json::array({Json{{"type", "input_text"}, {"text", "N"}}})}}}};
  }();
  const Json remove{{"type", "conversation.item.delete"}, {"item_id", "history_recent"}};
  FakeWsSocket& socket = ready();
  auto sent = [&](std::size_t from) {
    std::vector<Json> out;
    for (std::size_t i = from; i < socket.frames.size(); ++i) out.push_back(frame(socket, i));
    return out;
  };
  std::size_t mark = socket.frames.size();
  client_->replaceHistoryNote("N");
  EXPECT_EQ(sent(mark), std::vector<Json>{create});
  mark = socket.frames.size();
  // The item's id is fixed, so an existing note is deleted before the new one is created, even
  // when the text is the same.
  client_->replaceHistoryNote("N");
  EXPECT_EQ(sent(mark), (std::vector<Json>{remove, create}));
  mark = socket.frames.size();
  client_->replaceHistoryNote("");
  EXPECT_EQ(sent(mark), std::vector<Json>{remove});
  mark = socket.frames.size();
  // The note is already gone and the client remembers it, so a second empty text sends nothing. A
  // delete now would name an item that doesn't exist.
  client_->replaceHistoryNote("");
  EXPECT_EQ(sent(mark), std::vector<Json>{});

  // A failing sender keeps the flag: no create, and the next call deletes again.
  client_->replaceHistoryNote("N");
  std::vector<Json> viaSender;
  int failures = 1;
  const RealtimeClient::Sender flaky = [&](const Json& event) {
    viaSender.push_back(event);
    // The count is compared before it is lowered: the first call sees 1 and returns false, the
    // later ones see 0 or less and return true.
    return failures-- <= 0;
  };
  // The delete fails, so the old note may still be there. Creating now could leave two, so the
  // call stops after the one event.
  client_->replaceHistoryNote("N", flaky);
  EXPECT_EQ(viaSender, std::vector<Json>{remove});
  viaSender.clear();
  client_->replaceHistoryNote("N", flaky);
  EXPECT_EQ(viaSender, (std::vector<Json>{remove, create}));

  // A new socket starts without a note; a sender works before readiness.
  socket.closeFromPeer(1000, "");
  loop_.advance(1s);
  network_.last().open();
  viaSender.clear();
  // The socket is open but unconfirmed, and the note belonged to the old session, so a create
  // without a delete is right. Only the caller's sender may write at this stage.
  client_->replaceHistoryNote("N", flaky);
  EXPECT_EQ(viaSender, std::vector<Json>{create});
  mark = network_.last().frames.size();
  client_->replaceHistoryNote("N");
  EXPECT_EQ(network_.last().frames.size(), mark) << "the client's own sender ran before readiness";
}

TEST_F(RealtimeClientTest, DestroyingTheClientClosesItsSocketSilently) {
  FakeWsSocket& socket = ready();
  client_.reset();
  EXPECT_EQ(socket.closeCode, std::optional<int>(1001));
  // The network still owns the socket, so a late close can arrive after the client is gone.
  // Neither it nor a ping or reconnect timer in the following 60 s may reach the destroyed object;
  // the one event is the kReady from the start.
  socket.closeFromPeer(1001, "");
  loop_.advance(60s);
  EXPECT_EQ(events_.size(), 1u);
}

}  // namespace
}  // namespace orvanel::app
