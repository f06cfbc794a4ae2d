// The ask bar's question on the virtual-time loop: the waiting state, replies inside and
// after the request, superseded and late replies, the 20 s limit, the no-client form and
// the form bound to a Hands client.
#include "app/history-window/history_question.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/hands/hands.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"
#include "app/hands/tests/service_lines.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::history_window {
namespace {

using namespace std::chrono_literals;

// Fills just the two fields these tests vary; the rest of the result keeps its defaults.
hands::HandsResult result(std::string status, std::string message) {
  hands::HandsResult reply;
  reply.status = std::move(status);
  reply.message = std::move(message);
  return reply;
}

// A scripted request and cancel pair: it hands out ids "q1", "q2", … and keeps each
// reply function for the test to call, or replies inside the call when told to.
struct ScriptedService {
  // While `replyInside` is empty, the three lists line up by index: `questions[0]` was given the
  // id "q1" and its reply function waits in `replies[0]`. Replies are never removed, so a test can
  // still call one long after its question ended.
  std::vector<std::string> questions;
  std::vector<HistoryQuestion::Reply> replies;
  std::vector<std::string> cancels;
  // When set, each request is answered with this before its id has been returned, and nothing is
  // added to `replies`.
  std::optional<hands::HandsResult> replyInside;

  HistoryQuestion::Request request() {
    // Both closures hold a plain pointer to this object, so it must stay in place and outlive the
    // question made from them. `replyInside` is read at each call, so it may be set after the
    // closure is made.
    return [this](const std::string& question, HistoryQuestion::Reply reply) {
      questions.push_back(question);
      if (replyInside) {
        reply(*replyInside);
      } else {
        replies.push_back(std::move(reply));
      }
      // The question is already in the list here, so the first id is "q1", not "q0".
      return "q" + std::to_string(questions.size());
    };
  }
  HistoryQuestion::Cancel cancel() {
    return [this](const std::string& id) { cancels.push_back(id); };
  }
};

class HistoryQuestionTest : public ::testing::Test {
 protected:
  std::shared_ptr<HistoryQuestion> make() {
    return HistoryQuestion::create(loop_, service_.request(), service_.cancel());
  }
  // How often each published field was assigned.
  static std::vector<std::uint64_t> assignments(const HistoryQuestion& question) {
    // Counts reveal an assignment even when the value written equals the old one, which comparing
    // the values would miss.
    return {question.answer.assignments(), question.sources.assignments(),
            question.loading.assignments()};
  }

  FakeMainLoop loop_;
  ScriptedService service_;
};

TEST_F(HistoryQuestionTest, AskingWaitsWithTheWaitingTextAndTheRequestId) {
  std::shared_ptr<HistoryQuestion> question = make();
  EXPECT_EQ(*question->answer, "");
  EXPECT_FALSE(*question->loading);
  question->ask("What was that invoice?");
  EXPECT_EQ(service_.questions, std::vector<std::string>{"What was that invoice?"});
  EXPECT_TRUE(*question->loading);
  EXPECT_EQ(*question->answer, "Checking your history\u2026");
  EXPECT_TRUE(question->sources->empty());
  EXPECT_EQ(question->id(), "q1");
  // The single timer is the 20 s limit.
  EXPECT_EQ(loop_.timerCount(), 1u);
  EXPECT_TRUE(service_.cancels.empty());
}

TEST_F(HistoryQuestionTest, ARepliedQuestionShowsTheAnswerOrTheRawMessage) {
  struct Case {
    const char* name;
    hands::HandsResult reply;
    std::string answer;
    std::vector<double> sources;
  };
  // An answer without a "sources" list is not taken as decoded: the whole JSON text is shown, not
  // just "x".
  const std::string noSources = R"({"answer":"x"})";
  const std::string booleanSource = R"({"answer":"x","sources":[true]})";
  const std::string answered = R"({"answer":"x","sources":[1,2]})";
  const std::vector<Case> cases = {
      {"an answer with its sources", result("done", answered), "x", {1.0, 2.0}},
      {"an answer without sources", result("done", noSources), noSources, {}},
      {"a Boolean is no source", result("done", booleanSource), booleanSource, {}},
      {"a message that is no JSON", result("done", "not json"), "not json", {}},
      {"a failure",
       result("failed", "Couldn't reach the action service."),
       "Couldn't reach the action service.",
       {}},
      {"the client's own time-out",
       result("failed", "That took too long, so I stopped waiting."),
       "That took too long, so I stopped waiting.",
       {}},
      {"only \"done\" is decoded", result("cancelled", answered), answered, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own service, so its reply is at index 0. The loop is shared, which means
    // a timer left over from one case would also fail the count in the next.
    ScriptedService service;
    std::shared_ptr<HistoryQuestion> question =
        HistoryQuestion::create(loop_, service.request(), service.cancel());
    question->ask("q");
    ASSERT_EQ(service.replies.size(), 1u);
    service.replies[0](c.reply);
    EXPECT_EQ(*question->answer, c.answer);
    EXPECT_EQ(*question->sources, c.sources);
    EXPECT_FALSE(*question->loading);
    EXPECT_EQ(question->id(), std::nullopt);
    EXPECT_EQ(loop_.timerCount(), 0u);  // the limit stopped with the reply
    // 30 s is well past the 20 s limit: a limit still running would replace the answer and send a
    // cancel.
    loop_.advance(30s);
    EXPECT_EQ(*question->answer, c.answer);
    EXPECT_TRUE(service.cancels.empty());
  }
}

TEST_F(HistoryQuestionTest, AReplyInsideTheRequestKeepsNoIdAndStartsNoTimer) {
  service_.replyInside = result("failed", "The action service is not installed.");
  std::shared_ptr<HistoryQuestion> question = make();
  question->ask("q");
  EXPECT_FALSE(*question->loading);
  EXPECT_EQ(*question->answer, "The action service is not installed.");
  EXPECT_TRUE(question->sources->empty());
  // The request returns "q1" only after the reply has already ended the question. Storing that id,
  // or starting the limit then, would leave a finished question looking as if it still waited.
  EXPECT_EQ(question->id(), std::nullopt);
  EXPECT_EQ(loop_.timerCount(), 0u);
  loop_.advance(30s);
  EXPECT_EQ(*question->answer, "The action service is not installed.");
  EXPECT_TRUE(service_.cancels.empty());
}

TEST_F(HistoryQuestionTest, ASecondQuestionCancelsTheFirstAndDropsItsReply) {
  std::shared_ptr<HistoryQuestion> question = make();
  question->ask("first");
  question->ask("second");
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});
  EXPECT_EQ(question->id(), "q2");
  // The second question's limit takes the place of the first one's; they do not run side by side.
  EXPECT_EQ(loop_.timerCount(), 1u);
  ASSERT_EQ(service_.replies.size(), 2u);
  // The reply to "q1" is well formed and would be shown if it counted. Only its having been
  // superseded keeps the waiting text in place.
  service_.replies[0](result("done", R"({"answer":"first answer","sources":[1]})"));
  EXPECT_TRUE(*question->loading);
  EXPECT_EQ(*question->answer, "Checking your history\u2026");
  service_.replies[1](result("done", R"({"answer":"second answer","sources":[2]})"));
  EXPECT_EQ(*question->answer, "second answer");
  EXPECT_EQ(*question->sources, std::vector<double>{2});
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});
}

TEST_F(HistoryQuestionTest, StopAbandonsAWaitingQuestionButKeepsAShownAnswer) {
  std::shared_ptr<HistoryQuestion> question = make();
  question->ask("q");
  question->stop();
  // The waiting text is taken away again, not left behind as if it were an answer.
  EXPECT_EQ(*question->answer, "");
  EXPECT_FALSE(*question->loading);
  EXPECT_EQ(question->id(), std::nullopt);
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});
  EXPECT_EQ(loop_.timerCount(), 0u);

  question->ask("again");
  // Index 1, because the stopped question's unused reply function is still at index 0.
  service_.replies[1](result("done", R"({"answer":"x","sources":[5]})"));
  question->stop();
  EXPECT_EQ(*question->answer, "x");
  EXPECT_EQ(*question->sources, std::vector<double>{5});
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});  // nothing more was cancelled
}

TEST_F(HistoryQuestionTest, ALateReplyChangesNothing) {
  struct Case {
    const char* name;
    // Takes both the question and the loop because one case ends the wait by a call and the other
    // by letting time pass.
    std::function<void(HistoryQuestion&, FakeMainLoop&)> abandon;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"after stop()", [](HistoryQuestion& q, FakeMainLoop&) { q.stop(); }, ""},
      {"after the limit", [](HistoryQuestion&, FakeMainLoop& loop) { loop.advance(20s); },
       "That took too long. Try asking again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    std::shared_ptr<HistoryQuestion> question =
        HistoryQuestion::create(loop_, service.request(), service.cancel());
    question->ask("q");
    c.abandon(*question, loop_);
    // Taken after the question was abandoned, so the assignments made by stopping or timing out
    // are not blamed on the late reply.
    const std::vector<std::uint64_t> before = assignments(*question);
    service.replies[0](result("done", R"({"answer":"late","sources":[1]})"));
    EXPECT_EQ(assignments(*question), before);
    EXPECT_EQ(*question->answer, c.answer);
    EXPECT_TRUE(question->sources->empty());
    EXPECT_FALSE(*question->loading);
  }
}

TEST_F(HistoryQuestionTest, TwentySecondsWithoutAReplyCancelOnceAndSaySo) {
  std::shared_ptr<HistoryQuestion> question = make();
  question->ask("q");
  // One millisecond short of the limit, so the next step pins it to exactly 20 s.
  loop_.advance(19999ms);
  EXPECT_TRUE(*question->loading);
  EXPECT_TRUE(service_.cancels.empty());
  loop_.advance(1ms);
  EXPECT_EQ(*question->answer, "That took too long. Try asking again.");
  EXPECT_TRUE(question->sources->empty());
  EXPECT_FALSE(*question->loading);
  EXPECT_EQ(question->id(), std::nullopt);
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});
  // Time for three more limits: the timer must fire once and not repeat.
  loop_.advance(60s);
  EXPECT_EQ(service_.cancels, std::vector<std::string>{"q1"});
  EXPECT_EQ(loop_.timerCount(), 0u);
}

TEST_F(HistoryQuestionTest, WithoutAClientAQuestionTimesOut) {
  std::shared_ptr<HistoryQuestion> question = HistoryQuestion::over(loop_, nullptr);
  question->ask("q");
  // An empty id is still an id, unlike the `nullopt` of a finished question: this one is waiting,
  // and with nobody to reply only the limit can end it.
  EXPECT_EQ(question->id(), "");
  EXPECT_TRUE(*question->loading);
  loop_.advance(20s);
  EXPECT_EQ(*question->answer, "That took too long. Try asking again.");
  EXPECT_FALSE(*question->loading);
  EXPECT_EQ(loop_.timerCount(), 0u);
}

TEST_F(HistoryQuestionTest, AReleasedQuestionStopsItsTimerAndIgnoresItsReply) {
  std::shared_ptr<HistoryQuestion> question = make();
  question->ask("q");
  // This drops the test's only reference. The timer count falling to zero shows that neither the
  // timer nor the stored reply function keeps the question alive.
  question.reset();
  EXPECT_EQ(loop_.timerCount(), 0u);
  EXPECT_TRUE(service_.cancels.empty());  // the request is left to finish
  // There is nothing left to inspect, so the check is that the call returns without touching the
  // released question.
  service_.replies[0](result("done", R"({"answer":"x","sources":[]})"));
}

// The question bound to a real client whose service the test plays through the fake
// launcher's pipes.
class HistoryQuestionOverHandsTest : public ::testing::Test {
 protected:
  // Builds a client whose service is an executable stub in the scratch folder. Ignoring SIGPIPE
  // makes a write to a closed pipe return an error instead of ending the test program.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    repo_ = folder_.path("repo");
    const std::string service = repo_ + "/.venv/bin/corvantis";
    std::filesystem::create_directories(std::filesystem::path(service).parent_path());
    // The temporary stream closes at the end of this statement, so the file exists before its mode
    // is changed.
    std::ofstream(service) << "#!/bin/sh\n";
    ::chmod(service.c_str(), 0755);
    ConfigInputs inputs;
    inputs.bundle = folder_.path("build/bin");
    inputs.environment = {{"CORVANTIS_REPO", repo_}};
    inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, folder_.path("home"));
    // This reader and the next return nothing, so no property list or dotenv file on the machine
    // can alter the configuration.
    inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
    inputs.readDotEnv = [](const std::string&) { return std::nullopt; };
    config_ = std::make_unique<Config>(Config::build(inputs));
    hands::HandsSetup setup;
    // The client is given bare pointers to the configuration, loop and launcher. These members are
    // declared before `hands_` and are therefore destroyed after it.
    setup.config = config_.get();
    setup.loop = &loop_;
    setup.launcher = &launcher_;
    setup.trace = [](std::string_view) {};
    setup.serviceLogPath = folder_.path("service.log");
    hands_ = hands::Hands::create(setup);
  }

  // The lines the client wrote to the service since the last call.
  std::vector<Json> received() { return requests_.take(launcher_.launches.back().input.get()); }
  void says(const std::string& line) {
    const std::string bytes = line + "\n";
    // A short write would leave the client with half a line, so the full length is required. A
    // failed assertion here leaves only this helper, not the calling test.
    ASSERT_EQ(::write(launcher_.launches.back().output.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    // Lets the client read the line and pass on its result before the test looks at the question.
    loop_.runUntilIdle();
  }

  test_support::TempDirectory folder_;
  std::string repo_;
  FakeMainLoop loop_;
  FakeProcessLauncher launcher_{loop_};
  std::unique_ptr<Config> config_;
  std::shared_ptr<hands::Hands> hands_;
  test_support::ServiceLines requests_;
};

TEST_F(HistoryQuestionOverHandsTest, AsksAndCancelsThroughTheClient) {
  std::shared_ptr<HistoryQuestion> question = HistoryQuestion::over(loop_, hands_);
  question->ask("What was that invoice?");
  std::vector<Json> lines = received();
  ASSERT_EQ(lines.size(), 1u);
  // The client chooses the id, so the test reads it from the line that was sent instead of
  // assuming a value.
  const std::string first = lines[0]["id"].get<std::string>();
  EXPECT_EQ(lines[0],
            (Json{{"id", first}, {"type", "ask_history"}, {"question", "What was that invoice?"}}));
  EXPECT_EQ(question->id(), first);

  question->ask("And the date?");
  lines = received();
  // One call to `ask` wrote both lines, the cancel for the old question ahead of the new request.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Json{{"id", first}, {"type", "cancel"}}));
  const std::string second = lines[1]["id"].get<std::string>();
  // The message is JSON text inside a JSON string, hence the escaped quotes: the outer object is
  // the service's line, the inner one holds the answer and sources.
  says(R"({"type":"result","id":")" + first +
       R"(","status":"done","message":"{\"answer\":\"old\",\"sources\":[]}"})");
  EXPECT_EQ(*question->answer, "Checking your history\u2026");
  says(
      R"({"type":"result","id":")" + second +
      R"(","status":"done","message":"{\"answer\":\"You paid invoice 4471.\",\"sources\":[1772447400]}"})");
  EXPECT_EQ(*question->answer, "You paid invoice 4471.");
  EXPECT_EQ(*question->sources, std::vector<double>{1772447400});
  // Neither the cancelled request nor the answered one is still held by the client.
  EXPECT_EQ(hands_->pendingRequests(), 0u);
}

TEST_F(HistoryQuestionOverHandsTest, WithoutAServiceTheSetupMessageShowsAtOnce) {
  // Removed after `SetUp` has created the client, so the absence has to be noticed when the
  // question is asked.
  std::filesystem::remove(repo_ + "/.venv/bin/corvantis");
  std::shared_ptr<HistoryQuestion> question = HistoryQuestion::over(loop_, hands_);
  question->ask("q");
  EXPECT_FALSE(*question->loading);
  EXPECT_EQ(*question->answer, config_->handsSetupMessage());
  // No id, as when a scripted service replies inside the request.
  EXPECT_EQ(question->id(), std::nullopt);
  EXPECT_TRUE(launcher_.launches.empty());
}

}  // namespace
}  // namespace orvanel::app::history_window
