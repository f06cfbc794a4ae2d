#include "app/selftest/self_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/paths/private_folder.h"
#include "app/selftest/utterance_blocks.h"
#include "app/selftest/tests/selftest_scripted_session.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::selftest {
namespace {

using test_support::readFile;
using test_support::TempDirectory;
using namespace std::chrono_literals;

std::string wav(std::size_t sampleBytes) {
  return std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(16, '\x01') + "data" +
         std::string("\x00\x00\x00\x00", 4) + std::string(sampleBytes, '\x07');
}

TEST(UtteranceBlocks, CutsTheSamplesAfterTheDataChunkIntoMicrophoneBlocks) {
  struct Case {
    const char* what;
    std::string file;
    bool ok;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"no data chunk", "RIFF....WAVEfmt ", false, {}},
      {"ends inside the length field", std::string("RIFFdata\x10\x00", 10), false, {}},
      {"no samples", std::string("data\0\0\0\0", 8), true, {}},
      {"9,700 sample bytes", wav(9700), true, {4800, 4800, 100}},
      {"exactly one block", wav(4800), true, {4800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::vector<std::string>> blocks = wavSampleBlocks(c.file);
    ASSERT_EQ(blocks.ok(), c.ok);
    if (!c.ok) continue;
    std::vector<std::size_t> sizes;
    for (const std::string& block : blocks.value()) sizes.push_back(block.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST(UtteranceBlocks, AMissingHugeOrEmptyRecordingIsMissing) {
  TempDirectory folder;
  folder.write("nodata.wav", "RIFF");
  const std::string huge = folder.write("huge.wav", wav(10));
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxUtteranceBytes) + 1), 0);
  ASSERT_EQ(::mkdir((folder / "dir.wav").c_str(), 0700), 0);
  for (const char* name : {"absent", "nodata", "huge", "dir"}) {
    SCOPED_TRACE(name);
    Result<std::vector<std::string>> blocks = readUtterance(folder.path(), name);
    ASSERT_FALSE(blocks.ok());
    EXPECT_EQ(blocks.error(), std::string("missing ") + name + ".wav");
  }
  folder.write("fine.wav", wav(4801));
  ASSERT_TRUE(readUtterance(folder.path(), "fine").ok());
  EXPECT_EQ(readUtterance(folder.path(), "fine").value().size(), 2u);
}

TEST(SelfTestReport, FormatsSecondsWithOneDecimalAndAPoint) {
  EXPECT_EQ(oneDecimal(3.24), "3.2");
  EXPECT_EQ(oneDecimal(0.1), "0.1");
  EXPECT_EQ(oneDecimal(0), "0.0");
  EXPECT_EQ(oneDecimal(240), "240.0");
  EXPECT_EQ(checkLine({"connects", true, 3.24}), "PASS connects (3.2 s)");
  EXPECT_EQ(checkLine({"story", false, 25}), "FAIL story (25.0 s)");
}

TEST(SelfTestReport, PassesOnlyWithChecksAllPassedAndNoFatal) {
  RunOutcome outcome;
  EXPECT_FALSE(runPassed(outcome)) << "an empty report counts as failed";
  outcome.scenarios = {{"a", true, 1}, {"b", true, 0}};
  EXPECT_TRUE(runPassed(outcome));
  outcome.scenarios.push_back({"c", false, 0});
  EXPECT_FALSE(runPassed(outcome));
  outcome.scenarios.pop_back();
  outcome.fatal = "missing math.wav";
  EXPECT_FALSE(runPassed(outcome));
}

TEST(SelfTestReport, LivesInTheUsersPrivateFolderAndReplacesALinkPlantedThere) {
  TempDirectory scratch;
  const std::string home = scratch.folder("home");
  const Environment environment = {{"XDG_STATE_HOME", scratch / "state"}};
  const std::string report =
      preparePrivateFilePath(resolveProgramFolders(Program::kApp, environment, home), kReportName);
  ASSERT_EQ(report, scratch / "state/orvanel-corvantis/orvanel-selftest.json");
  const std::string victim = scratch.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), report.c_str()), 0);
  ASSERT_TRUE(writeReportFile(report, "{}\n").ok());
  EXPECT_EQ(readFile(victim), "keep");
  struct stat info {};
  ASSERT_EQ(::lstat(report.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat((scratch / "state/orvanel-corvantis").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(SelfTestReport, ReplacesALinkWithAPrivateFileAndNeverWritesThroughIt) {
  TempDirectory folder;
  const std::string victim = folder.write("victim", "keep");
  const std::string report = folder / "report.json";
  ASSERT_EQ(::symlink(victim.c_str(), report.c_str()), 0);
  ASSERT_TRUE(writeReportFile(report, "{}\n").ok());
  EXPECT_EQ(readFile(victim), "keep");
  struct stat info {};
  ASSERT_EQ(::lstat(report.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(report), "{}\n");

  // A report whose folder refuses it leaves nothing behind.
  ASSERT_FALSE(writeReportFile(folder / "absent/report.json", "{}").ok());
  const std::string directory = folder / "taken";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  ASSERT_FALSE(writeReportFile(directory, "{}").ok()) << "a folder at the path is never replaced";
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u) << "victim, report.json and taken";
}

// A recorder whose recording is a folder the test fills; archiving copies nothing but
// writes the archive and removes the segments, as the real one does.
class FolderVideo final : public SelfTestVideo {
 public:
  explicit FolderVideo(std::string directory) : directory_(std::move(directory)) {}
  std::optional<std::string> startError;
  std::vector<std::pair<std::string, std::size_t>> segments;  // name, size
  bool recorded = true;
  std::size_t frames = 1;
  std::optional<std::string> archivedInto;

  std::optional<std::string> start() override { return startError; }
  std::optional<VideoRecording> stop() override {
    if (!recorded) return std::nullopt;
    VideoRecording recording{directory_, {}};
    for (const auto& [name, size] : segments) {
      recording.segments.push_back(directory_ + "/" + name);
      std::filesystem::create_directories(directory_);
      std::FILE* file = std::fopen(recording.segments.back().c_str(), "w");
      std::fwrite(std::string(size, 'v').data(), 1, size, file);
      std::fclose(file);
    }
    return recording;
  }
  void extractFrames(std::function<void()> done) override {
    std::filesystem::create_directories(directory_ + "/frames");
    for (std::size_t i = 0; i < frames; ++i) {
      std::fclose(std::fopen((directory_ + "/frames/v" + std::to_string(i) + ".jpg").c_str(), "w"));
    }
    std::fclose(std::fopen((directory_ + "/frames/s0.jpg").c_str(), "w"));
    done();
  }
  void archive(const std::string& folder) override {
    archivedInto = folder;
    std::FILE* file = std::fopen((folder + "/demo-1.mp4").c_str(), "w");
    std::fwrite(std::string(2000, 'm').data(), 1, 2000, file);
    std::fclose(file);
    for (const auto& [name, size] : segments) std::filesystem::remove(directory_ + "/" + name);
  }

 private:
  std::string directory_;
};

// A harness on the fake loop with a scripted session.
class SelfTestRun : public ::testing::Test {
 protected:
  std::shared_ptr<SelfTest> make(std::optional<std::string> key = std::string("test-key"),
                                 std::optional<std::string> only = std::nullopt) {
    SelfTestSetup setup;
    setup.loop = &loop;
    setup.directory = speechFolder.empty() ? folder.path() : speechFolder;
    setup.only = std::move(only);
    setup.trace = [this](std::string_view line) { log.emplace_back(line); };
    setup.print = [this](const std::string& line) { printed.push_back(line); };
    setup.reportPath = folder / "report.json";
    setup.apiKey = std::move(key);
    setup.makeSession = [this](const std::string& key,
                               SpeakerCounts& counts) -> Result<std::unique_ptr<SelfTestSession>> {
      givenKey = key;
      speaker = &counts;
      return std::unique_ptr<SelfTestSession>(std::make_unique<ScriptedSession>(session));
    };
    setup.world.quitCalculator = [this] { ++calculatorQuits; };
    setup.world.fetchStartPage = [this] { ++pageFetches; };
    setup.world.startAddress = "http://127.0.0.1:1/start";
    setup.exit = [this](int status) { exitStatus = status; };
    setup.video = video.get();
    test = SelfTest::create(std::move(setup));
    return test;
  }
  Json report() const { return parseJsonDocument(readFile(folder / "report.json")).value(); }
  // Runs the harness with the session still connecting: the feeders run, no chain has begun.
  void begin() {
    test->run();
    loop.advance(100ms);
  }
  void connect() {
    test->run();
    session.state = "live";
    loop.advance(100ms);
  }

  TempDirectory folder;
  std::string speechFolder;  // the recorded speech's folder when not `folder`
  FakeMainLoop loop;
  std::unique_ptr<FolderVideo> video = std::make_unique<FolderVideo>(folder / "recording");
  ScriptedSession::Shared session;
  SpeakerCounts* speaker = nullptr;
  std::string givenKey;
  std::vector<std::string> log;
  std::vector<std::string> printed;
  int calculatorQuits = 0;
  int pageFetches = 0;
  std::optional<int> exitStatus;
  std::shared_ptr<SelfTest> test;
};

TEST_F(SelfTestRun, WithoutAKeyEndsFatalWithAnEmptyReport) {
  make(std::nullopt)->run();
  EXPECT_EQ(printed, (std::vector<std::string>{"FATAL OPENAI_API_KEY missing", "FAILED"}));
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(log.front(), "selftest start");
  const Json document = report();
  EXPECT_EQ(document["passed"], false);
  EXPECT_EQ(document["fatal"], "OPENAI_API_KEY missing");
  for (const char* key : {"scenarios", "heard", "states", "results"})
    EXPECT_EQ(document[key], Json::array()) << key;
  EXPECT_TRUE(document["seconds"].is_number());
}

TEST_F(SelfTestRun, AFolderOfSpeechThatIsNotThereIsNamedBeforeTheKey) {
  struct Case {
    const char* name;
    std::string folder;
    std::string fatal;
  };
  const std::string missing = folder / "no-such-folder";
  const std::string file = folder.write("a-file", "x");
  const Case cases[] = {
      {"missing", missing, "the recorded speech folder " + missing + " cannot be used: No such file or directory"},
      {"a file", file, "the recorded speech folder " + file + " is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed.clear();
    exitStatus.reset();
    speechFolder = c.folder;
    make(std::nullopt)->run();
    EXPECT_EQ(printed, (std::vector<std::string>{"FATAL " + c.fatal, "FAILED"}));
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(report()["fatal"], c.fatal);
  }
}

TEST_F(SelfTestRun, StartsTheSessionListeningAndStepPassesAtTheFirstTick) {
  make();
  connect();
  EXPECT_EQ(givenKey, "test-key");
  ASSERT_GE(session.calls.size(), 2u);
  EXPECT_EQ(session.calls[0], "start");
  EXPECT_EQ(session.calls[1], "resume");
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed[0], "PASS connects (0.1 s)");
}

TEST_F(SelfTestRun, AStepThatTimesOutFailsWithItsLimitAndEndsTheRun) {
  make();
  test->run();
  loop.advance(25s);
  EXPECT_EQ(printed, (std::vector<std::string>{"FAIL connects (20.0 s)", "FAILED"}));
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(session.calls.back(), "stopActionService");
  const Json document = report();
  EXPECT_TRUE(document["fatal"].is_null());
  ASSERT_EQ(document["scenarios"].size(), 1u);
  EXPECT_EQ(document["scenarios"][0]["passed"], false);
  EXPECT_EQ(document["scenarios"][0]["seconds"], 20);
  EXPECT_EQ(loop.timerCount(), 0u) << "every timer ends with the run";
}

TEST_F(SelfTestRun, ADirectRecordThatFailsDoesNotEndTheRunButFailsIt) {
  make();
  test->record("first", false, 0);
  test->step(
      "second", 5, [] { return true; }, [this] { test->finish(std::nullopt); });
  loop.advance(100ms);
  EXPECT_EQ(printed,
            (std::vector<std::string>{"FAIL first (0.0 s)", "PASS second (0.1 s)", "FAILED"}));
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "selftest FAIL first (0.0 s)"), 1);
}

TEST_F(SelfTestRun, PassingChecksEndAllPassedAndOnlyTheFirstFinishCounts) {
  make();
  test->step(
      "one", 5, [] { return true; },
      [this] {
        test->finish(std::nullopt);
        test->finish(std::string("late"));
      });
  loop.advance(1s);
  EXPECT_EQ(printed, (std::vector<std::string>{"PASS one (0.1 s)", "ALL PASSED"}));
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(report()["passed"], true);
}

TEST_F(SelfTestRun, TheFeederStreamsSilenceAndQueuedUtterancesInBlocks) {
  make();
  begin();
  ASSERT_EQ(session.audio.size(), 1u);
  EXPECT_EQ(session.audio[0], std::string(kMicBlockBytes, '\0'));
  folder.write("hello.wav", wav(4900));
  ASSERT_TRUE(test->speak("hello"));
  session.audio.clear();
  loop.advance(300ms);
  ASSERT_EQ(session.audio.size(), 3u);
  EXPECT_EQ(session.audio[0], std::string(kMicBlockBytes, '\x07'));
  EXPECT_EQ(session.audio[1], std::string(100, '\x07'));
  EXPECT_EQ(session.audio[2], std::string(kMicBlockBytes, '\0'));
}

TEST_F(SelfTestRun, AMissingUtteranceAfterConnectingEndsTheRun) {
  make();
  connect();
  loop.advance(100ms);
  EXPECT_EQ(printed, (std::vector<std::string>{"PASS connects (0.1 s)", "FATAL missing command.wav",
                                               "FAILED"}));
  EXPECT_EQ(calculatorQuits, 1);
  EXPECT_EQ(report()["fatal"], "missing command.wav");
}

TEST_F(SelfTestRun, TheAnswererAnswersEachNewQuestionOnce) {
  make();
  begin();
  const auto answers = [this] {
    return std::count(session.calls.begin(), session.calls.end(),
                      std::string("type ") + kTaskAnswer);
  };
  session.question = "Which one?";
  loop.advance(3s);
  EXPECT_EQ(answers(), 1);
  session.question.reset();
  loop.advance(2s);
  session.question = "Which one?";
  loop.advance(2s);
  EXPECT_EQ(answers(), 1) << "the same text is answered once";
  session.question = "Which tab?";
  loop.advance(2s);
  EXPECT_EQ(answers(), 2);
  EXPECT_NE(std::find(log.begin(), log.end(), "selftest answering task question: Which tab?"),
            log.end());
}

TEST_F(SelfTestRun, TheCrashCheckKillsTheServiceOnce) {
  make();
  begin();
  session.holdsService = false;
  test->killHandsOnce();
  test->killHandsOnce();
  EXPECT_EQ(session.kills, 1);
  EXPECT_TRUE(test->killedHands());
}

TEST_F(SelfTestRun, CallbacksKeepWhatTheSessionReportsAndPickTheMousepadOption) {
  make();
  begin();
  session.events.onState("offline");
  session.events.onHeard("Open Calculator.");
  session.events.onSay("There you go");
  session.events.onSay("There you go, Calculator's up.");
  session.events.onResult("done", "Calculator is open");
  std::optional<std::size_t> picked;
  session.events.onSkillOptions({"Write reminder", "Write MOUSEPAD reminder", "Mousepad note"},
                                [&picked](std::size_t index) { picked = index; });
  EXPECT_EQ(picked, 1u);
  EXPECT_EQ(test->optionsShown().size(), 3u);
  picked.reset();
  session.events.onSkillOptions({"Other"}, [&picked](std::size_t index) { picked = index; });
  EXPECT_FALSE(picked) << "no match picks nothing";
  EXPECT_EQ(test->said(), "There you go, Calculator's up.");
  test->finish(std::nullopt);
  const Json document = report();
  EXPECT_EQ(document["states"], Json::array({"offline"}));
  EXPECT_EQ(document["heard"], Json::array({"Open Calculator."}));
  EXPECT_EQ(document["results"],
            Json::parse(R"([{"message":"Calculator is open","status":"done"}])"));
  EXPECT_NE(std::find(log.begin(), log.end(), "selftest state offline"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "selftest options shown: Other"), log.end());
}

TEST_F(SelfTestRun, AVideoRunNeedsNoKeyAndEndsWithTheRecordersError) {
  video->startError = "Teaching needs Accessibility permission for Orvanel Corvantis.";
  make(std::nullopt, std::string("video"))->run();
  EXPECT_EQ(printed,
            (std::vector<std::string>{
                "FATAL Teaching needs Accessibility permission for Orvanel Corvantis.", "FAILED"}));
  EXPECT_TRUE(report()["scenarios"].empty());
  EXPECT_TRUE(session.calls.empty()) << "no voice session in a video run";
}

TEST_F(SelfTestRun, TheVideoChainChecksSegmentsFramesAndTheArchive) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> segments;
    std::size_t frames;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"all good",
       {{"seg-1.mp4", 20000}, {"seg-2.mp4", 10001}},
       2,
       {"PASS video: records the screen (segment written, not empty)",
        "PASS video: frames pulled from the video for learning",
        "PASS video: 720p archive kept, full-res deleted", "ALL PASSED"}},
      {"a small segment and no frames",
       {{"seg-1.mp4", 20000}, {"seg-2.mp4", 10000}},
       0,
       {"FAIL video: records the screen (segment written, not empty)",
        "FAIL video: frames pulled from the video for learning",
        "PASS video: 720p archive kept, full-res deleted", "FAILED"}},
      {"no segment",
       {},
       1,
       {"FAIL video: records the screen (segment written, not empty)",
        "PASS video: frames pulled from the video for learning",
        "PASS video: 720p archive kept, full-res deleted", "FAILED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printed.clear();
    std::filesystem::remove_all(folder / "recording");
    video->segments = c.segments;
    video->frames = c.frames;
    make(std::nullopt, std::string("video"))->run();
    loop.advance(7900ms);
    EXPECT_TRUE(printed.empty()) << "the recording runs for 8 s";
    loop.advance(300ms);
    std::vector<std::string> lines;
    for (const std::string& line : printed) lines.push_back(line.substr(0, line.rfind(" (")));
    EXPECT_EQ(lines, c.lines);
    ASSERT_TRUE(video->archivedInto);
    EXPECT_NE(video->archivedInto->find("/selftest-skill-"), std::string::npos);
    std::filesystem::remove_all(*video->archivedInto);
  }
}

TEST_F(SelfTestRun, AVideoRunWithoutARecordingEndsWithNoSummary) {
  video->recorded = false;
  make(std::nullopt, std::string("video"))->run();
  loop.advance(9s);
  EXPECT_EQ(printed, (std::vector<std::string>{"FATAL no summary", "FAILED"}));
}

TEST_F(SelfTestRun, AnyOtherChainNameRunsTheConversationChain) {
  make(std::string("test-key"), std::string("recall"));
  connect();
  loop.advance(100ms);
  EXPECT_EQ(printed.at(1), "FATAL missing command.wav");
}

// The session plays its part of each check as soon as the check has begun; the chain runs
// its checks in order, noting what each one needs, and kills the service once however long
// the session stays working.
TEST_F(SelfTestRun, TheConversationChainRunsEveryCheckInOrder) {
  for (const char* name : {"command", "story", "interrupt", "math", "question"}) {
    folder.write(std::string(name) + ".wav", wav(4800));
  }
  make();
  connect();
  const auto tick = [this] { loop.advance(100ms); };
  session.events.onResult("done", "did: open Calculator");
  speaker->bytes += 10;
  tick();  // 1
  speaker->bytes += 48001;
  tick();  // 2
  ++speaker->flushes;
  tick();  // 3
  session.events.onSay("It's four.");
  tick();  // 4
  session.state = "paused";
  loop.advance(7s);  // 5
  session.state = "live";
  session.events.onSay("The capital of France is Paris.");
  tick();  // 6
  session.events.onState("offline");
  tick();  // 7
  session.events.onSay("Two plus two is four.");
  tick();  // 8
  session.state = "working";
  loop.advance(500ms);
  EXPECT_EQ(session.kills, 1) << "the service is killed once while the session works";
  session.events.onResult("failed", "The action service restarted; it may not have finished.");
  session.state = "live";
  tick();  // 9
  loop.advance(3s);
  session.events.onResult("done", "did: open Calculator");
  tick();  // 10
  session.taskRunning = true;
  tick();  // 11
  loop.advance(8s);
  session.events.onSay("Still working on it.");
  tick();  // 12
  session.taskRunning = false;
  session.events.onSay("The code on the result page is AMBER.");
  tick();  // 13
  session.taskRunning = true;
  tick();  // 14
  loop.advance(5s);
  session.taskRunning = false;
  session.events.onResult("cancelled", "cancelled");
  tick();  // 15

  std::vector<std::string> names;
  for (const std::string& line : printed) names.push_back(line.substr(0, line.rfind(" (")));
  EXPECT_EQ(
      names,
      (std::vector<std::string>{
          "PASS connects", "PASS command: open calculator \u2192 verified action + spoken reply",
          "PASS story reply starts speaking", "PASS barge-in: talking over it stops the speech",
          "PASS barge-in: answers the new question",
          "PASS pause: nothing heard or said while paused", "PASS resume: hears and answers again",
          "PASS reconnect: recovers after the connection drops", "PASS reconnect: still converses",
          "PASS hands crash: the request in flight is answered, not lost",
          "PASS hands crash: restarted and working again",
          "PASS task: starts in the background, voice stays free",
          "PASS task: answers while the task keeps working",
          "PASS task: recovers from the error page and reports the code",
          "PASS cancel: long task starts", "PASS cancel: stopping it by voice works",
          "ALL PASSED"}));
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(session.kills, 1);
  EXPECT_EQ(calculatorQuits, 2);
  EXPECT_EQ(pageFetches, 2);
  std::vector<std::string> typed;
  for (const std::string& call : session.calls) {
    if (call.rfind("type ", 0) == 0 || call == "pause" || call == "resume" || call == "drop")
      typed.push_back(call);
  }
  EXPECT_EQ(typed, (std::vector<std::string>{"resume", "pause", "resume", "drop",
                                             "type Can you go to http://127.0.0.1:1/start in "
                                             "Chrome, click Continue, and tell me the code "
                                             "on the result page?",
                                             "type How's that going?",
                                             "type Please open http://127.0.0.1:1/start in Chrome "
                                             "and keep watching it for ten minutes, "
                                             "then tell me what changed.",
                                             "type Actually, stop that task."}));
}

TEST_F(SelfTestRun, APauseThatStillHearsFailsItsRecordAndTheRunGoesOn) {
  for (const char* name : {"command", "story", "interrupt", "math", "question"}) {
    folder.write(std::string(name) + ".wav", wav(4800));
  }
  make();
  connect();
  session.events.onResult("done", "did");
  speaker->bytes += 10;
  loop.advance(100ms);
  speaker->bytes += 48001;
  loop.advance(100ms);
  ++speaker->flushes;
  loop.advance(100ms);
  session.events.onSay("four");
  loop.advance(100ms);
  session.state = "paused";
  session.events.onHeard("math heard while paused");
  loop.advance(7s);
  ASSERT_EQ(printed.back(), "FAIL pause: nothing heard or said while paused (0.0 s)");
  EXPECT_FALSE(exitStatus);
  session.state = "live";
  loop.advance(30s);
  EXPECT_EQ(printed.back(), "FAILED");
  EXPECT_EQ(printed[printed.size() - 2], "FAIL resume: hears and answers again (25.0 s)");
}

TEST_F(SelfTestRun, TheHarnessGoneLeavesTimersInert) {
  make();
  begin();
  test.reset();
  session.audio.clear();
  loop.advance(2s);
  EXPECT_TRUE(session.audio.empty());
}

}  // namespace
}  // namespace orvanel::app::selftest
