/*
 * Plays the teaching chain from the first demonstration to the re-teaching on a fake clock, with a
 * scripted session and editor in place of real ones. A test moves the run on by advancing the
 * loop, and between advances it supplies what the chain waits for: skill and recording files,
 * session events, and the editor's text. What the chain did is read back from the recorded calls,
 * the printed lines, the exit status and the report. Files have to be in place before the event
 * that makes the chain look at them. The last test checks the re-teach folder rule directly,
 * without a harness.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/core/loop/fake_main_loop.h"
#include "app/selftest/teaching_chain.h"
#include "app/selftest/teaching_fixtures.h"
#include "app/selftest/tests/selftest_scripted_session.h"
#include "base/json_reader.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app::selftest {
namespace {

using test_support::readFile;
using test_support::TempDirectory;
using namespace std::chrono_literals;

// The editor as the test plays it: every call is one line; the front check holds for the
// first `frontChecks` calls that need it.
class ScriptedEditor final : public TeachingDesktop {
 public:
  // Opening and quitting need no front check, so both are recorded even when frontChecks is 0.
  void open() override { calls.push_back("open"); }
  void quitSavingNo() override { calls.push_back("quit"); }
  // Each call uses up one check. With frontChecks at 1, newDocument() succeeds and the typeText()
  // after it returns false without recording anything.
  bool inFront() override { return frontChecks-- > 0; }
  bool newDocument() override {
    if (!inFront()) return false;
    calls.push_back("new");
    return true;
  }
  bool typeText(const std::string& text) override {
    if (!inFront()) return false;
    calls.push_back("type " + text);
    return true;
  }
  std::string documentsText() override {
    // Counted so that a test can tell whether the chain has looked at the text yet.
    ++textReads;
    return text;
  }

  std::vector<std::string> calls;
  int frontChecks = 100;
  std::string text;
  int textReads = 0;
};

// A harness on the fake loop that runs the teaching chain with a scripted session and editor.
struct TeachingHarness {
  // The callbacks capture this and the setup holds the address of loop, so a harness must stay
  // where it was built. The members are all constructed before this body runs, although they are
  // declared further down.
  TeachingHarness() {
    SelfTestSetup setup;
    setup.loop = &loop;
    setup.directory = folder.path();
    setup.only = "teach";
    setup.trace = [this](std::string_view line) { log.emplace_back(line); };
    setup.print = [this](const std::string& line) { printed.push_back(line); };
    setup.reportPath = folder / "report.json";
    setup.apiKey = "test-key";
    setup.makeSession = [this](const std::string&,
                               SpeakerCounts&) -> Result<std::unique_ptr<SelfTestSession>> {
      // Each session made here is bound to the same Shared, so the test can set state and read
      // calls without holding the session itself.
      return std::unique_ptr<SelfTestSession>(std::make_unique<ScriptedSession>(session));
    };
    setup.teachingChain = [this](SelfTest& test) {
      // Both folders lie inside the temporary folder but are not created here. Until a test writes
      // into them, the chain finds no skill and no recording.
      runTeachingChain(test, editor, TeachingFolders{skills(), recordings()});
    };
    // Only stores the status, so the test process lives on and can check it.
    setup.exit = [this](int status) { exitStatus = status; };
    test = SelfTest::create(std::move(setup));
  }
  std::string skills() const { return folder / "skills"; }
  std::string recordings() const { return folder / "teach"; }
  void connect() {
    test->run();
    // The scripted session stays "connecting" until this line. The state is set after run() and
    // before the loop advances, so the next turns of the loop see a live session.
    session.state = "live";
    loop.advance(100ms);
  }
  // The lines printed after "PASS connects".
  std::vector<std::string> checks() const {
    std::vector<std::string> lines;
    for (const std::string& line : printed) {
      if (line.rfind("PASS connects", 0) == 0) continue;
      // Without the seconds: "PASS name (1.2 s)" → "PASS name".
      lines.push_back(line.substr(0, line.rfind(" (")));
    }
    return lines;
  }
  void learned(const std::string& name) { session.events.onTeachLearned(name); }
  void result(const std::string& status) { session.events.onResult(status, "ok"); }

  TempDirectory folder;
  FakeMainLoop loop;
  ScriptedSession::Shared session;
  ScriptedEditor editor;
  std::vector<std::string> log;
  std::vector<std::string> printed;
  // Empty until the harness asks to exit, which tells a run still waiting from one that ended with
  // 0.
  std::optional<int> exitStatus;
  // Declared last, so this reference is released first, while the loop, session and editor it
  // works with still exist.
  std::shared_ptr<SelfTest> test;
};

// Inheriting the harness gives each TEST_F a fresh one with its members in direct reach. The table
// test below builds its own instead, because it needs one for each case.
class TeachingChainRun : public ::testing::Test, public TeachingHarness {};

TEST_F(TeachingChainRun, RunsTheNineChecksInOrderAndPassesWhenEachHolds) {
  connect();
  EXPECT_EQ(editor.calls, std::vector<std::string>{"quit"});
  loop.advance(1500ms);
  EXPECT_EQ(checks(), std::vector<std::string>{"PASS teach: starts recording"});

  // The demonstration: open, a new document, the message, the narration, stop.
  loop.advance(8s);
  EXPECT_EQ(editor.calls,
            (std::vector<std::string>{"quit", "open", "new", "type hello from orvanel"}));
  EXPECT_EQ(session.calls.back(), "stopTeaching");
  EXPECT_NE(std::find(session.calls.begin(), session.calls.end(),
                      "narration I'm making a new Mousepad document with a short message. The "
                      "message is different every time."),
            session.calls.end());
  // The example differs in case from the typed "hello from orvanel" and still has to pass the
  // input check. This file and the recording are written before learned(), since the checks on
  // them follow that event.
  folder.write("skills/notes/skill.json",
               R"({"inputs":[{"name":"message","example":"Hello from Orvanel"}]})");
  folder.write("teach/2026-01-01/events.jsonl",
               "{\"source\":\"sample\"}\n{\"source\":\"click\"}\n");
  learned("notes");
  loop.advance(100ms);

  // Recall with a new value: a done result alone is not enough, the text must show it.
  loop.advance(2100ms);
  EXPECT_EQ(session.calls.back(),
            "type Make a new Mousepad document that says goodbye from the test");
  result("done");
  loop.advance(1s);
  EXPECT_GT(editor.textReads, 0);
  // The four are the recording, learning, input and sampling checks. The recall has neither passed
  // nor failed, as the editor's text is still empty.
  EXPECT_EQ(checks().size(), 4u) << "still waiting for the text";
  editor.text = "Goodbye from the test\n";
  loop.advance(100ms);

  // The decoy is written and offered beside the taught skill; the Mousepad one is picked.
  const Json decoy =
      parseJsonDocument(readFile(skills() + "/selftest-notes-decoy/skill.json")).value();
  EXPECT_EQ(decoy["name"], "Write Mousepad reminder");
  EXPECT_EQ(decoy["steps"][1], "Press Control-N.");
  loop.advance(3100ms);
  EXPECT_EQ(session.calls.back(), "type Write a new message that says see you tomorrow");
  // Stays empty if the chain never answers the offer, so a missing pick cannot be mistaken for
  // index 0. The wanted name stands second for the same reason.
  std::optional<std::size_t> picked;
  session.events.onSkillOptions({"Write notes", "Write Mousepad reminder"},
                                [&picked](std::size_t index) { picked = index; });
  EXPECT_EQ(picked, 1u);
  loop.advance(100ms);
  // Here the text is in place before the done result, the reverse of the first recall, so both
  // orders are covered.
  editor.text = "see you tomorrow";
  result("done");
  loop.advance(100ms);

  // Taught again: the decoy is gone, the skill keeps a revision beside it.
  loop.advance(9s);
  EXPECT_FALSE(std::filesystem::exists(skills() + "/selftest-notes-decoy"));
  EXPECT_EQ(std::vector<std::string>(editor.calls.end() - 3, editor.calls.end()),
            (std::vector<std::string>{"open", "new", "type remember the dentist"}));
  // The dot in "notes.1" marks it as a revision of the skill. "notes" stays as the only current
  // one, which the last check needs.
  folder.write("skills/notes.1/skill.json", "{}");
  learned("notes");
  loop.advance(100ms);

  // Comparing the whole list also fixes the order and rules out a FAIL line or an extra check.
  EXPECT_EQ(checks(),
            (std::vector<std::string>{
                "PASS teach: starts recording", "PASS teach: learns a skill from the demonstration",
                "PASS teach: skill has the message as an input",
                "PASS teach: low-fps sampling kept changed frames",
                "PASS recall: finds the taught skill and runs it with a new value (teach A \u2192 "
                "run B)",
                "PASS recall: ambiguous request shows the 3 nearest options",
                "PASS recall: runs the option the user picks", "PASS re-teach: learns again",
                "PASS re-teach: updates the same skill (no duplicate, old kept as a revision)",
                "ALL PASSED"}));
  EXPECT_EQ(printed.back(), "ALL PASSED");
  EXPECT_EQ(exitStatus, 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "selftest skills after re-teach: notes, notes.1"),
            log.end());
}

TEST_F(TeachingChainRun, AFailedDemonstrationPassesItsStepAndTheFailedRecordsLetTheRunGoOn) {
  connect();
  loop.advance(10s);
  // Ends the wait for a learned skill. No skill or recording was written, so the two file checks
  // fail, yet they are recorded without ending the run and the recall request still goes out.
  session.events.onTeachFailed("Nothing was learned.");
  loop.advance(100ms);
  loop.advance(2100ms);
  EXPECT_EQ(session.calls.back(),
            "type Make a new Mousepad document that says goodbye from the test")
      << "the run went on past the failed records";
  EXPECT_EQ(checks(), (std::vector<std::string>{
                          "PASS teach: starts recording",
                          "PASS teach: learns a skill from the demonstration",
                          "FAIL teach: skill has the message as an input",
                          "FAIL teach: low-fps sampling kept changed frames",
                      }));
  loop.advance(1s);
  EXPECT_FALSE(exitStatus) << "still waiting for the recalled skill";
  EXPECT_EQ(editor.textReads, 0) << "the text is only read once a done result exists";
}

TEST(TeachingChain, StopsBeforeTypingAnywhereWhenMousepadIsNotInFront) {
  struct Case {
    const char* what;
    int frontChecks;
    std::vector<std::string> calls;
  };
  // With 0 checks the new document is refused; with 1 it is made and the typing is refused. The
  // calls stop at that point in each case.
  const std::vector<Case> cases = {
      {"at the new document", 0, {"quit", "open"}},
      {"at the message", 1, {"quit", "open", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TeachingHarness run;
    // Set before connect() so that the limit holds from the start of the run.
    run.editor.frontChecks = c.frontChecks;
    run.connect();
    run.loop.advance(10s);
    EXPECT_EQ(run.editor.calls, c.calls);
    // Guards the end() - 2 below, which needs at least two printed lines.
    ASSERT_GE(run.printed.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(run.printed.end() - 2, run.printed.end()),
              (std::vector<std::string>{std::string("FATAL ") + kEditorNotInFront, "FAILED"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(std::count(run.session.calls.begin(), run.session.calls.end(), "stopTeaching"), 0)
        << "nothing after the stop";
    EXPECT_EQ(parseJsonDocument(readFile(run.folder / "report.json")).value()["fatal"],
              kEditorNotInFront);
  }
}

TEST(TeachingFixtures, ARetaughtSkillPassesOnlyAsOneSkillWithARevision) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool passes;
  };
  // A name with a dot is a revision, and one starting with "selftest-" is ignored. What remains
  // must be exactly one skill, with at least one revision beside it: "notes", "notes-2" and
  // "notes.1" make two skills and fail, while "notes.1" alone makes none.
  const std::vector<Case> cases = {
      {"one skill, one revision", {"notes", "notes.20260101"}, true},
      {"a leftover self-test folder does not count", {"notes", "notes.1", "selftest-x"}, true},
      {"a duplicate skill", {"notes", "notes-2", "notes.1"}, false},
      {"no revision kept", {"notes"}, false},
      {"only revisions", {"notes.1"}, false},
      {"no skills folder", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory folder;
    // With no entries nothing is written, so the skills folder itself does not exist.
    for (const std::string& entry : c.entries)
      folder.write("skills/" + entry + "/skill.json", "{}");
    std::vector<std::string> log;
    EXPECT_EQ(skillUpdatedInPlace(folder / "skills",
                                  [&log](std::string_view line) { log.emplace_back(line); }),
              c.passes);
    // One line is logged whatever the outcome, even without a folder. The assertion also protects
    // the access to log[0].
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("selftest skills after re-teach: ", 0), 0u);
  }
}

}  // namespace
}  // namespace orvanel::app::selftest
