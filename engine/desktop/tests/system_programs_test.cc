// Notifications and speech: the argument vectors, the byte limits, the outcomes of a run,
// and the real notify-send and espeak-ng against a private session bus with a stand-in
// notification service.
#include "engine/desktop/system_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/json_reader.h"
#include "base/spawned_process.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

// Checks how notification and speech requests become program runs and how the results become JSON
// replies. The runner is the seam: the operation hands it a ProgramRun and turns the result it
// returns into a reply. Most tests pass a runner that records the run and returns a chosen result,
// so no program starts and limits and errors can be compared exactly. The others use
// boundedProgramRunner with the real programs, and the bus fixture supplies a private session bus
// and a service whose record file shows what arrived.
std::string code(const Json& reply) {
  return reply.contains("error") ? reply["error"]["code"].get<std::string>() : "";
}

// Records every run and answers with a set outcome; the ask after the notification
// service (gdbus) has an outcome of its own, by default an answering service.
struct RecordingRunner {
  std::vector<ProgramRun> runs;
  Result<BoundedProcessResult> outcome = BoundedProcessResult{};
  Result<BoundedProcessResult> serviceAnswer = BoundedProcessResult{};
  // The returned function keeps a pointer to this object, so the recorder must stay in place and
  // outlive every use of it.
  ProgramRunner runner() {
    return [this](const ProgramRun& run) {
      // The service probe is answered before anything is recorded. `runs` therefore holds only the
      // notification or speech run, and the tests can expect exactly zero or one entry even after
      // a failure.
      if (run.executable == notificationServiceProbeRun().executable) return serviceAnswer;
      runs.push_back(run);
      return outcome;
    };
  }
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SystemPrograms, ArgumentVectorsEndOptionsBeforeEveryText) {
  struct Case {
    ProgramRun run;
    std::string executable;
    std::vector<std::string> arguments;
  };
  // Backslashes in a notification body are doubled because notify-send expands escapes in it: the
  // two characters \n go out as \\n, while a real line break passes unchanged. A voice that looks
  // like an option stands right after -v, where it is read as that option's value, so it may come
  // before "--".
  const Case cases[] = {
      {notificationRun("-u critical", "Hello \"x\" \\ back\nline"),
       "/usr/bin/notify-send",
       {"--", "-u critical", "Hello \"x\" \\\\ back\nline"}},
      {notificationRun("-x", "a\\\\b"), "/usr/bin/notify-send", {"--", "-x", "a\\\\\\\\b"}},
      {notificationRun("Orvanel", "\\n"), "/usr/bin/notify-send", {"--", "Orvanel", "\\\\n"}},
      {speechRun("-wpwn.wav", "en"), "/usr/bin/espeak-ng", {"-v", "en", "--", "-wpwn.wav"}},
      {speechRun("--stdout", std::nullopt), "/usr/bin/espeak-ng", {"--", "--stdout"}},
      {speechRun("hello", "-w/tmp/x"), "/usr/bin/espeak-ng", {"-v", "-w/tmp/x", "--", "hello"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(c.run.executable, c.executable);
    EXPECT_EQ(c.run.arguments, c.arguments);
  }
  // The limits travel inside the ProgramRun, and the recording runners do not enforce them, so
  // they are compared directly here.
  EXPECT_EQ(notificationRun("t", "b").timeoutMilliseconds, 5'000);
  EXPECT_EQ(notificationRun("t", "b").maximumOutputBytes, 65'536);
  EXPECT_EQ(speechRun("t", std::nullopt).timeoutMilliseconds, 60'000);
  EXPECT_EQ(speechRun("t", std::nullopt).maximumOutputBytes, 65'536);
}

TEST(SystemPrograms, NotificationBodiesCountBytesAndTitlesDefault) {
  struct Case {
    Json request;
    std::string code;                  // empty: success
    // nullopt means that no run is expected, whether the request was refused or only planned. An
    // empty string means a run whose title is empty.
    std::optional<std::string> title;  // the title the run got, when one ran
  };
  // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
  // end after "a".
  const std::string nul("a\0b", 3);
  // The two-byte letter shows that bytes are counted, not characters: 2048 of them make 4096 bytes
  // and pass, 2049 make 4098 and fail. A title of the wrong type falls back to the default, but an
  // empty title is kept as given.
  const Case cases[] = {
      {{{"body", repeated("a", 4096)}}, "", "Orvanel"},
      {{{"body", repeated("a", 4097)}}, "invalid_notification", std::nullopt},
      {{{"body", repeated("\xC3\xA9", 2048)}}, "", "Orvanel"},
      {{{"body", repeated("\xC3\xA9", 2049)}}, "invalid_notification", std::nullopt},
      {{{"body", ""}}, "invalid_notification", std::nullopt},
      {{{"body", 5}}, "invalid_notification", std::nullopt},
      {Json::object(), "invalid_notification", std::nullopt},
      {{{"body", nul}}, "invalid_notification", std::nullopt},
      {{{"body", "hi"}, {"title", 7}}, "", "Orvanel"},
      {{{"body", "hi"}, {"title", ""}}, "", ""},
      {{{"body", "hi"}, {"title", nul}}, "invalid_notification", std::nullopt},
      // A dry run plans whatever the title holds, and runs nothing.
      {{{"body", "hi"}, {"title", nul}, {"dry_run", true}}, "", std::nullopt},
      {{{"body", "hi"}, {"title", repeated("t", 100'000)}, {"dry_run", true}}, "", std::nullopt},
      {{{"body", repeated("a", 4097)}, {"dry_run", true}}, "invalid_notification", std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 characters because some requests hold thousands of bytes.
    SCOPED_TRACE(c.request.dump().substr(0, 80));
    RecordingRunner recorder;
    const Json reply = deliverNotificationWith(c.request, recorder.runner());
    EXPECT_EQ(code(reply), c.code) << reply;
    if (c.code == "invalid_notification") {
      // A title with a NUL gets this same message, although it speaks only of the body.
      EXPECT_EQ(reply["error"]["message"], "notification body must be 1 to 4096 UTF-8 bytes");
    }
    // This must stop the test on a mismatch, since runs[0] is read next and would not exist.
    ASSERT_EQ(recorder.runs.size(), c.title ? 1u : 0u);
    if (c.title) {
      // The arguments are "--", title, body, so the title is at index 1.
      EXPECT_EQ(recorder.runs[0].arguments[1], *c.title);
      // A clean exit of notify-send is reported as dispatched and not verified, whereas finished
      // speech is reported as completed and verified.
      EXPECT_EQ(reply, (Json{{"ok", true},
                             {"protocol", "orvanel.local.v1"},
                             {"operation", "notify"},
                             {"status", "dispatched_unverified"},
                             {"verified", false},
                             {"exactly_once", true}}));
    } else if (c.code.empty()) {
      EXPECT_EQ(reply, (Json{{"ok", true},
                             {"protocol", "orvanel.local.v1"},
                             {"operation", "notify"},
                             {"status", "planned"},
                             {"dry_run", true}}));
    }
  }
}

TEST(SystemPrograms, SpeechTextsCountBytesAndVoicesAreOptional) {
  struct Case {
    Json request;
    std::string code;
    // nullopt means that no run is expected; `code` then tells a refusal from a plan.
    std::optional<std::vector<std::string>> arguments;
  };
  const std::string nul("a\0b", 3);
  // A voice of the wrong type is dropped and the text is spoken without -v, but a voice containing
  // a NUL fails the whole request.
  const Case cases[] = {
      {{{"text", repeated("a", 16384)}}, "", std::vector<std::string>{"--", repeated("a", 16384)}},
      {{{"text", repeated("a", 16385)}}, "invalid_speech", std::nullopt},
      {{{"text", ""}}, "invalid_speech", std::nullopt},
      {{{"text", true}}, "invalid_speech", std::nullopt},
      {{{"text", nul}}, "invalid_speech", std::nullopt},
      {{{"text", "hi"}, {"voice", "de"}}, "", std::vector<std::string>{"-v", "de", "--", "hi"}},
      {{{"text", "hi"}, {"voice", 3}}, "", std::vector<std::string>{"--", "hi"}},
      {{{"text", "hi"}, {"voice", nul}}, "invalid_speech", std::nullopt},
      {{{"text", "hi"}, {"dry_run", true}}, "", std::nullopt},
      // Only the boolean true plans.
      {{{"text", "hi"}, {"dry_run", "true"}}, "", std::vector<std::string>{"--", "hi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump().substr(0, 80));
    RecordingRunner recorder;
    const Json reply = speakWith(c.request, recorder.runner());
    EXPECT_EQ(code(reply), c.code) << reply;
    if (c.code == "invalid_speech") {
      EXPECT_EQ(reply["error"]["message"], "speech text must be 1 to 16384 UTF-8 bytes");
    }
    ASSERT_EQ(recorder.runs.size(), c.arguments ? 1u : 0u);
    if (c.arguments) {
      // The whole vector is compared, so a stray -v for a dropped voice would show up here.
      EXPECT_EQ(recorder.runs[0].arguments, *c.arguments);
      EXPECT_EQ(reply["status"], "completed");
      EXPECT_EQ(reply["verified"], true);
    } else if (c.code.empty()) {
      EXPECT_EQ(reply["status"], "planned");
    }
  }
}

// Builds a result for a program that did start. One that could not start is an Error instead and
// has no status at all.
BoundedProcessResult ended(std::int32_t status, bool timedOut, bool exceeded) {
  BoundedProcessResult result;
  result.status = status;
  result.timedOut = timedOut;
  result.exceeded = exceeded;
  return result;
}

TEST(SystemPrograms, OnlyACleanExitCountsAsSuccess) {
  struct Case {
    const char* name;
    Result<BoundedProcessResult> outcome;
    const char* notifyMessage;  // empty: success
    const char* speechMessage;
  };
  // The time limit and output cap rows keep status 0, so a check of the status alone would take
  // them for success. An Error passes its own text through to the reply.
  const Case cases[] = {
      {"exit 0", BoundedProcessResult{}, "", ""},
      {"exit 1", ended(1, false, false), "the fixed notification adapter failed",
       "the system speech synthesizer failed"},
      {"killed", ended(9, false, false), "the fixed notification adapter failed",
       "the system speech synthesizer failed"},
      {"time limit", ended(0, true, false), "the fixed notification adapter failed",
       "the system speech synthesizer failed"},
      {"output cap", ended(0, false, true), "the fixed notification adapter failed",
       "the system speech synthesizer failed"},
      {"cannot start", Error{"No such file or directory"}, "No such file or directory",
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRunner recorder;
    // Only the main outcome is set; the service probe still answers by default. That is why a
    // failed notification gets the adapter message here and not the one about a missing service.
    recorder.outcome = c.outcome;
    const Json notified = deliverNotificationWith(Json{{"body", "hi"}}, recorder.runner());
    const Json spoken = speakWith(Json{{"text", "hi"}}, recorder.runner());
    if (*c.notifyMessage == '\0') {
      EXPECT_EQ(notified["ok"], true);
      EXPECT_EQ(spoken["ok"], true);
      // A success has no error object, so the comparisons below do not apply to it.
      continue;
    }
    EXPECT_EQ(notified["error"],
              (Json{{"code", "notification_failed"}, {"message", c.notifyMessage}}));
    EXPECT_EQ(spoken["error"], (Json{{"code", "speech_failed"}, {"message", c.speechMessage}}));
  }
}

// notify-send fails alike for every cause: the service is asked after a failure, and only a
// service that does not answer (or cannot be asked) makes the answer say so.
TEST(SystemPrograms, AFailedNotificationSaysWhenNoServiceAnswers) {
  const char* const noService =
      "no notification service answers on the session bus (org.freedesktop.Notifications)";
  struct Case {
    const char* name;
    Result<BoundedProcessResult> sent;
    Result<BoundedProcessResult> asked;
    const char* message;  // empty: success, and the service is never asked
  };
  // The first row pairs a delivered notification with a failing probe, which would change the
  // reply if it were consulted. In the last row notify-send does not start, and its own error is
  // kept without asking the service.
  const Case cases[] = {
      {"delivered", BoundedProcessResult{}, ended(1, false, false), ""},
      {"no service", ended(1, false, false), ended(1, false, false), noService},
      {"the ask timed out", ended(1, false, false), ended(0, true, false), noService},
      {"gdbus missing", ended(1, false, false), Error{"No such file or directory"}, noService},
      {"the service answers", ended(1, false, false), BoundedProcessResult{},
       "the fixed notification adapter failed"},
      {"notify-send cannot start", Error{"No such file or directory"}, ended(1, false, false),
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProgramRun> runs;
    // RecordingRunner leaves the probe out of its list, so this test uses a runner that records
    // both runs in order.
    const ProgramRunner runner = [&](const ProgramRun& run) {
      runs.push_back(run);
      return run.executable == "/usr/bin/notify-send" ? c.sent : c.asked;
    };
    const Json reply = deliverNotificationWith(Json{{"body", "hi"}}, runner);
    if (*c.message == '\0') {
      EXPECT_EQ(reply["ok"], true) << reply;
    } else {
      EXPECT_EQ(reply["error"], (Json{{"code", "notification_failed"}, {"message", c.message}}));
    }
    const bool asked = runs.size() == 2;
    // The probe is expected only when notify-send started and then ended badly. Testing ok() first
    // also keeps value() from being called on an Error.
    EXPECT_EQ(asked, c.sent.ok() && !programSucceeded(c.sent.value()));
    if (asked) {
      EXPECT_EQ(runs[1].executable, "/usr/bin/gdbus");
      // The probe asks the service to describe itself, which shows nothing to the user. gdbus
      // reads its timeout in seconds, so 5 matches the 5,000 milliseconds allowed for a
      // notification.
      EXPECT_EQ(runs[1].arguments,
                (std::vector<std::string>{"call", "--session", "--dest", "org.freedesktop.Notifications",
                                          "--object-path", "/org/freedesktop/Notifications", "--method",
                                          "org.freedesktop.Notifications.GetServerInformation",
                                          "--timeout", "5"}));
    }
  }
}

// espeak-ng itself: a text that looks like an option is spoken, never obeyed.
TEST(SystemPrograms, EspeakSpeaksTextsThatLookLikeOptions) {
  TempDirectory folder;
  const Environment environment{{"HOME", folder.path()}, {"PATH", "/usr/bin:/bin"}};
  const ProgramRunner runner = boundedProgramRunner(environment);
  const std::string written = folder / "pwn.wav";
  struct Case {
    Json request;
    std::string code;
  };
  // Taken as an option, -w would write a sound file to the given path and --compile would build a
  // dictionary instead of speaking. The unknown voice must fail, which shows that the voice does
  // reach espeak-ng.
  const Case cases[] = {
      {{{"text", "hello"}}, ""},
      {{{"text", "-w" + written}, {"voice", "en"}}, ""},
      {{{"text", "--compile=en"}}, ""},
      {{{"text", "hello"}, {"voice", "nosuchvoice"}}, "speech_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = speakWith(c.request, runner);
    EXPECT_EQ(code(reply), c.code) << reply;
  }
  // Success replies do not prove that the text was spoken rather than obeyed; the missing file
  // shows that -w had no effect.
  EXPECT_FALSE(std::filesystem::exists(written));
}

// A file that does not exist yet reads as empty text. The readiness loop in SetUp relies on this,
// since it may look before the service has created its record.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private session bus with the stand-in notification service on it.
class NotificationBusTest : public ::testing::Test {
 protected:
  // The order matters: the bus must print its address before the service can connect, and the
  // service must report ready before a test sends anything.
  void SetUp() override {
    int ends[2];
    // Close-on-exec keeps these descriptors from leaking into the programs spawned later. A leaked
    // write end would hold the pipe open.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    SpawnSpec daemon;
    daemon.program = "/usr/bin/dbus-daemon";
    // With --nofork the daemon stays the process that was spawned, so the signal in TearDown
    // reaches it. The address is printed to descriptor 1, which is the pipe.
    daemon.arguments = {"--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                        "--print-address=1"};
    daemon.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder_.path()}};
    daemon.standardOutput = writer.get();
    Result<SpawnedProcess> started = SpawnedProcess::spawn(daemon);
    ASSERT_TRUE(started.ok()) << started.error();
    daemon_.emplace(std::move(started).value());
    // The fixture's own write end has to go before reading. While it stayed open, a daemon that
    // died without printing would leave the read below waiting forever instead of seeing the end
    // of the pipe.
    writer = UniqueFd();
    char c;
    while (::read(reader.get(), &c, 1) == 1 && c != '\n') address_ += c;
    // Empty here means that the daemon closed its output, or the read failed, before an address
    // came.
    ASSERT_FALSE(address_.empty());

    const char* source = std::getenv("ORVANEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    SpawnSpec service;
    service.program = "/usr/bin/python3";
    service.arguments = {std::string(source) + "/tests/peers/notification_service.py", record_};
    service.environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"HOME", folder_.path()}};
    Result<SpawnedProcess> stand_in = SpawnedProcess::spawn(service);
    ASSERT_TRUE(stand_in.ok()) << stand_in.error();
    service_.emplace(std::move(stand_in).value());
    // Readiness by polling the record, with a generous bound for a loaded machine.
    for (int i = 0; i < 3000 && fileText(record_).find("\"ready\"") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above also ends when its 3000 waits of 10 ms, about 30 seconds, run out, so
    // readiness is checked once more.
    ASSERT_NE(fileText(record_).find("\"ready\""), std::string::npos);
  }

  void TearDown() override {
    // The service is stopped before the daemon, so its bus is still there while it shuts down.
    for (std::optional<SpawnedProcess>* process : {&service_, &daemon_}) {
      // Either may be empty: TearDown also runs after a SetUp that failed partway, and one test
      // stops the service itself.
      if (!*process) continue;
      (*process)->signal(SIGTERM);
      (void)(*process)->reap();
    }
  }

  std::vector<Json> notifications() {
    std::vector<Json> found;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      Result<Json> entry = parseJsonDocument(line);
      // The record also holds other events, such as the ready mark, and a line that does not parse
      // is passed over.
      if (entry.ok() && entry.value()["event"] == "notify") found.push_back(entry.value());
    }
    return found;
  }

  TempDirectory folder_;
  // This initializer uses folder_, so folder_ must stay declared above it; members are initialized
  // in order of declaration.
  std::string record_ = folder_ / "notifications.jsonl";
  std::string address_;
  std::optional<SpawnedProcess> daemon_;
  std::optional<SpawnedProcess> service_;
};

TEST_F(NotificationBusTest, NotifySendDeliversTitleAndBodyExactlyAsGiven) {
  const Environment environment{{"HOME", folder_.path()}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
  const ProgramRunner runner = boundedProgramRunner(environment);
  const Json dispatched{{"ok", true},
                        {"protocol", "orvanel.local.v1"},
                        {"operation", "notify"},
                        {"status", "dispatched_unverified"},
                        {"verified", false},
                        {"exactly_once", true}};
  EXPECT_EQ(deliverNotificationWith(
                Json{{"body", "Hello \"x\" \\ back\nline"}, {"title", "-u critical"}}, runner),
            dispatched);
  EXPECT_EQ(deliverNotificationWith(Json{{"body", "hi"}, {"title", "Orvanel"}}, runner),
            dispatched);
  // These are literal backslashes, including one before an n and one before octal digits. They
  // arrive intact only if the doubling in the request is undone exactly once.
  EXPECT_EQ(deliverNotificationWith(Json{{"body", "a\\nb \\101 \\\\"}}, runner), dispatched);
  // notify-send refuses an empty summary.
  EXPECT_EQ(deliverNotificationWith(Json{{"body", "hi"}, {"title", ""}}, runner)["error"],
            (Json{{"code", "notification_failed"},
                  {"message", "the fixed notification adapter failed"}}));

  const std::vector<Json> seen = notifications();
  // Four were sent and three arrived, since the one with the empty title failed. The assertion
  // also guards the indexing below.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["summary"], "-u critical");
  EXPECT_EQ(seen[0]["body"], "Hello \"x\" \\ back\nline");
  EXPECT_EQ(seen[1]["summary"], "Orvanel");
  EXPECT_EQ(seen[1]["body"], "hi");
  EXPECT_EQ(seen[2]["body"], "a\\nb \\101 \\\\");
}

TEST_F(NotificationBusTest, WithoutANotificationServiceTheAnswerSaysNoneAnswers) {
  // Only the service is stopped and the bus keeps running, so the error comes from a missing
  // service and not from a missing bus.
  service_->signal(SIGTERM);
  (void)service_->reap();
  // Emptying the optional makes TearDown skip a process that has already been reaped.
  service_.reset();
  const Environment environment{{"HOME", folder_.path()}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
  EXPECT_EQ(
      deliverNotificationWith(Json{{"body", "hi"}}, boundedProgramRunner(environment))["error"],
      (Json{{"code", "notification_failed"},
            {"message",
             "no notification service answers on the session bus (org.freedesktop.Notifications)"}}));
  // The record file still exists with its ready mark, so this checks for notify entries and not
  // for an empty file.
  EXPECT_TRUE(notifications().empty());
}

TEST(SystemPrograms, NotifySendWithoutASessionBusSaysNoServiceAnswers) {
  TempDirectory folder;
  // No bus address is given at all, so neither notify-send nor the probe after it has a service to
  // reach, and the reply is the same as for a bus without one.
  const Environment environment{{"HOME", folder.path()}};
  EXPECT_EQ(
      deliverNotificationWith(Json{{"body", "hi"}}, boundedProgramRunner(environment))["error"],
      (Json{{"code", "notification_failed"},
            {"message",
             "no notification service answers on the session bus (org.freedesktop.Notifications)"}}));
}

}  // namespace
}  // namespace orvanel::engine
