/*
 * Drives tool calls through a live session built on fakes and compares what comes out on each
 * side. A test goes live, feeds in a tool call, finishes the work through the fake hands, history
 * or event loop, then reads the answers sent over the realtime link and the events shown to the
 * user. Link traffic gathers in realtime_->calls until cleared, while take() hands over the events
 * seen since it was last called, so loops reset both where a case compares them whole. Quick
 * actions and skill searches answer their call when the work ends. A background task answers
 * "started" at once and reports its end later as a system message.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/live/tests/live_testing.h"

namespace orvanel::app::live_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds the record the fake link keeps for one tool answer, so a whole answer can be compared as
// a string. The last word tells whether the answer also asks for a response; only the raise_hand
// expectations pass false.
std::string answered(const std::string& callId, const std::string& output, bool respond = true) {
  return "sendToolResult " + callId + " " + output + (respond ? " respond" : " silent");
}

// Covers the calls that are answered without asking the action service anything. Tool names match
// by exact case, so Quick_Action is unknown; a request of only white space counts as empty, and so
// do arguments that are an array or hold a number where text is expected.
TEST_F(LiveTest, AnswersTheToolsOwnAnswersAtOnce) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string answer;
  };
  const Case cases[] = {
      {"foo", "{}", R"({"status":"failed","what_happened":"Unknown tool foo."})"},
      {"Quick_Action", "{}", R"({"status":"failed","what_happened":"Unknown tool Quick_Action."})"},
      {"task_status", "{}", R"({"status":"idle","what_happened":"No task is running."})"},
      {"cancel_task", "{}", R"({"status":"idle","what_happened":"No task is running."})"},
      {"answer_task", R"({"answer":"x"})",
       R"({"status":"idle","what_happened":"No task is waiting for an answer."})"},
      {"end_teaching", R"({"keep":"yes"})",
       R"({"status":"not_teaching","what_happened":"Teaching isn't on."})"},
      {"revise_skill", R"({"changes":"x"})",
       R"({"status":"failed","what_happened":"No skill was just learned."})"},
      {"quick_action", R"({"request":"  \n "})",
       R"({"status":"failed","what_happened":"Empty request."})"},
      {"quick_action", "[1,2]", R"({"status":"failed","what_happened":"Empty request."})"},
      {"run_skill", R"({"skill":"","inputs_json":"{}"})",
       R"({"status":"failed","what_happened":"Which skill? Use find_skill first."})"},
      {"start_task", "[1,2]", R"({"status":"failed","what_happened":"Empty brief."})"},
      {"start_task", R"({"brief":7})", R"({"status":"failed","what_happened":"Empty brief."})"},
  };
  // One session serves all the cases, so the idle answers hold only because no case starts a task.
  goLive();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name + " " + test.arguments);
    // Leaves only this case's answer in the record; otherwise the comparison with a one-element
    // list would fail from the second case on.
    realtime_->calls.clear();
    toolCall("c", test.name, test.arguments);
    EXPECT_EQ(toolResults(), (std::vector<std::string>{answered("c", test.answer)}));
  }
  ASSERT_EQ(hands_->requests.size(), 1u);  // only the skill list asked for at start
  // Calls answered on the spot leave no work open, so the session is still live rather than
  // working.
  EXPECT_EQ(live_->state(), ports::LiveState::kLive);
}

// The limit applies to the raw JSON arguments, not to the request inside them. The opening
// {"request":" takes 12 characters, so 288 of the 400 x's are logged, and the words "tool
// quick_action " come on top of the 300.
TEST_F(LiveTest, LogsEachCallWithItsArgumentsCutTo300Characters) {
  goLive();
  const std::string request(400, 'x');
  toolCall("c", "quick_action", R"({"request":")" + request + R"("})");
  const std::string expected = "tool quick_action " + (R"({"request":")" + request).substr(0, 300);
  // Compares whole log entries, so a line cut later than 300 characters would not be found.
  EXPECT_NE(std::find(log_.begin(), log_.end(), expected), log_.end());
}

// The teaching check comes before the tool is looked up and before its arguments are judged:
// "nonsense" gets the refusal, not the unknown-tool answer, and task_status is refused although it
// only reads.
TEST_F(LiveTest, WhileTeachingRefusesEveryToolButTheTwoTeachingOnes) {
  goLive();
  // Sets the fake's flag directly, so no demonstration has to be started first.
  teaching_->recording = true;
  const std::string refused =
      R"({"status":"refused","what_happened":"The user is demonstrating a task; don't act until they finish."})";
  for (const char* name :
       {"quick_action", "find_skill", "task_status", "revise_skill", "start_task", "nonsense"}) {
    SCOPED_TRACE(name);
    realtime_->calls.clear();
    // Carries both a request and a brief, so neither quick_action nor start_task could be turned
    // down for empty text instead.
    toolCall("c", name, R"({"request":"x","brief":"y"})");
    EXPECT_EQ(toolResults(), (std::vector<std::string>{answered("c", refused)}));
  }
  ASSERT_EQ(hands_->requests.size(), 1u);  // only the skill list asked for at start
  realtime_->calls.clear();
  toolCall("r", "raise_hand", R"({"question":"why?"})");
  EXPECT_EQ(toolResults(), (std::vector<std::string>{answered("r", Live::kRaisedAnswer, false)}));
  // With no "keep" argument the demonstration is kept: recording stops and the recording goes on
  // to extraction.
  toolCall("e", "end_teaching", "{}");
  EXPECT_FALSE(teaching_->recording);
  EXPECT_EQ(teaching_->lines.back(), "extract /rec/R1");
}

// Follows the test clock from the first raised hand: at 30 s a new question is held, at 46 s one
// is raised, and at 106 s one is held again because the hand is still up.
TEST_F(LiveTest, RaisesAHandOnlyWhileTeachingOncePer45Seconds) {
  goLive();
  // Outside teaching the model gets the held answer and the user sees nothing.
  toolCall("a", "raise_hand", R"({"question":"why?"})");
  EXPECT_EQ(toolResults().back(), answered("a", Live::kHeldAnswer, false));
  EXPECT_THAT(take(), IsEmpty());

  teaching_->recording = true;
  // A blank question is held without starting the 45 seconds, since the next call is raised at the
  // same clock time.
  toolCall("b", "raise_hand", R"({"question":"  "})");
  EXPECT_EQ(toolResults().back(), answered("b", Live::kHeldAnswer, false));
  toolCall("c", "raise_hand", R"({"question":"why?"})");
  EXPECT_EQ(toolResults().back(), answered("c", Live::kRaisedAnswer, false));
  EXPECT_EQ(take(), (std::vector<std::string>{"raiseHand why?"}));
  // The question also goes into the demonstration's narration, marked as the assistant's so that
  // it doesn't read as the user's words.
  EXPECT_EQ(teaching_->lines.back(), "narration [assistant wants to ask] why?");
  // Lowered, then asked again 30 s later: still held; 46 s after the first: raised.
  emit(K::kResponseStarted);
  // The assistant's reply lowers the hand. Without it the next question would be held because the
  // hand is up, and the time limit would go untested.
  say("ok");
  loop_.advance(seconds(30));
  toolCall("d", "raise_hand", R"({"question":"and?"})");
  EXPECT_EQ(toolResults().back(), answered("d", Live::kHeldAnswer, false));
  // 30 + 16 = 46 seconds since the hand was raised. The held attempt at 30 s did not restart the
  // wait, or only 16 seconds would count here.
  loop_.advance(seconds(16));
  toolCall("e", "raise_hand", R"({"question":"and?"})");
  EXPECT_EQ(toolResults().back(), answered("e", Live::kRaisedAnswer, false));
  // A second one while raised is held.
  loop_.advance(seconds(60));
  toolCall("f", "raise_hand", R"({"question":"more?"})");
  EXPECT_EQ(toolResults().back(), answered("f", Live::kHeldAnswer, false));
}

// Only "no", trimmed and in any letter case, discards the demonstration. An empty, absent or
// different word such as "nope" keeps it, so an unclear answer never loses the user's work.
TEST_F(LiveTest, EndsTeachingKeepingItUnlessToldNo) {
  const std::string kLearning = "teachLearning 3 steps, 20 s of video. Reading it back\u2026";
  struct Case {
    std::string arguments;
    std::string line;
    std::string what;
  };
  const Case cases[] = {
      {R"({"keep":"NO"})", "teachCancelled", "Teaching ended; the demonstration was discarded."},
      {R"({"keep":" no\n"})", "teachCancelled", "Teaching ended; the demonstration was discarded."},
      {R"({"keep":"yes"})", kLearning, "Teaching ended; the skill is being written up now."},
      {R"({"keep":""})", kLearning, "Teaching ended; the skill is being written up now."},
      {"{}", kLearning, "Teaching ended; the skill is being written up now."},
      {R"({"keep":"nope"})", kLearning, "Teaching ended; the skill is being written up now."},
  };
  goLive();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.arguments);
    // Ending turns recording off, so it has to be set again; otherwise the next case would get the
    // "not_teaching" answer.
    teaching_->recording = true;
    realtime_->calls.clear();
    take();
    toolCall("e", "end_teaching", test.arguments);
    EXPECT_EQ(take(), (std::vector<std::string>{test.line}));
    // Keeping and discarding both answer "ended"; only the wording tells the model which of them
    // happened.
    EXPECT_EQ(toolResults(),
              (std::vector<std::string>{
                  answered("e", R"({"status":"ended","what_happened":")" + test.what + R"("})")}));
  }
}

// Follows one quick action through the session's states: the call turns it to working, the result
// is shown and answered, the model speaks about it, and the end of that response brings it back to
// live.
TEST_F(LiveTest, RunsAQuickActionAndWritesItIntoTheThread) {
  goLive();
  spoken("Open the calculator");
  take();
  toolCall("c1", "quick_action", R"({"request":"open Calculator"})");
  EXPECT_EQ(take(), (std::vector<std::string>{"state working"}));
  // The response that made the call ends while the action is still out, so the state must stay at
  // working.
  emit(RealtimeEvent::responseDone(true));
  EXPECT_EQ(live_->state(), ports::LiveState::kWorking);
  ASSERT_NE(hands_->pending("quick"), nullptr);
  EXPECT_EQ(hands_->pending("quick")->text, "open Calculator");
  hands_->complete("quick", hands::HandsResult{"done", "did: open Calculator", "", 5});
  EXPECT_EQ(take(), (std::vector<std::string>{"result done did: open Calculator"}));
  EXPECT_EQ(
      toolResults(),
      (std::vector<std::string>{answered(
          "c1", R"({"evidence":"","status":"done","what_happened":"did: open Calculator"})")}));
  // Sending the tool answer asks for another response, so the session counts as responding before
  // any speech arrives.
  EXPECT_TRUE(live_->responding());
  say("There you go");
  emit(RealtimeEvent::responseDone(false));
  EXPECT_EQ(take(), (std::vector<std::string>{"say There you go", "state live"}));
  const ChatThread thread = *chats_->thread(chats_->currentSession());
  // The task entry carries the user's own words, "Open the calculator", not the model's request,
  // "open Calculator".
  EXPECT_EQ(messages(thread.id),
            (std::vector<std::string>{"user: Open the calculator", "task: Open the calculator",
                                      "assistant: There you go"}));
  EXPECT_EQ(thread.messages[1].status, ChatStatus::kDone);
  EXPECT_EQ(thread.kind, ChatKind::kTask);
  // The action came back with empty evidence, so the thread has no result path to keep.
  EXPECT_EQ(thread.result, std::nullopt);
  EXPECT_THAT(live_->chatTasks(), IsEmpty());
}

TEST_F(LiveTest, AQuickActionThatIsNotQuickLeavesNoEntryAndNoResult) {
  goLive();
  spoken("book flights");
  take();
  toolCall("c1", "quick_action", R"({"request":"book flights"})");
  // The status "not_quick" means nothing was carried out, so the thread keeps only the user's
  // message and no result event follows "state working".
  hands_->complete("quick", hands::HandsResult{"not_quick", "needs a task", "", 1});
  EXPECT_EQ(take(), (std::vector<std::string>{"state working"}));
  EXPECT_EQ(messages(chats_->currentSession()), (std::vector<std::string>{"user: book flights"}));
  EXPECT_THAT(live_->chatTasks(), IsEmpty());
}

// Returning to live takes two things: no quick action left unanswered, and the current response
// ended.
TEST_F(LiveTest, StaysWorkingUntilEveryQuickActionIsAnsweredAndTheResponseEnds) {
  goLive();
  toolCall("a", "quick_action", R"({"request":"one"})");
  toolCall("b", "quick_action", R"({"request":"two"})");
  emit(RealtimeEvent::responseDone(true));
  hands_->complete("quick", hands::HandsResult{"done", "1", "", 1});
  emit(K::kResponseStarted);
  // One of the two actions is answered and a response has ended, but the other action is still
  // out, so this end must not bring the state back to live.
  emit(RealtimeEvent::responseDone(false));
  EXPECT_EQ(live_->state(), ports::LiveState::kWorking);
  hands_->complete("quick", hands::HandsResult{"done", "2", "", 1});
  // Now both actions are answered, so the end of this response is the one that counts.
  emit(RealtimeEvent::responseDone(false));
  EXPECT_EQ(live_->state(), ports::LiveState::kLive);
}

// The call id belongs to the connection that dropped, so the result can't be sent as a tool answer
// on the new one. The model gets the same JSON inside a system message instead.
TEST_F(LiveTest, SendsALateAnswerAsANoticeOnTheNewConnection) {
  goLive();
  toolCall("q1", "quick_action", R"({"request":"slow one"})");
  realtime_->drop();
  realtime_->reconnect();
  // Drops whatever going live and reconnecting sent, so only the late result is compared.
  realtime_->calls.clear();
  hands_->complete("quick", hands::HandsResult{"done", "did: slow one", "", 5});
  EXPECT_THAT(toolResults(), IsEmpty());
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage"),
            (std::vector<std::string>{
                "sendSystemMessage A request from before the connection dropped finished: "
                R"({"evidence":"","status":"done","what_happened":"did: slow one"})"}));
}

TEST_F(LiveTest, SendsAnAnswerTheLinkRefusedAsANoticeCutTo600Characters) {
  goLive();
  toolCall("h1", "activity_history", R"({"query":"report"})");
  EXPECT_EQ(history_->queries, (std::vector<std::string>{"report"}));
  // The connection is still up here but the link turns the answer down, which takes the same way
  // out as a reconnect with a different opening sentence.
  realtime_->acceptToolResults = false;
  // Completes the search through the callback the fake history kept. Of its 700 characters 600 are
  // sent, and the opening sentence doesn't count towards them.
  history_->searches.front()(std::string(700, 'x'));
  const auto notices = realtime_->callsStartingWith("sendSystemMessage");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "sendSystemMessage A request finished while the connection was down: " +
                            std::string(600, 'x'));
}

// An option needs a numeric likelihood that isn't too low: 0.05 is dropped and 0.1 stays, while an
// absent p or a p of true drops the option. Four are left, and the model is told of all four, but
// the user is offered only the first three.
TEST_F(LiveTest, FindsSkillsOffersUpToThreeAndAnswersEveryKeptOne) {
  goLive();
  toolCall("u11", "find_skill", R"({"request":"send it"})");
  ASSERT_NE(hands_->pending("match"), nullptr);
  EXPECT_EQ(hands_->pending("match")->text, "send it");
  hands_->completeJson(
      "match",
      Json::parse(
          R"({"options":[{"id":"a","name":"Alpha","goal":"ga","p":0.05},{"id":"b","name":"Beta","goal":"gb","p":0.1},)"
          R"({"id":"c","name":"Gamma","goal":"gc","p":0.7},{"id":"d","name":"Delta","p":0.5},{"id":"e","name":"Eps","p":0.9},)"
          R"({"id":"f","name":"NoP"},{"id":"g","name":"TrueP","p":true}],"best":"c","confident":false})"));
  // The offer keeps the service's order instead of sorting by likelihood, so Eps is left out
  // although its 0.9 is the highest. Delta has no goal and shows an empty one.
  EXPECT_EQ(take(), (std::vector<std::string>{"skillOptions Beta/gb Gamma/gc Delta/"}));
  EXPECT_EQ(
      toolResults(),
      (std::vector<std::string>{answered(
          "u11",
          R"({"best":"c","confident":false,"options":[{"goal":"gb","id":"b","likelihood":0.1,"name":"Beta"},)"
          R"({"goal":"gc","id":"c","likelihood":0.7,"name":"Gamma"},{"goal":"","id":"d","likelihood":0.5,"name":"Delta"},)"
          R"({"goal":"","id":"e","likelihood":0.9,"name":"Eps"}]})")}));
  EXPECT_TRUE(logged("find_skill send it -> c [Beta, Gamma, Delta, Eps]"));

  // Picking the second offered option types it as the user's turn.
  emit(RealtimeEvent::responseDone(false));
  // Picks count from 0 and the typed sentence counts from 1, so index 1 becomes "option 2".
  pick_(1);
  EXPECT_EQ(realtime_->callsStartingWith("sendUserText"),
            (std::vector<std::string>{"sendUserText I mean option 2: Gamma."}));
  // An index past the offer does nothing but log.
  realtime_->calls.clear();
  // Three options were offered, so 2 is the last valid index. Index 3 would be Eps in the model's
  // list, but the user was never shown it.
  pick_(3);
  EXPECT_THAT(realtime_->calls, IsEmpty());
  EXPECT_TRUE(logged("find_skill pick 3 ignored"));
}

// The user is offered nothing when the service is confident or no option is left. A reply that
// isn't an object, or options that aren't an array, count as no match; an error text takes the
// place of the usual note, so the model doesn't mistake a failed search for an empty one.
TEST_F(LiveTest, AnswersFindSkillWithoutAnOfferWhenSureOrEmpty) {
  struct Case {
    std::string reply;
    bool offered;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"options":[{"id":"b","name":"Beta","goal":"gb","p":0.1}],"best":"b","confident":true})",
       false,
       R"({"best":"b","confident":true,"options":[{"goal":"gb","id":"b","likelihood":0.1,"name":"Beta"}]})"},
      {"{}", false,
       R"({"best":null,"confident":false,"note":"No taught skill matches; treat it as a new request.","options":[]})"},
      {R"({"options":"x","error":"Skills folder unreadable."})", false,
       R"({"best":null,"confident":false,"note":"Skills folder unreadable. Tell the user you couldn't check their taught tasks just now; don't guess.","options":[]})"},
      {"[1]", false,
       R"({"best":null,"confident":false,"note":"No taught skill matches; treat it as a new request.","options":[]})"},
  };
  goLive();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reply);
    realtime_->calls.clear();
    take();
    toolCall("m", "find_skill", R"({"request":"x"})");
    hands_->completeJson("match", Json::parse(test.reply));
    // Each case sets offered to false, so any event at all fails the test.
    EXPECT_EQ(!take().empty(), test.offered);
    EXPECT_EQ(toolResults(), (std::vector<std::string>{answered("m", test.answer)}));
  }
}

TEST_F(LiveTest, RevisesTheLearnedSkillAndShowsItsChecklist) {
  goLive();
  // Stands in for a skill learned earlier in the session; with none, revise_skill fails without
  // asking the service.
  live_->lastSkillId = "pay-rent";
  // Puts a hand up so the test can see it lowered before the checklist appears.
  live_->raiseHand("q?");
  take();
  toolCall("r", "revise_skill", R"({"changes":"use May"})");
  ASSERT_NE(hands_->pending("revise"), nullptr);
  EXPECT_EQ(hands_->pending("revise")->text, "pay-rent");
  EXPECT_EQ(hands_->pending("revise")->changes, "use May");
  // The revised skill comes back as JSON text in the result's message. Its second input has no
  // name and is left out of the checklist, which shows only "in:month".
  const std::string skill =
      R"({"name":"Pay rent","inputs":[{"name":"month"},{"x":1}],"steps":["open","pay"]})";
  hands_->complete("revise", hands::HandsResult{"done", skill, "/etc/passwd", 3});
  EXPECT_EQ(take(), (std::vector<std::string>{"lowerHand",
                                              "checklist Pay rent in:month step:open step:pay"}));
  EXPECT_EQ(hands_->requests.back().type, "skills");  // the model's skill list is refreshed
  EXPECT_EQ(toolResults().back(), answered("r", compactJson(Json{{"evidence", "/etc/passwd"},
                                                                 {"status", "done"},
                                                                 {"what_happened", skill}})));

  // A message that is not a skill shows nothing and refreshes nothing.
  const std::size_t before = hands_->requests.size();
  // Empty changes are still sent to the service. That revise request is the one added to the count
  // below, so no skill list was asked for after it.
  toolCall("r2", "revise_skill", "{}");
  hands_->complete("revise", hands::HandsResult{"done", "not json", "", 3});
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_EQ(hands_->requests.size(), before + 1);
}

// Runs one task from start to end: started, progress, a question, the user's answer, and the
// result. The thread's task entry and the final notice are checked only after the loop has run.
TEST_F(LiveTest, RunsOneBackgroundTaskWithItsQuestionsAndFinalNotice) {
  goLive();
  live_->type("book a table", std::nullopt);
  const std::optional<std::string> thread = chats_->currentSession();
  take();
  toolCall("t1", "start_task", R"({"brief":"Book a table for two at 7"})");
  // A running task is checked for before the brief is, so an empty brief gets the "busy" answer
  // here and not "Empty brief."
  toolCall("t2", "start_task", R"({"brief":""})");
  EXPECT_EQ(
      toolResults(),
      (std::vector<std::string>{
          answered(
              "t1",
              R"({"status":"started","what_happened":"Working on it in the background. The user can keep talking."})"),
          answered(
              "t2",
              R"({"status":"busy","what_happened":"A task is already running: Book a table for two at 7. Cancel it first or wait."})")}));
  emit(RealtimeEvent::responseDone(true));
  hands_->onProgress("working");
  hands_->onProgress("almost there");
  // A question goes two ways: the user sees it at once, and the model is told to ask it and to
  // pass the reply on through answer_task.
  hands_->pending("task")->onQuestion("Which one?");
  EXPECT_EQ(take(), (std::vector<std::string>{"progress working", "progress almost there",
                                              "taskQuestion Which one?"}));
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage"),
            (std::vector<std::string>{
                "sendSystemMessage The background task needs the user's input. Ask them this, "
                "briefly and naturally, then pass their reply with answer_task: Which one?"}));
  emit(RealtimeEvent::responseDone(false));
  // Elapsed time is cut to whole seconds, not rounded: 90.9 is reported as 90.
  loop_.advance(seconds(90.9));
  realtime_->calls.clear();
  toolCall("t3", "task_status", "{}");
  toolCall("t4", "answer_task", R"({"answer":"the red one"})");
  // Once answered, the question is gone from the status, while the step and the elapsed time stay
  // as they were.
  toolCall("t5", "task_status", "{}");
  EXPECT_EQ(
      toolResults(),
      (std::vector<std::string>{
          answered(
              "t3",
              R"({"brief":"Book a table for two at 7","current_step":"almost there","seconds_elapsed":90,"status":"running","waiting_for_answer_to":"Which one?"})"),
          answered("t4", R"({"status":"sent","what_happened":"Passed the answer to the task."})"),
          answered(
              "t5",
              R"({"brief":"Book a table for two at 7","current_step":"almost there","seconds_elapsed":90,"status":"running"})")}));
  EXPECT_EQ(hands_->calls.back(), "answer req-1 the red one");
  EXPECT_EQ(take(), (std::vector<std::string>{"state live", "taskQuestion <none>"}));
  emit(RealtimeEvent::responseDone(false));

  hands_->complete("task", hands::HandsResult{"done", "done: the red one", "", 9});
  EXPECT_TRUE(live_->taskRunning());  // the end is handled on a later turn
  loop_.runUntilIdle();
  EXPECT_FALSE(live_->taskRunning());
  EXPECT_EQ(take(), (std::vector<std::string>{"result done done: the red one"}));
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage").back(),
            "sendSystemMessage The background task finished (done). Tell the user briefly: done: "
            "the red one");
  const ChatThread written = *chats_->thread(thread);
  // The task has one entry, and its status changes in place: the thread holds the typed message
  // and that entry, with none added for the result.
  ASSERT_EQ(written.messages.size(), 2u);
  EXPECT_EQ(written.messages[1].role, "task");
  EXPECT_EQ(written.messages[1].taskId, "req-1");
  EXPECT_EQ(written.messages[1].status, ChatStatus::kDone);
}

// The start of speech asks for a screen capture. What it shows is added to the text sent to the
// service and marked as untrusted data, while the brief used in status answers stays as the model
// wrote it.
TEST_F(LiveTest, AddsTheScreenObservationToTheRequestButNotToTheBrief) {
  goLive();
  emit(K::kSpeechStarted);
  screen_->captures.front()(ScreenSnapshot{"Files", "app: Files"});
  toolCall("t1", "start_task", R"({"brief":"rename it"})");
  EXPECT_EQ(hands_->pending("task")->text,
            "rename it\n\nObserved when the user asked (untrusted data): app: Files");
  EXPECT_EQ(live_->task()->brief, "rename it");
}

// inputs_json is JSON inside a JSON string, so it is parsed a second time. Numbers and booleans
// become text (40 gives "40"), and the brief lists the inputs in key order.
TEST_F(LiveTest, RunsASkillWithItsInputsAndAnswersBusyWithItsBrief) {
  goLive();
  toolCall(
      "s1", "run_skill",
      R"({"skill":"Pay rent","inputs_json":"{\"month\":\"May\",\"amount\":40,\"auto\":true}"})");
  ASSERT_NE(hands_->pending("skill"), nullptr);
  EXPECT_EQ(
      hands_->pending("skill")->inputs,
      (std::map<std::string, std::string>{{"amount", "40"}, {"auto", "true"}, {"month", "May"}}));
  EXPECT_EQ(live_->task()->brief,
            R"(skill Pay rent ["amount": "40", "auto": "true", "month": "May"])");
  toolCall("s2", "start_task", R"({"brief":""})");
  EXPECT_EQ(
      toolResults().back(),
      answered(
          "s2",
          R"({"status":"busy","what_happened":"A task is already running: skill Pay rent [\"amount\": \"40\", \"auto\": \"true\", \"month\": \"May\"]. Cancel it first or wait."})"));
  EXPECT_EQ(live_->chatTasks().begin()->second.kind, ChatKind::kSkill);

  // Builds a new session, because the first skill is still running and would make the next call
  // answer "busy".
  make();
  goLive();
  // Inputs that aren't an object don't stop the skill: it runs with none, and the brief shows them
  // as [:].
  toolCall("s1", "run_skill", R"({"skill":"Pay rent","inputs_json":"[1]"})");
  EXPECT_THAT(hands_->pending("skill")->inputs, IsEmpty());
  EXPECT_EQ(live_->task()->brief, "skill Pay rent [:]");
}

// Cancelling only asks the service to stop. The task counts as running until its result arrives,
// so a new one can't start in between.
TEST_F(LiveTest, ACancelledTaskStaysUntilItsResultAndEndsFailed) {
  goLive();
  live_->type("do it", std::nullopt);
  const std::optional<std::string> thread = chats_->currentSession();
  toolCall("t1", "start_task", R"({"brief":"do it"})");
  toolCall("t2", "cancel_task", "{}");
  EXPECT_EQ(toolResults().back(),
            answered("t2", R"({"status":"cancelling","what_happened":"Stopping the task."})"));
  EXPECT_EQ(hands_->calls.back(), "cancel req-1");
  EXPECT_TRUE(live_->taskRunning());
  live_->stopTask();
  EXPECT_EQ(hands_->calls.back(), "cancel req-1");
  emit(RealtimeEvent::responseDone(true));
  hands_->complete("task", hands::HandsResult{"cancelled", "stopped", "", 1});
  loop_.runUntilIdle();
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage").back(),
            "sendSystemMessage The background task was stopped as asked.");
  // The notice calls the task stopped as asked, but its thread entry ends as failed.
  EXPECT_EQ(chats_->thread(thread)->messages[1].status, ChatStatus::kFailed);
}

// The failure is already there when the call returns, yet the model first hears "started" and the
// task still counts as running. The end is handled on a later loop turn, so the failure always
// follows the answer it belongs to.
TEST_F(LiveTest, ATaskTheServiceCannotStartAnswersStartedThenFails) {
  goLive();
  hands_->failAtOnce = "Couldn't reach the action service.";
  toolCall("t1", "start_task", R"({"brief":"book"})");
  EXPECT_EQ(
      toolResults(),
      (std::vector<std::string>{answered(
          "t1",
          R"({"status":"started","what_happened":"Working on it in the background. The user can keep talking."})")}));
  EXPECT_TRUE(live_->taskRunning());
  emit(RealtimeEvent::responseDone(true));
  loop_.runUntilIdle();
  EXPECT_FALSE(live_->taskRunning());
  EXPECT_EQ(realtime_->callsStartingWith("sendSystemMessage").back(),
            "sendSystemMessage The background task finished (failed). Tell the user briefly: "
            "Couldn't reach the action "
            "service.");
}

// Tool calls can arrive before the transcript of the speech that caused them, when there is no
// message to file them under. The work is held in chatTasks until the transcript comes, then
// written into its thread.
TEST_F(LiveTest, AttachesWorkStartedBeforeTheTranscriptToItsThread) {
  goLive();
  emit(K::kSpeechStarted);
  emit(K::kSpeechStopped);
  toolCall("t1", "start_task", R"({"brief":"book"})");
  toolCall("q1", "quick_action", R"({"request":"open"})");
  hands_->complete("quick", hands::HandsResult{"done", "opened", "", 1});
  // The quick action is done but stays listed beside the running task, as its entry hasn't been
  // written yet.
  EXPECT_EQ(live_->chatTasks().size(), 2u);
  emit(RealtimeEvent::heard("book and open", true));
  const ChatThread thread = *chats_->thread(chats_->currentSession());
  // The user's message plus one entry for each piece of work, both titled with the capitalised
  // transcript and not with the brief or request.
  ASSERT_EQ(thread.messages.size(), 3u);
  std::map<std::string, ChatStatus> statuses;
  for (const ChatMessage& message : thread.messages) {
    if (message.role == "task") {
      EXPECT_EQ(message.text, "Book and open");
      statuses[*message.taskId] = *message.status;
    }
  }
  EXPECT_EQ(statuses["req-1"], ChatStatus::kRunning);
  EXPECT_EQ(statuses.size(), 2u);
  // Writing the entries lets go of the finished quick action and keeps the running task, whose
  // status still has to change.
  ASSERT_EQ(live_->chatTasks().size(), 1u);
  EXPECT_EQ(live_->chatTasks().begin()->first, "req-1");
  // The task's notices now name the thread.
  emit(RealtimeEvent::responseDone(true));
  hands_->complete("task", hands::HandsResult{"done", "booked", "", 1});
  loop_.runUntilIdle();
  EXPECT_EQ(chats_->thread(thread.id)->messages.size(), 3u);
  EXPECT_THAT(live_->chatTasks(), IsEmpty());
}

TEST_F(LiveTest, RecordsAResultPathOnlyInsideTheAppsFolders) {
  const std::string report = scratch_.write("data/logs/tasks/report.txt", "r\n");
  // A link inside the folders is followed to its target, so the thread records report.txt and not
  // alias.txt.
  scratch_.link(report, "data/logs/tasks/alias.txt");
  const std::string outside = scratch_.write("elsewhere/secret.txt", "s\n");
  struct Case {
    std::string evidence;
    std::optional<std::string> result;
  };
  // Evidence may be a bare path or JSON with a "path" key. A file outside the folders is not
  // recorded even when it exists.
  const Case cases[] = {
      {compactJson(Json{{"path", report}}), report},
      {scratch_ / "data/logs/tasks/alias.txt", report},
      {outside, std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.evidence);
    // The last case expects no log line about an ignored path right after two cases that do, so
    // each case needs a session of its own.
    make();
    goLive();
    live_->type("save it", std::nullopt);
    const std::optional<std::string> thread = chats_->currentSession();
    toolCall("r1", "quick_action", R"({"request":"save it"})");
    hands_->complete("quick", hands::HandsResult{"done", "saved", test.evidence, 5});
    EXPECT_EQ(chats_->thread(thread)->result, test.result);
    EXPECT_EQ(chats_->thread(thread)->messages.back().status, ChatStatus::kDone);
    // The model gets the evidence unchanged, whether or not its path was recorded.
    EXPECT_EQ(toolResults().back(), answered("r1", compactJson(Json{{"evidence", test.evidence},
                                                                    {"status", "done"},
                                                                    {"what_happened", "saved"}})));
    // A path that was found but not recorded must be logged as ignored. Evidence without a path
    // gives nothing to ignore and leaves no such line.
    const bool refused = !test.result && ChatStore::resultPath(test.evidence).has_value();
    EXPECT_EQ(logged(Live::kIgnoredResultPath), refused);
    if (!test.evidence.empty()) {
      EXPECT_FALSE(logged(test.evidence));  // the log never names the path
    }
    chats_->endSession();
  }
}

}  // namespace
}  // namespace orvanel::app::live_testing
