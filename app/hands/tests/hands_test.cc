/*
 * Drives Hands from both sides: the tests make calls as the app does, and play the action service
 * by reading its input pipe and writing lines to its output pipe. A fake launcher records each
 * launch and lets a test end the child, while a fake loop moves time only when told, so time-outs,
 * back-off and the watchdog can be checked to the millisecond. Reading the request lines consumes
 * them, and written replies take effect once the loop has run. A second fixture repeats the setup
 * with a release bundle, where the helper is launched before the service.
 */
#include "app/hands/hands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"
#include "app/hands/tests/service_lines.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::hands {
namespace {

using namespace std::chrono_literals;
using test_support::TempDirectory;

// Hands on the virtual-time loop, with the test playing the action service through the
// fake launcher's pipes.
class HandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    repo_ = folder_ / "repo";
    // The supervisor checks for execute permission before launching, so the file must exist with
    // that mode even though the launcher is a fake.
    makeExecutable(repo_ + "/.venv/bin/corvantis");
    useConfig({{"CORVANTIS_REPO", repo_}, {"KEEP", "me"}}, folder_ / "build/bin");
  }

  static void makeExecutable(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
  }

  void useConfig(Environment environment, const std::string& bundle) {
    ConfigInputs inputs;
    inputs.bundle = bundle;
    inputs.environment = std::move(environment);
    // The home folder lies inside the temporary folder, which keeps the tests away from the real
    // user's data.
    inputs.folders = resolveProgramFolders(Program::kApp, inputs.environment, folder_ / "home");
    // Shows up in the helper's socket name, "s-77.sock", which the release tests expect.
    inputs.pid = 77;
    // Neither a property list nor a .env file supplies anything, so the configuration follows from
    // the environment and paths passed in.
    inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
    inputs.readDotEnv = [](const std::string&) { return std::nullopt; };
    config_ = std::make_unique<Config>(Config::build(inputs));
    HandsSetup setup;
    setup.config = config_.get();
    setup.loop = &loop_;
    setup.launcher = &launcher_;
    setup.trace = [this](std::string_view line) { log_.emplace_back(line); };
    setup.serviceLogPath = folder_ / "service.log";
    setup.appExecutable = "/opt/app/OrvanelCorvantis";
    hands_ = Hands::create(setup);
    hands_->onProgress = [this](const std::string& text) { progress_.push_back(text); };
    hands_->onCursor = [this](std::optional<Hands::Point> point) { cursor_.push_back(point); };
  }

  // The newest launch is the service even in a release setup, since the helper goes first. After a
  // restart this is the new service, and a reference kept from before may no longer be valid. At
  // least one launch is required.
  FakeProcessLauncher::Launch& service() { return launcher_.launches.back(); }

  // Writes raw bytes as the service's output, then lets the loop read them.
  void says(const std::string& bytes) {
    // Written in one call before the loop gets to read, so the bytes have to fit in the pipe; much
    // larger output needs a writer on another thread.
    ASSERT_EQ(::write(service().output.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    loop_.runUntilIdle();
  }

  // The request lines the client has written since the last call, parsed.
  std::vector<Json> received() { return requests_.take(service().input.get()); }

  // Sends a "quick" request and returns its id and where its results go.
  std::string quick(std::vector<Hands::Result>& results, std::optional<double> timeout = std::nullopt) {
    // The vector is captured by reference and must outlive the request, whose result may come much
    // later.
    hands_->run("x", timeout, [&results](const Hands::Result& result) { results.push_back(result); });
    // Takes all request lines still unread, not just this one, so a test that wants to see earlier
    // requests must call received() first. The id is empty when nothing was written.
    const std::vector<Json> lines = received();
    return lines.empty() ? std::string() : lines.back()["id"].get<std::string>();
  }

  // The fields are pasted in as raw JSON and replace the default status, so passing only a message
  // yields a line without "status".
  std::string resultLine(const std::string& id, const std::string& fields = R"("status":"done")") {
    return R"({"type":"result","id":")" + id + "\"," + fields + "}\n";
  }

  TempDirectory folder_;
  std::string repo_;
  // Declared before the launcher, which is built on it. Likewise the configuration stands before
  // Hands, so it is destroyed later, as the supervisor's reference to it requires.
  FakeMainLoop loop_;
  FakeProcessLauncher launcher_{loop_};
  std::unique_ptr<Config> config_;
  std::shared_ptr<Hands> hands_;
  std::vector<std::string> log_;
  std::vector<std::string> progress_;
  std::vector<std::optional<Hands::Point>> cursor_;
  test_support::ServiceLines requests_;
};

TEST_F(HandsTest, StartsTheServiceOnceWithItsContract) {
  hands_->start();
  // The second call finds a process already held and returns without launching.
  hands_->start();
  ASSERT_EQ(launcher_.launches.size(), 1u);
  const ProcessSpec& spec = service().spec;
  EXPECT_EQ(spec.program, repo_ + "/.venv/bin/corvantis");
  EXPECT_EQ(spec.arguments, std::vector<std::string>{"hands"});
  EXPECT_EQ(spec.workingDirectory, repo_);
  EXPECT_EQ(spec.environment.at("KEEP"), "me");
  EXPECT_EQ(spec.environment.at("CORVANTIS_APP_EXECUTABLE"), "/opt/app/OrvanelCorvantis");
  EXPECT_EQ(log_, std::vector<std::string>{"hands started (pid 1000)"});
  EXPECT_EQ(hands_->servicePid(), 1000);
  // The log file exists as soon as the service is launched, and only its owner may read or write
  // it.
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "service.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(HandsTest, RequestsCarryAFreshIdAndTheirFields) {
  hands_->start();
  // The caller's own "id" must be replaced: replies are matched by id, so a reused one could reach
  // the wrong request.
  hands_->send(Json{{"type", "quick"}, {"request", "a"}, {"id", "mine"}}, 5, [](const Hands::Result&) {});
  hands_->summarize({1.5, 2}, [](auto) {});
  hands_->addressing("u", std::nullopt, [](double) {});
  hands_->startSkill("s", {{"k", "v"}}, [](const std::string&) {}, [](const Hands::Result&) {});
  hands_->learn("/rec/one", [](const Hands::Result&) {});
  const std::vector<Json> lines = received();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0]["id"], "mine");
  EXPECT_EQ(lines[0]["id"].get<std::string>().size(), 36u);
  // Comparing the whole object also proves that no extra field is sent.
  EXPECT_EQ(lines[1], (Json{{"id", lines[1]["id"]}, {"type", "summarize_block"}, {"start", 1.5}, {"end", 2}}));
  // An absent question still travels, as an empty string.
  EXPECT_EQ(lines[2]["question"], "");
  EXPECT_EQ(lines[3]["inputs"], (Json{{"k", "v"}}));
  EXPECT_EQ(lines[4]["session"], "/rec/one");
}

TEST_F(HandsTest, FramingSkipsGarbageAndFollowsSplitLines) {
  std::vector<Hands::Result> results;
  const std::string id = quick(results);
  // An empty line, an array, plain text, an object without a type and an unknown type: none of
  // them may end the request or disturb the lines that follow.
  says("\n[]\nplain words\n{\"id\":\"x\"}\n{\"type\":\"mystery\",\"id\":\"" + id + "\"}\n");
  // Ends in the middle of the message with no newline, so nothing may be reported yet. The next
  // write completes the line, and the two parts must join as "halfway".
  says(R"({"type":"progress","id":")" + id + R"(","message":"half)");
  EXPECT_TRUE(progress_.empty());
  says("way\"}\n" + resultLine(id, R"("message":"ok","ms":12)") + resultLine(id, R"("message":"again")"));
  EXPECT_EQ(progress_, std::vector<std::string>{"halfway"});
  ASSERT_EQ(results.size(), 1u);
  // The line carried no "status" or "evidence", so these take their defaults, "failed" and empty.
  // The second result for the same id is ignored.
  EXPECT_EQ(results[0], (Hands::Result{"failed", "ok", "", 12}));
  // A progress line after the result is dropped.
  says(R"({"type":"progress","id":")" + id + R"(","message":"late"})" "\n");
  EXPECT_EQ(progress_.size(), 1u);
}

TEST_F(HandsTest, CursorLinesMoveOrHide) {
  hands_->start();
  says(R"({"type":"cursor","x":100,"y":200.5})" "\n" R"({"type":"cursor","x":100})" "\n"
       R"({"type":"cursor","x":true,"y":1})" "\n");
  // Each cursor line is reported, even a malformed one. A missing "y" or a Boolean "x" gives no
  // point, which hides the cursor instead of leaving it at the last position.
  ASSERT_EQ(cursor_.size(), 3u);
  ASSERT_TRUE(cursor_[0]);
  EXPECT_EQ(cursor_[0]->x, 100);
  EXPECT_EQ(cursor_[0]->y, 200.5);
  EXPECT_FALSE(cursor_[1]);
  EXPECT_FALSE(cursor_[2]);
}

TEST_F(HandsTest, TimeOutsFailOnceAndCancelOnlyTasksAndHistoryQuestions) {
  struct Case {
    const char* type;
    bool cancels;
  };
  // The cases share one fixture and one running service, so each must leave no unread request
  // lines behind for the next.
  for (const Case c : {Case{"quick", false}, Case{"task", true}, Case{"ask_history", true}, Case{"match", false}}) {
    SCOPED_TRACE(c.type);
    std::vector<Hands::Result> results;
    const std::string id =
        hands_->send(Json{{"type", c.type}}, 2, [&](const Hands::Result& result) { results.push_back(result); });
    // Takes the request itself off the pipe, so that whatever is read after the time-out can only
    // be a cancel line.
    received();
    // The limit is 2 s: at 1999 ms nothing has happened, and one more millisecond brings the
    // failure.
    loop_.advance(1999ms);
    EXPECT_TRUE(results.empty());
    loop_.advance(1ms);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Hands::Result::failed(Hands::kTimedOut));
    const std::vector<Json> after = received();
    if (c.cancels) {
      EXPECT_EQ(after, std::vector<Json>{(Json{{"id", id}, {"type", "cancel"}})});
    } else {
      EXPECT_TRUE(after.empty());
    }
    // A result that arrives after the time-out finds no waiting request and must not call the
    // handler again.
    says(resultLine(id));
    EXPECT_EQ(results.size(), 1u);
  }
}

TEST_F(HandsTest, TasksHearQuestionsUntilTheirResult) {
  hands_->start();
  std::vector<std::string> questions;
  std::vector<Hands::Result> results;
  const std::string task = hands_->startTask(
      "b", [&](const std::string& text) { questions.push_back(text); },
      [&](const Hands::Result& result) { results.push_back(result); });
  std::vector<Hands::Result> quickResults;
  // Also drains the line that started the task, which leaves just the answer and the cancel for
  // the check below.
  const std::string other = quick(quickResults);
  const auto question = [](const std::string& id, const char* text) {
    return R"({"type":"question","id":")" + id + R"(","text":")" + text + "\"}\n";
  };
  // The middle question bears the id of a quick request, which has no question handler, so it is
  // dropped without disturbing its neighbours.
  says(question(task, "one") + question(other, "not a task") + question(task, "two"));
  EXPECT_EQ(questions, (std::vector<std::string>{"one", "two"}));
  hands_->answer(task, "red");
  hands_->cancel(task);
  const std::vector<Json> lines = received();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Json{{"id", task}, {"type", "answer"}, {"text", "red"}}));
  EXPECT_EQ(lines[1], (Json{{"id", task}, {"type", "cancel"}}));
  // Cancelling only sends a line. The task stays open until the service itself reports a result,
  // whose status "cancelled" is passed on unchanged.
  EXPECT_TRUE(results.empty());
  // Both lines arrive in one write, yet the question after the result is no longer delivered.
  says(resultLine(task, R"("status":"cancelled")") + question(task, "after"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, "cancelled");
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(HandsTest, AnExitFailsEveryWaitingRequestAfterTheLinesAlreadySent) {
  std::vector<Hands::Result> results;
  const std::string first = quick(results);
  const std::string second = quick(results);
  std::vector<std::string> questions;
  const std::string task = hands_->startTask(
      "b", [&](const std::string& text) { questions.push_back(text); },
      [&](const Hands::Result& result) { results.push_back(result); });
  // The first result is in the pipe when the service dies; a trailing partial line is not.
  ASSERT_GT(::write(service().output.get(), resultLine(first).data(), resultLine(first).size()), 0);
  // These 12 bytes have no newline, so they never form a line; they must not be glued to the first
  // output of the next service either.
  ASSERT_GT(::write(service().output.get(), "{\"type\":\"res", 12), 0);
  service().child->end(ChildExit{false, 3});
  loop_.runUntilIdle();
  // The drained result comes first, as "done"; only then do the two remaining requests fail. Were
  // the requests failed before the drain, the first would be reported as restarted although its
  // answer had arrived.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, "done");
  EXPECT_EQ(results[1], Hands::Result::failed(Hands::kRestarted));
  EXPECT_EQ(results[2], Hands::Result::failed(Hands::kRestarted));
  EXPECT_EQ(log_.back(), "hands exited (3)");
  EXPECT_FALSE(hands_->servicePid());

  // The restarted service starts with no requests and without the old question handler.
  loop_.advance(1s);
  ASSERT_EQ(launcher_.launches.size(), 2u);
  // Both ids belong to requests that failed with the old service, so the new one can't reach their
  // handlers.
  says(R"({"type":"question","id":")" + task + R"(","text":"late"})" "\n" + resultLine(second));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(results.size(), 3u);
}

TEST_F(HandsTest, RestartsBackOffAndReadyResetsTheBackOff) {
  hands_->start();
  std::vector<double> delays;
  MonotonicTime endedAt = loop_.monotonicNow();
  // The service never says it is ready here, so nothing resets the back-off between the exits.
  for (int exits = 0; exits < 7; ++exits) {
    service().child->end(ChildExit{false, 1});
    loop_.runUntilIdle();
    endedAt = loop_.monotonicNow();
    // The real delays are whole seconds, so stepping by 100 ms until another launch appears
    // measures them exactly.
    const std::size_t before = launcher_.launches.size();
    while (launcher_.launches.size() == before) loop_.advance(100ms);
    delays.push_back(std::chrono::duration<double>(loop_.monotonicNow() - endedAt).count());
  }
  EXPECT_EQ(delays, (std::vector<double>{1, 2, 4, 8, 16, 30, 30}));

  // The back-off had reached 30 s; after "ready" the next restart comes after exactly 1 s, with no
  // launch at 999 ms.
  says("{\"type\":\"ready\"}\n");
  EXPECT_TRUE(hands_->ready());
  service().child->end(ChildExit{true, 9});
  loop_.runUntilIdle();
  EXPECT_FALSE(hands_->ready());
  const std::size_t before = launcher_.launches.size();
  loop_.advance(999ms);
  EXPECT_EQ(launcher_.launches.size(), before);
  loop_.advance(1ms);
  EXPECT_EQ(launcher_.launches.size(), before + 1);
  // The last entry is the new service's start message, so the exit stands just before it.
  EXPECT_EQ(log_[log_.size() - 2], "hands exited (9)");
}

TEST_F(HandsTest, AFailedLaunchIsRetriedAndAMissingServiceIsNot) {
  launcher_.failNextLaunch("Exec format error");
  hands_->start();
  EXPECT_EQ(log_, std::vector<std::string>{"hands failed to launch: Exec format error"});
  // The failed launch scheduled a retry after the first back-off delay of 1 s, and that retry
  // succeeds.
  loop_.advance(1s);
  EXPECT_EQ(launcher_.launches.size(), 1u);

  std::filesystem::remove(repo_ + "/.venv/bin/corvantis");
  hands_->stop();
  // Lets the stopped service's exit be handled; until then its process is still held and start()
  // would return before looking for the executable.
  loop_.runUntilIdle();
  log_.clear();
  hands_->start();
  // Far longer than the 30 s back-off limit, so a scheduled retry would have shown up as a launch.
  loop_.advance(120s);
  EXPECT_EQ(log_, std::vector<std::string>{config_->handsSetupMessage()});
  EXPECT_EQ(launcher_.launches.size(), 1u);
}

TEST_F(HandsTest, WithoutAServiceEveryCallFailsAtOnceWithItsEmptyValue) {
  std::filesystem::remove(repo_ + "/.venv/bin/corvantis");
  const std::string setup = config_->handsSetupMessage();
  std::vector<std::string> got;
  // The handlers run within the calls themselves: the loop is never turned in this test, yet all
  // seven answers are there at the end.
  hands_->run("x", std::nullopt, [&](const Hands::Result& r) { got.push_back(r.status + ": " + r.message); });
  hands_->skills([&](Json value) { got.push_back(value.dump()); });
  hands_->doctor([&](Json value) { got.push_back(value.dump()); });
  hands_->match("y", [&](Json value) { got.push_back(value.dump()); });
  hands_->addressing("u", "q", [&](double value) { got.push_back(std::to_string(value)); });
  hands_->summarize({1, 2}, [&](auto summary) { got.push_back(summary ? "summary" : "none"); });
  const std::string id = hands_->startTask("b", [](const std::string&) {}, [&](const Hands::Result& r) {
    got.push_back(r.message);
  });
  // The task has already failed, so cancelling its id has to be harmless.
  hands_->cancel(id);
  EXPECT_EQ(got, (std::vector<std::string>{"failed: " + setup, "[]", "[]", "{}", "0.000000", "none", setup}));
  EXPECT_EQ(id.size(), 36u);
  // Said once in the log, however many calls found the service missing.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), setup), 1);
  // A failed summary writes its own prefixed line, which the exact comparison above does not
  // count.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "History summary: " + setup), 1);
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(HandsTest, TypedCallsReadTheirDocuments) {
  struct Case {
    const char* type;
    std::string fields;
    std::string expected;
  };
  // The message is itself a document packed into a string. Skills must be an array of objects, so
  // "[1]" gives "[]". A failed status does not stop skills or addressing from reading the message.
  // Numbers are parsed strictly: " 0.7" and "0.7 " with their spaces both give 0.
  const Case cases[] = {
      {"skills", R"("status":"done","message":"[{\"id\":\"a\"}]")", R"([{"id":"a"}])"},
      {"skills", R"("status":"done","message":"{\"id\":\"a\"}")", "[]"},
      {"skills", R"("status":"failed","message":"[{\"id\":\"a\"}]")", R"([{"id":"a"}])"},
      {"skills", R"("status":"done","message":"[1]")", "[]"},
      {"match", R"("status":"done","message":"{\"best\":\"x\"}")", R"({"best":"x"})"},
      {"match", R"("status":"done","message":"[]")", "{}"},
      {"addressing", R"("status":"done","message":"0.7")", "0.7"},
      {"addressing", R"("status":"failed","message":"0.7")", "0.7"},
      {"addressing", R"("status":"done","message":" 0.7")", "0"},
      {"addressing", R"("status":"done","message":"0.7 ")", "0"},
      {"addressing", R"("status":"done","message":"most")", "0"},
      {"addressing", R"("status":"done","message":"")", "0"},
      {"summarize_block", R"("status":"done","message":"{\"title\":\"T\",\"summary\":\"S\"}")", "T|S"},
      {"summarize_block", R"("status":"done","message":"{\"title\":\"T\"}")", "none"},
      {"summarize_block", R"("status":"failed","message":"busy")", "none"},
  };
  hands_->start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + std::string(" ") + c.fields);
    log_.clear();
    std::string got;
    const std::string type = c.type;
    if (type == "skills") hands_->skills([&](Json v) { got = v.dump(); });
    if (type == "match") hands_->match("r", [&](Json v) { got = v.dump(); });
    if (type == "addressing") {
      hands_->addressing("u", "q", [&](double v) {
        // Stream formatting prints 0.7 as "0.7" and zero as "0", the forms used in the table,
        // where std::to_string would add trailing zeros.
        std::ostringstream text;
        text << v;
        got = text.str();
      });
    }
    if (type == "summarize_block") {
      hands_->summarize({1, 2}, [&](auto s) { got = s ? s->title + "|" + s->summary : "none"; });
    }
    const std::vector<Json> lines = received();
    ASSERT_EQ(lines.size(), 1u);
    says(resultLine(lines[0]["id"], c.fields));
    EXPECT_EQ(got, c.expected);
    const bool logged = !log_.empty();
    // Only the summary that the service reports as failed is logged. One that arrives as done but
    // lacks its "summary" key gives nothing and leaves no log line.
    EXPECT_EQ(logged, c.fields.find("busy") != std::string::npos);
    if (logged) {
      EXPECT_EQ(log_, std::vector<std::string>{"History summary: busy"});
    }
  }
}

TEST_F(HandsTest, TheWatchdogPingsAndEndsASilentService) {
  hands_->start();
  says("{\"type\":\"ready\"}\n");
  // The child has to survive SIGTERM, or the later SIGKILL would never be needed.
  service().child->ignoreTerm = true;
  // At the first tick the silence since "ready" is 30 s, within the 40 s limit, so the service is
  // pinged rather than ended.
  loop_.advance(30s);
  const std::vector<Json> pings = received();
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0]["type"], "ping");
  // The ping went unanswered, so the second tick measures 60 s, over the limit, and sends SIGTERM
  // instead of another ping.
  loop_.advance(30s);
  EXPECT_EQ(log_.back(), "hands not answering for 60 s: restarting it");
  EXPECT_EQ(service().child->signals, std::vector<int>{SIGTERM});
  // SIGKILL is due 3 s after SIGTERM, so the child still runs one millisecond earlier.
  loop_.advance(2999ms);
  EXPECT_TRUE(service().child->running());
  loop_.advance(1ms);
  EXPECT_EQ(service().child->signals, (std::vector<int>{SIGTERM, SIGKILL}));
  loop_.runUntilIdle();
  // The number in the exit line is the signal that ended the child, 9 for SIGKILL.
  EXPECT_EQ(log_.back(), "hands exited (9)");
}

TEST_F(HandsTest, AnsweredPingsKeepTheServiceAliveAcrossWallClockSteps) {
  hands_->start();
  says("{\"type\":\"ready\"}\n");
  for (int tick = 0; tick < 5; ++tick) {
    // The wall clock jumps an hour forwards or backwards before each tick. Silence is measured on
    // the monotonic clock, so neither direction may make the service look silent.
    loop_.stepWallClock(tick % 2 ? -3600s : 3600s);
    loop_.advance(30s);
    const std::vector<Json> lines = received();
    ASSERT_EQ(lines.size(), 1u);
    // Without this reply the next tick would find 60 s of silence and end the service.
    says(resultLine(lines[0]["id"], R"("status":"pong")"));
  }
  EXPECT_TRUE(service().child->signals.empty());
  EXPECT_TRUE(service().child->running());
}

TEST_F(HandsTest, OtherPingRepliesAndSilenceBeforeReadyDiffer) {
  hands_->start();
  // The watchdog starts only with "ready", so a service that is slow to start is neither pinged
  // nor ended, however long it takes.
  loop_.advance(300s);
  EXPECT_TRUE(received().empty());  // never ready: never pinged
  says("{\"type\":\"ready\"}\n");
  loop_.advance(30s);
  const std::vector<Json> lines = received();
  ASSERT_EQ(lines.size(), 1u);
  // The service does answer, but only the status "pong" counts as a sign of life, so the silence
  // keeps growing.
  says(resultLine(lines[0]["id"], R"("status":"busy")"));
  loop_.advance(30s);
  // Searched for in the whole log, since the exit that follows may add a later line.
  EXPECT_NE(std::find(log_.begin(), log_.end(), "hands not answering for 60 s: restarting it"), log_.end());
}

TEST_F(HandsTest, AServiceThatStopsReadingNeverBlocksTheClient) {
  hands_->start();
  // Far more than a pipe holds by default, so the requests have to be queued in the client while
  // nobody reads.
  const std::string big(1024 * 1024, 'z');
  std::vector<Hands::Result> results;
  for (int i = 0; i < 20; ++i) {
    hands_->run(big, 3, [&](const Hands::Result& result) { results.push_back(result); });
  }
  // Counted before any time passes: requests beyond what the client will queue fail at once as
  // unreachable, and nothing else has been answered yet.
  const auto unreachable = std::count(results.begin(), results.end(), Hands::Result::failed(Hands::kUnreachable));
  EXPECT_GE(unreachable, 1);
  EXPECT_EQ(static_cast<std::size_t>(unreachable), results.size());
  loop_.advance(3s);
  ASSERT_EQ(results.size(), 20u);
  // Each request gets exactly one result. If 4 were refused at once, the other 16 must time out.
  EXPECT_EQ(std::count(results.begin(), results.end(), Hands::Result::failed(Hands::kTimedOut)), 20 - unreachable);

  // Once the service reads again, the queue drains whole lines in order.
  hands_->run("after", std::nullopt, [](const Hands::Result&) {});
  ::fcntl(service().input.get(), F_SETFL, O_NONBLOCK);
  std::string bytes;
  // The end of the last request line, keys in alphabetical order; the leading quote closes the id,
  // whose value differs on each run.
  const std::string last = R"(","request":"after","type":"quick"})" "\n";
  // The turn limit makes a stuck queue fail the checks below instead of hanging the test.
  for (int turn = 0; turn < 100000 && !bytes.ends_with(last); ++turn) {
    loop_.runUntilIdle();
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(service().input.get(), chunk, sizeof chunk)) > 0) bytes.append(chunk, got);
  }
  // Requests that timed out were already queued and are still written in full; refused ones never
  // are. With 4 refused, that makes 16 lines plus the "after" request, 17 in all.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 20 - unreachable + 1);
  EXPECT_TRUE(bytes.ends_with(last));
}

TEST_F(HandsTest, AnOverlongLineIsDroppedAndLogged) {
  std::vector<Hands::Result> results;
  const std::string id = quick(results);
  // The padding alone exceeds the limit by 10 bytes, so the line is too long whatever surrounds
  // it.
  const std::string padding(LineFramer::kMaxLine + 10, 'x');
  // Over 16 MiB does not fit in the pipe, so the writer needs its own thread while this one runs
  // the loop that reads.
  std::thread writer([&] {
    const std::string bytes = R"({"type":"progress","id":")" + id + R"(","message":")" + padding + "\"}\n" + resultLine(id);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(service().output.get(), bytes.data() + done, bytes.size() - done);
      // SIGPIPE is ignored, so a closed pipe shows up as a failed write and ends the thread
      // instead of the process.
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
  });
  while (results.empty()) loop_.runUntilIdle();
  writer.join();
  // The result directly after the long line is read normally, because skipping stops at the
  // newline.
  EXPECT_EQ(results[0].status, "done");
  EXPECT_TRUE(progress_.empty());
  // The long line arrives in many reads but is reported once, when it first passes the limit.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "hands line over 16 MiB dropped"), 1);
}

TEST_F(HandsTest, StopEndsTheServiceWithoutARestartUntilTheNextRequest) {
  std::vector<Hands::Result> results;
  quick(results);
  hands_->stop();
  loop_.runUntilIdle();
  // The waiting request fails with the same message as after a crash, although stop() lets no
  // restart follow.
  EXPECT_EQ(results, std::vector<Hands::Result>{Hands::Result::failed(Hands::kRestarted)});
  // Twice the longest back-off, so a restart timer left behind would have fired by now.
  loop_.advance(60s);
  EXPECT_EQ(launcher_.launches.size(), 1u);
  // A new request clears the stopped flag through start(), which launches the second service.
  quick(results);
  EXPECT_EQ(launcher_.launches.size(), 2u);
}

class ReleaseHandsTest : public HandsTest {
 protected:
  void SetUp() override {
    // The base setup runs first for the signal handling and folders; its Hands is replaced below
    // before it has started anything.
    HandsTest::SetUp();
    bundle_ = folder_ / "Apps/OrvanelCorvantis.app";
    makeExecutable(bundle_ + "/Contents/Resources/python/bin/corvantis");
    // No repository is named this time, so the executables have to come from the bundle.
    useConfig({{"DISPLAY", ":7"}}, bundle_);
    data_ = folder_ / "home/.local/share/orvanel-corvantis";
    std::filesystem::create_directories(folder_ / "home");
  }
  std::string bundle_;
  std::string data_;
};

TEST_F(ReleaseHandsTest, StartsTheLauncherServiceFirstInAnOwnerOnlyDataFolder) {
  std::filesystem::create_directories(data_);
  ::chmod(data_.c_str(), 0755);
  hands_->start();
  // The helper is launch 0 and the service launch 1.
  ASSERT_EQ(launcher_.launches.size(), 2u);
  const ProcessSpec& helper = launcher_.launches[0].spec;
  EXPECT_EQ(helper.program, bundle_ + "/Contents/Helpers/orvanel");
  EXPECT_EQ(helper.arguments, (std::vector<std::string>{"serve", "--socket", data_ + "/s-77.sock"}));
  EXPECT_EQ(helper.environment, config_->processEnvironment());
  EXPECT_FALSE(helper.workingDirectory);
  EXPECT_EQ(helper.standardInput, -1);
  EXPECT_EQ(service().spec.workingDirectory, data_);
  struct stat info {};
  ASSERT_EQ(::stat(data_.c_str(), &info), 0);
  // The folder existed with mode 0755, so this shows that an existing folder is tightened and not
  // only a new one created privately.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // A running launcher is kept across a service restart; an ended one is started again.
  service().child->end(ChildExit{false, 1});
  loop_.advance(1s);
  // The helper still runs, so the restart adds the service alone: two launches become three.
  EXPECT_EQ(launcher_.launches.size(), 3u);
  // Ended before the restart timer fires, so that start() finds it gone and launches both. The
  // wait is 2 s now because the service never said it was ready.
  launcher_.launches[0].child->end(ChildExit{false, 0});
  service().child->end(ChildExit{false, 1});
  loop_.advance(2s);
  ASSERT_EQ(launcher_.launches.size(), 5u);
  EXPECT_EQ(launcher_.launches[3].spec.arguments[0], "serve");
}

TEST_F(ReleaseHandsTest, ADataFolderThatIsALinkStopsTheStartWithoutRestart) {
  std::filesystem::create_directories(folder_ / "elsewhere");
  std::filesystem::create_directories(folder_ / "home/.local/share");
  // The data folder's path now leads elsewhere. Preparing it is refused, and neither the helper
  // nor the service may be launched into the link's target.
  ASSERT_EQ(::symlink((folder_ / "elsewhere").c_str(), data_.c_str()), 0);
  std::vector<Hands::Result> results;
  hands_->run("x", std::nullopt, [&](const Hands::Result& result) { results.push_back(result); });
  EXPECT_EQ(log_, std::vector<std::string>{"Bundled helper could not start: Permission denied"});
  // The request fails at once instead of waiting for a service that will not come.
  EXPECT_EQ(results, std::vector<Hands::Result>{Hands::Result::failed(config_->handsSetupMessage())});
  // A helper that fails to start schedules no retry, so time alone brings no launch.
  loop_.advance(60s);
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(ReleaseHandsTest, StopRemovesTheSocketWhenTheLauncherEnds) {
  hands_->start();
  ASSERT_EQ(launcher_.launches.size(), 2u);
  const std::string socket = data_ + "/s-77.sock";
  // An ordinary empty file stands in for the socket; removal goes by path alone.
  std::ofstream(socket) << "";
  auto helper = launcher_.launches[0].child;
  // Keeps the helper running after SIGTERM, which separates the moment of stop() from the moment
  // of its end.
  helper->ignoreTerm = true;
  hands_->stop();
  loop_.runUntilIdle();
  EXPECT_EQ(helper->signals, std::vector<int>{SIGTERM});
  // The file must stay while the helper still runs; it is unlinked by the exit handler that stop()
  // installed.
  EXPECT_TRUE(std::filesystem::exists(socket));
  helper->end(ChildExit{false, 0});
  loop_.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(socket));

  // With the launcher already gone, stop() removes the socket at once.
  hands_->start();
  std::ofstream(socket) << "";
  // The first stop() let go of the old helper, so the second start launched a new one, as launch
  // 2.
  launcher_.launches[2].child->end(ChildExit{false, 0});
  loop_.runUntilIdle();
  hands_->stop();
  // Checked without turning the loop: no exit is left to wait for, so stop() itself must have
  // removed the file.
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace orvanel::app::hands
