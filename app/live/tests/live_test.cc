/*
 * Drives one Live conversation through scripted service events and checks what comes out of it:
 * the callbacks it fires, the calls it makes on its fake collaborators and the messages written to
 * the chat store. The fixture builds Live with fakes, and tests bring it up in a fixed order of
 * start, ready and resume, which goLive bundles. Records pile up until take or clear empties them,
 * so an expectation covers just what happened since the last of these. Fakes hold on to requests
 * such as captures, history blocks and tasks, so a test decides when, and in which order, they
 * complete.
 */
#include <gtest/gtest.h>

#include "app/live/tests/live_testing.h"

namespace orvanel::app::live_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(LiveTest, StartsPausedAndStaysPausedThroughReadyUntilResumed) {
  live_->start();
  EXPECT_EQ(take(), (std::vector<std::string>{"state paused"}));
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(hands_->calls, (std::vector<std::string>{"start"}));
  // Start leaves the skills request open; without it there would be nothing for the next step to
  // complete, so the test stops here if it is missing.
  ASSERT_NE(hands_->pending("skills"), nullptr);
  hands_->completeJson("skills", Json::array({Json{{"name", "Pay rent"}}}));
  EXPECT_EQ(realtime_->calls.back(), R"(setSkills [{"name":"Pay rent"}])");

  // The flag and the event are separate: Live reads the flag when it needs to know whether the
  // service is ready, and the event tells it that this changed. Tests set the flag first so both
  // agree when the event is handled.
  realtime_->ready = true;
  emit(K::kReady);
  // The connection became ready, but the pause outranks it, so the state is still paused and an
  // unchanged state is not reported.
  EXPECT_THAT(take(), IsEmpty());
  live_->resume();
  EXPECT_EQ(take(), (std::vector<std::string>{"state live"}));
}

// The state is derived from three inputs: not paused, connection ready and microphone ready must
// all hold for live. With the pause lifted, lacking either of the other two gives connecting.
TEST_F(LiveTest, RecomputesTheStateFromPauseConnectionAndMicrophone) {
  // Replaces the Live built by the fixture's constructor, which had its microphone ready.
  make(false);
  live_->start();
  live_->resume();
  EXPECT_EQ(live_->state(), ports::LiveState::kConnecting);
  realtime_->ready = true;
  emit(K::kReady);
  EXPECT_EQ(live_->state(), ports::LiveState::kConnecting);  // no microphone yet
  // Drops the paused and connecting records so that the next check sees only the microphone's
  // effect.
  take();
  live_->setMicrophoneReady(true);
  // The repeated call changes no input, so the single "state live" below also proves that an equal
  // state is not reported twice.
  live_->setMicrophoneReady(true);
  EXPECT_EQ(take(), (std::vector<std::string>{"state live"}));
  live_->setMicrophoneReady(false);
  EXPECT_EQ(take(), (std::vector<std::string>{"state connecting"}));
}

// Partials are increments and are appended exactly as they arrive, spaces included: "Open", two
// spaces and " the calc" give "Open   the calc" with three spaces. The final transcript is
// complete in itself and replaces that text instead of extending it.
TEST_F(LiveTest, ShowsPartialsJoinedAndTheFinalTranscriptAlone) {
  goLive();
  emit(K::kSpeechStarted);
  emit(RealtimeEvent::heard("Open", false));
  emit(RealtimeEvent::heard("  ", false));
  emit(RealtimeEvent::heard(" the calc", false));
  emit(RealtimeEvent::heard("Open the calculator", true));
  EXPECT_EQ(take(),
            (std::vector<std::string>{"state hearing", "heard Open", "heard Open  ",
                                      "heard Open   the calc", "heard Open the calculator"}));
  // Only the final transcript reaches the chat; partials are for display.
  EXPECT_EQ(messages(chats_->currentSession()),
            (std::vector<std::string>{"user: Open the calculator"}));
}

// Blank text is judged on the joined words, not on the piece: after "Open" a blank partial is
// still shown, but with nothing heard before it there is nothing to show.
TEST_F(LiveTest, AWhitespaceOnlyPartialShowsNothing) {
  goLive();
  emit(K::kSpeechStarted);
  take();
  emit(RealtimeEvent::heard(" \t", false));
  EXPECT_THAT(take(), IsEmpty());
}

// The service may finish a reply before it delivers the transcript of the words being answered.
// The reply is held back so that the chat still reads question first, answer second.
TEST_F(LiveTest, WritesAReplyThatBeatTheTranscriptAfterTheUsersWords) {
  goLive();
  emit(K::kSpeechStarted);
  emit(K::kSpeechStopped);
  emit(K::kResponseStarted);
  say("Sure");
  emit(RealtimeEvent::responseDone(false));
  // The reply is complete here, yet not even a thread exists, because the user's words have to
  // open it.
  EXPECT_THAT(chats_->threads(), IsEmpty());
  emit(RealtimeEvent::heard("open notes", true));
  EXPECT_EQ(messages(chats_->currentSession()),
            (std::vector<std::string>{"user: open notes", "assistant: Sure"}));
}

// While paused, a response nobody typed for is cancelled as soon as it starts. What still arrives
// for it, sound or words, is dropped until its responseDone.
TEST_F(LiveTest, WhilePausedIgnoresSpeechAndCancelsResponsesUnlessTyped) {
  live_->start();
  realtime_->ready = true;
  emit(K::kReady);
  // Forgets the calls made while connecting, so the cancel below can be compared as the only call.
  clear();
  emit(K::kSpeechStarted);
  emit(RealtimeEvent::heard("hello", true));
  emit(K::kSpeechStopped);
  EXPECT_THAT(take(), IsEmpty());
  emit(K::kResponseStarted);
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"cancelResponse"}));
  emit(RealtimeEvent::audioChunk("xx"));
  say("dropped");
  emit(RealtimeEvent::responseDone(false));
  EXPECT_THAT(speaker_.lines, IsEmpty());
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_THAT(chats_->threads(), IsEmpty());
}

// Typing does not lift the pause. It allows the response that answers it, so the reply is shown
// and stored, while its audio stays silent because the conversation is still paused.
TEST_F(LiveTest, ATypedExchangeWhilePausedShowsTheReplyButPlaysNoAudio) {
  live_->start();
  realtime_->ready = true;
  emit(K::kReady);
  clear();
  live_->type("what time is it", std::nullopt);
  EXPECT_TRUE(live_->textConversation());
  EXPECT_TRUE(live_->paused());
  // Typing first asks for a retry and a connection, even when the service is ready, and then sends
  // the text.
  EXPECT_EQ(realtime_->calls,
            (std::vector<std::string>{"retryNow", "connect", "sendUserText what time is it"}));
  emit(K::kResponseStarted);
  EXPECT_EQ(realtime_->callsStartingWith("cancelResponse").size(), 0u);
  emit(RealtimeEvent::audioChunk("xx"));
  say("Noon");
  emit(RealtimeEvent::responseDone(false));
  EXPECT_THAT(speaker_.lines, IsEmpty());
  // The state leaves paused only for the length of the exchange: thinking once the text is sent,
  // paused again when the response is done.
  EXPECT_EQ(take(), (std::vector<std::string>{"state thinking", "say Noon", "state paused"}));
  EXPECT_EQ(messages(chats_->currentSession()),
            (std::vector<std::string>{"user: what time is it", "assistant: Noon"}));
}

// Each row plays its events into a live or paused conversation and lists every callback expected,
// in order. An empty list means that nothing may be reported, which is as much a rule as the rows
// with output.
TEST_F(LiveTest, ReactsToEachServiceEvent) {
  struct Case {
    std::string name;
    // Pauses after going live, so such a row starts from a connected conversation that was paused,
    // not from one that never resumed.
    bool paused;
    std::vector<RealtimeEvent> events;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"an active-response refusal is not shown and asks again after the response",
       false,
       {RealtimeEvent::of(K::kResponseStarted),
        RealtimeEvent::withText(K::kError, "Conversation already has an active response"),
        RealtimeEvent::responseDone(false)},
       {}},
      {"other errors are shown", false, {RealtimeEvent::withText(K::kError, "bad")}, {"error bad"}},
      {"a fatal problem sets offline even while paused, the next ready pauses again",
       true,
       {RealtimeEvent::fatal("Out of credits", "Add credits"), RealtimeEvent::of(K::kReady)},
       {"state offline", "fatal Out of credits Add credits", "state paused"}},
      {"a drop while paused keeps paused",
       true,
       {RealtimeEvent::withText(K::kDisconnected, "x")},
       {}},
      {"a drop while live goes offline",
       false,
       {RealtimeEvent::withText(K::kDisconnected, "x")},
       {"state offline"}},
      {"a response with a tool call leaves the state",
       false,
       {RealtimeEvent::of(K::kSpeechStopped), RealtimeEvent::responseDone(true)},
       {"state thinking"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new Live for each row keeps the state left by one row, such as offline, from leaking into
    // the next.
    make();
    goLive();
    if (test.paused) live_->pause();
    // For paused rows this discards the "state paused" caused by the setup itself.
    take();
    realtime_->calls.clear();
    for (const RealtimeEvent& event : test.events) emit(event);
    EXPECT_EQ(take(), test.expected);
  }
  // The refusal row asked for a new response after the running one ended.
  make();
  // The rows compare callbacks only, so the refusal is played again here to look at the calls made
  // to the service.
  goLive();
  emit(K::kResponseStarted);
  emit(RealtimeEvent::withText(K::kError, "Conversation already has an active response"));
  emit(RealtimeEvent::responseDone(false));
  // The refused request is repeated once, and only after the running response ended; asking
  // earlier would be refused again.
  EXPECT_EQ(realtime_->callsStartingWith("createResponse").size(), 1u);
  // The new request already counts as a response although no kResponseStarted came for it, which
  // keeps other requests from being sent in between.
  EXPECT_TRUE(live_->responding());
}

// The hand is lowered by the first words, not by the start of the response, and before those words
// are shown. Later words of the same reply find no raised hand, so lowerHand appears once.
TEST_F(LiveTest, TheFirstWordsOfAReplyLowerARaisedHandOnce) {
  goLive();
  live_->raiseHand("why?");
  take();
  emit(K::kResponseStarted);
  say("Yes");
  say(" sure");
  // onSay gets the whole reply so far each time: "Yes", then "Yes sure".
  EXPECT_EQ(take(), (std::vector<std::string>{"lowerHand", "say Yes", "say Yes sure"}));
  EXPECT_EQ(live_->raisedQuestion(), std::nullopt);
}

// Text typed during a response is queued, and each responseDone releases one entry. The first
// ending sends "first"; "second" has to wait until the response to it has ended too.
TEST_F(LiveTest, DeliversNoticesOneAtATimeAtTheDeliveryPoints) {
  goLive();
  emit(K::kResponseStarted);
  live_->type("first", std::nullopt);
  live_->type("second", std::nullopt);
  EXPECT_THAT(realtime_->callsStartingWith("sendUserText"), IsEmpty());
  emit(RealtimeEvent::responseDone(false));
  EXPECT_EQ(realtime_->callsStartingWith("sendUserText"),
            (std::vector<std::string>{"sendUserText first"}));
  say("One");
  emit(RealtimeEvent::responseDone(false));
  EXPECT_EQ(realtime_->callsStartingWith("sendUserText"),
            (std::vector<std::string>{"sendUserText first", "sendUserText second"}));
  say("Two");
  emit(RealtimeEvent::responseDone(false));
  // Both typed lines stand before the first reply although "second" was sent only after that reply
  // ended: the chat keeps the order of typing, not of delivery.
  EXPECT_EQ(messages(chats_->currentSession()),
            (std::vector<std::string>{"user: first", "user: second", "assistant: One",
                                      "assistant: Two"}));
}

// A system notice needs a ready microphone and a conversation that is not paused. Lifting either
// obstacle is itself a delivery point, so no further service event is needed to send what waits.
TEST_F(LiveTest, NoticesWaitForTheMicrophoneAndForResume) {
  make(false);
  live_->start();
  realtime_->ready = true;
  emit(K::kReady);
  live_->resume();
  clear();
  // A task question's notice is a system notice: it waits while the microphone is off.
  toolCall("t1", "start_task", R"({"brief":"book"})");
  // Ends the response that carried the tool call; while it ran, the notice would be held back for
  // that reason and the microphone would not be tested.
  emit(RealtimeEvent::responseDone(true));
  hands_->pending("task")->onQuestion("Which one?");
  EXPECT_THAT(realtime_->callsStartingWith("sendSystemMessage"), IsEmpty());
  live_->setMicrophoneReady(true);
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage").size(), 1u);

  // While paused and not typing, a system notice waits until resume.
  emit(RealtimeEvent::responseDone(false));
  // The response following the first notice has ended above, so from here on only the pause can
  // hold back the second question.
  live_->pause();
  // Removes the first notice from the record, so the count of one after resuming stands for the
  // second question alone.
  realtime_->calls.clear();
  hands_->pending("task")->onQuestion("Which two?");
  EXPECT_THAT(realtime_->callsStartingWith("sendSystemMessage"), IsEmpty());
  live_->resume();
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage").size(), 1u);
}

// The return value tells whether there was anything to cut off: a running response or sound still
// playing. With neither, no call is made at all.
TEST_F(LiveTest, InterruptsOnlyWhatThereIsToCutOff) {
  goLive();
  EXPECT_FALSE(live_->interruptReply());
  EXPECT_THAT(realtime_->calls, IsEmpty());

  // The response is complete, only its sound plays: truncate and flush, no cancel.
  realtime_->pendingSpeech = true;
  EXPECT_TRUE(live_->interruptReply());
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"userInterrupted"}));
  EXPECT_EQ(speaker_.lines, (std::vector<std::string>{"flush"}));
  // Cleared by hand, because otherwise the leftover sound would make the second interruption below
  // report success.
  realtime_->pendingSpeech = false;
  clear();

  // During a response: cancel, drop the rest, write what was said, report the cut-off.
  spoken("tell me a story");
  emit(K::kResponseStarted);
  say("Once upon");
  emit(RealtimeEvent::audioChunk("ab"));
  EXPECT_TRUE(live_->interruptReply());
  // The first interruption already dealt with the response, so a repeat before responseDone finds
  // nothing more to cut.
  EXPECT_FALSE(live_->interruptReply());
  // These late pieces belong to the cancelled response. They must neither play nor extend the
  // stored reply, which ends at "Once upon".
  emit(RealtimeEvent::audioChunk("cd"));
  say(" a time");
  emit(RealtimeEvent::responseDone(false));
  // The first flush comes from the user starting to speak, "play 2" is the two-byte chunk "ab",
  // and the second flush is the interruption. The chunk "cd" leaves no line.
  EXPECT_EQ(speaker_.lines, (std::vector<std::string>{"flush", "play 2", "flush"}));
  // The first two calls come from the start of speech, which removes the old screen note and
  // reports the cut. The interruption then adds the cancel before its own report.
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"deleteItem ctx_now", "userInterrupted",
                                                        "cancelResponse", "userInterrupted"}));
  EXPECT_EQ(messages(chats_->currentSession()),
            (std::vector<std::string>{"user: tell me a story", "assistant: Once upon"}));
}

// After a cut-off the state falls back to what is still going on: with a background task running
// that is working, not live.
TEST_F(LiveTest, AnInterruptionWhileATaskRunsShowsWorking) {
  goLive();
  toolCall("t1", "start_task", R"({"brief":"book"})");
  emit(RealtimeEvent::responseDone(true));
  emit(K::kResponseStarted);
  take();
  EXPECT_TRUE(live_->interruptReply());
  EXPECT_EQ(take(), (std::vector<std::string>{"state working"}));
}

// Pausing ends the exchange as a whole: both context notes and the pending input are removed and
// sound is flushed. Words spoken after resuming therefore start a new thread.
TEST_F(LiveTest, PausesWholeAndTogglesToANewThread) {
  goLive();
  live_->point(PointedNote{"[what you circled]", {}});
  spoken("first");
  // Kept to compare with later, since the current session changes once new words are written after
  // the pause.
  const std::optional<std::string> first = chats_->currentSession();
  clear();
  live_->togglePause();
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"deleteItem ctx_pointed",
                                                        "deleteItem ctx_now", "clearInput"}));
  EXPECT_EQ(speaker_.lines, (std::vector<std::string>{"flush"}));
  EXPECT_EQ(take(), (std::vector<std::string>{"state paused"}));
  // Pausing again does nothing more.
  realtime_->calls.clear();
  // Only a change to paused triggers the cleanup; a second pause must not delete or clear again.
  live_->pause();
  EXPECT_THAT(realtime_->calls, IsEmpty());
  live_->togglePause();
  spoken("second");
  EXPECT_NE(chats_->currentSession(), first);
  EXPECT_EQ(messages(chats_->currentSession()), (std::vector<std::string>{"user: second"}));
}

// A new connection knows nothing of earlier work, so it is told about a task that is still
// running, with its brief, its latest progress and the question it is waiting on.
TEST_F(LiveTest, RemindsANewConnectionOfTheRunningTaskAndItsQuestion) {
  goLive();
  toolCall("t1", "start_task", R"({"brief":"Book a table"})");
  hands_->onProgress("almost there");
  hands_->pending("task")->onQuestion("Which one?");
  realtime_->drop();
  // Cleared between drop and reconnect, so the note found below was sent to the new connection.
  realtime_->calls.clear();
  realtime_->reconnect();
  EXPECT_EQ(realtime_->callsStartingWith("addSystemNote"),
            (std::vector<std::string>{
                "addSystemNote After a reconnect: a background task is still running: Book a "
                "table (step: almost there). It is waiting for the user's answer to: Which one?"}));
  ASSERT_EQ(history_->blockRequests.size(), 2u);  // one per ready
}

// Each start of speech asks for a capture of its own, and only the latest request may fill the
// screen note, whatever order the captures complete in.
TEST_F(LiveTest, KeepsOnlyTheNewestScreenCapture) {
  goLive();
  emit(K::kSpeechStarted);
  emit(K::kSpeechStarted);
  ASSERT_EQ(screen_->captures.size(), 2u);
  auto first = std::move(screen_->captures.front());
  auto second = std::move(screen_->captures.back());
  // The newer capture completes first. The older one arriving afterwards must not overwrite it, so
  // "old" never reaches the service.
  second(ScreenSnapshot{"Files", "new"});
  first(ScreenSnapshot{"Files", "old"});
  EXPECT_EQ(realtime_->callsStartingWith("addContext"),
            (std::vector<std::string>{"addContext ctx_now [screen] new"}));
  // The logged size counts the note as sent: "[screen] new" is 8 + 1 + 3 = 12 characters.
  EXPECT_TRUE(logged("ctx_now: Files (12 chars)"));
}

// A capture is checked again when it completes, because sharing, the pause, the connection or
// teaching may have changed since it was requested.
TEST_F(LiveTest, DropsACaptureThatCompletesTooLate) {
  struct Case {
    std::string name;
    // Runs between request and completion. It takes the fixture as an argument because each row
    // builds a new Live and new fakes, which have to be looked up at that moment.
    std::function<void(LiveTest&)> meanwhile;
  };
  const Case cases[] = {
      {"sharing turned off", [](LiveTest& t) { t.live_->setScreenSharing(false); }},
      {"paused", [](LiveTest& t) { t.live_->pause(); }},
      {"the connection changed", [](LiveTest& t) { t.realtime_->reconnect(); }},
      {"teaching started", [](LiveTest& t) { t.teaching_->recording = true; }},
      {"nothing delivered", [](LiveTest&) {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    goLive();
    emit(K::kSpeechStarted);
    ASSERT_EQ(screen_->captures.size(), 1u);
    test.meanwhile(*this);
    // Only the last row completes without a snapshot. The others deliver a valid one, so nothing
    // but the change made in between can be the reason for dropping it.
    screen_->captures.front()(test.name == "nothing delivered"
                                  ? std::nullopt
                                  : std::optional(ScreenSnapshot{"Files", "x"}));
    EXPECT_THAT(realtime_->callsStartingWith("addContext ctx_now"), IsEmpty());
  }
}

// Turning sharing off removes the note at once, and each later start of speech deletes it again
// instead of asking for a new capture.
TEST_F(LiveTest, WithSharingOffDeletesTheScreenNoteWithoutCapturing) {
  goLive();
  live_->setScreenSharing(false);
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"deleteItem ctx_now"}));
  realtime_->calls.clear();
  emit(K::kSpeechStarted);
  EXPECT_EQ(realtime_->calls, (std::vector<std::string>{"deleteItem ctx_now"}));
  EXPECT_THAT(screen_->captures, IsEmpty());
}

// The pointing note outlives a connection: it is kept and placed again on each new one, until a
// pause discards it or a newer pointing replaces it.
TEST_F(LiveTest, PlacesThePointingNoteOncePerConnectionUntilPaused) {
  live_->start();
  clear();
  // Made while disconnected: nothing until ready.
  live_->point(PointedNote{"[what you circled]", {"J1", "J2"}});
  EXPECT_THAT(realtime_->callsStartingWith("addContext"), IsEmpty());
  // Pointing lifts the pause even without a connection, hence connecting instead of paused.
  EXPECT_THAT(take(), (std::vector<std::string>{"state connecting"}));
  realtime_->reconnect();
  EXPECT_EQ(
      realtime_->callsStartingWith("addContext"),
      (std::vector<std::string>{"addContext ctx_pointed [what you circled] [J1 high] [J2 high]"}));
  EXPECT_EQ(take(), (std::vector<std::string>{"state live", "pointedReady"}));
  // A new connection gets it again without a new pointing.
  realtime_->drop();
  realtime_->reconnect();
  // One placement for each of the two connections; the calls were not cleared in between.
  EXPECT_EQ(realtime_->callsStartingWith("addContext").size(), 2u);
  // A second pointing replaces the first on this connection.
  realtime_->calls.clear();
  live_->point(PointedNote{"[what you circled] again", {}});
  // The old note has to go first, as the new one is placed under the same id.
  EXPECT_EQ(realtime_->calls.front(), "deleteItem ctx_pointed");
  EXPECT_EQ(realtime_->callsStartingWith("addContext").size(), 1u);
  // A pause removes it for good.
  live_->pause();
  // Clears the calls made by pausing, so any note placed after the reconnect would show up.
  realtime_->calls.clear();
  realtime_->drop();
  realtime_->reconnect();
  EXPECT_THAT(realtime_->callsStartingWith("addContext"), IsEmpty());
}

// Pointing means the user wants to talk now: it cuts off a typed reply still running, places the
// note and resumes, and reports pointedReady last.
TEST_F(LiveTest, APointingWhilePausedCutsTheReplyPlacesTheNoteAndResumes) {
  live_->start();
  realtime_->ready = true;
  emit(K::kReady);
  live_->type("hi", std::nullopt);
  emit(K::kResponseStarted);
  clear();
  live_->point(PointedNote{"[what you circled]", {}});
  EXPECT_FALSE(live_->paused());
  EXPECT_EQ(realtime_->calls.front(), "userInterrupted");
  EXPECT_EQ(realtime_->callsStartingWith("addContext").size(), 1u);
  EXPECT_EQ(events_.back(), "pointedReady");
}

// Block requests are numbered by their position: 0 from going live, 1 from the changed summaries,
// 2 from the reconnect. An answer counts only while the connection that asked for it is still the
// current one.
TEST_F(LiveTest, RefreshesTheHistoryNoteOnlyForTheConnectionThatAsked) {
  goLive();
  ASSERT_EQ(history_->blockRequests.size(), 1u);
  history_->blockRequests.front()(Json::array());
  EXPECT_EQ(realtime_->callsStartingWith("replaceHistoryNote"),
            (std::vector<std::string>{"replaceHistoryNote Earlier today: a note."}));
  // A change of summaries while not ready asks nothing.
  realtime_->ready = false;
  history_->onSummariesChanged();
  EXPECT_EQ(history_->blockRequests.size(), 1u);
  // An answer that arrives after a reconnect is dropped.
  realtime_->ready = true;
  history_->onSummariesChanged();
  realtime_->drop();
  realtime_->reconnect();
  ASSERT_EQ(history_->blockRequests.size(), 3u);
  realtime_->calls.clear();
  // Request 1 was made before the drop, so its answer is ignored; request 2 belongs to the new
  // connection and is used.
  history_->blockRequests[1](Json::array());
  EXPECT_THAT(realtime_->callsStartingWith("replaceHistoryNote"), IsEmpty());
  history_->blockRequests[2](Json::array());
  EXPECT_EQ(realtime_->callsStartingWith("replaceHistoryNote").size(), 1u);
}

// Completions may arrive after the conversation is destroyed. They must then do nothing: no
// callback, and no use of the Live that is gone.
TEST_F(LiveTest, OnceGoneItFiresNothingForWorkStillPending) {
  goLive();
  spoken("do things");
  toolCall("q1", "quick_action", R"({"request":"open"})");
  toolCall("h1", "activity_history", R"({"query":"x"})");
  toolCall("t1", "start_task", R"({"brief":"book"})");
  emit(K::kSpeechStarted);
  history_->onSummariesChanged();
  take();
  // The callbacks are taken out first because Live owns the fakes holding them; after the reset
  // the fixture's pointers to those fakes must not be used.
  auto quick = hands_->pending("quick")->completion;
  auto task = hands_->pending("task")->completion;
  auto question = hands_->pending("task")->onQuestion;
  auto search = std::move(history_->searches.front());
  auto blocks = std::move(history_->blockRequests.back());
  auto capture = std::move(screen_->captures.front());
  live_.reset();
  quick(hands::HandsResult{"done", "ok", "", 1});
  task(hands::HandsResult{"done", "ok", "", 1});
  question("late?");
  search("found");
  blocks(Json::array());
  capture(ScreenSnapshot{"Files", "x"});
  // Runs whatever the late completions may have posted to the loop, so that a delayed callback
  // would be caught as well.
  loop_.runUntilIdle();
  EXPECT_THAT(take(), IsEmpty());
}

}  // namespace
}  // namespace orvanel::app::live_testing
