/*
 * Checks how Mousepad is driven through the engine's command line: which words an action launches,
 * how the engine's JSON answers steer the next step, and that text to type reaches the child
 * through standard input. The fixture tests put a scripted launcher under EngineCommands, which
 * records the launch and writes the answer before launch returns, so they start no process.
 * MousepadDesktop builds its actions on EngineCommands, so the recorded launches show what an
 * action did and in which order. One further test runs a shell script as the engine, because only
 * a real child has entries in /proc to inspect.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "app/core/loop/fake_main_loop.h"
#include "app/core/process/fake_process_launcher.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/selftest/teaching_desktop.h"
#include "base/unique_fd.h"

namespace orvanel::app::selftest {
namespace {

// A launcher whose children answer at once from a script: each verb's answers in order,
// written to the child's output, which then closes. A verb without a scripted answer
// answers {"ok":true}; the answer kHoldOutput keeps the output open and never answers.
class ScriptedLauncher final : public ProcessLauncher {
 public:
  static constexpr char kHoldOutput[] = "<hold>";

  explicit ScriptedLauncher(MainLoop& loop) : loop_(loop) {}

  // Does all its work before it returns: records the spec, picks the answer, drains the input and
  // writes the output. The caller therefore finds the answer waiting as soon as it starts to read.
  Result<std::shared_ptr<ChildProcess>> launch(const ProcessSpec& spec) override {
    // A refused launch returns before anything is recorded, so it adds nothing to specs, children
    // or inputs.
    if (failing) return Error{"No such file or directory"};
    specs.push_back(spec);
    // The spec is already recorded at this point, so the first child gets 2001 and the second
    // 2002. Clearing specs starts the numbers over.
    auto child = std::make_shared<FakeChild>(loop_, 2000 + static_cast<int>(specs.size()));
    children.push_back(child);
    std::string answer = R"({"ok":true})";
    const std::string verb = spec.arguments.empty() ? "" : spec.arguments.front();
    // An answer is used up when it is given. With one "app-quit" answer scripted, the first quit
    // gets it and a second quit falls back to {"ok":true}.
    if (auto found = answers.find(verb); found != answers.end() && !found->second.empty()) {
      answer = found->second.front();
      found->second.pop_front();
    }
    // Added for each recorded launch, with "" when there was no input, so that inputs lines up
    // with specs as long as neither is cleared alone. The read runs to the end of the input, so
    // the caller must have finished writing it before launching.
    inputs.push_back(readAll(spec.standardInput));
    if (spec.standardOutput >= 0) {
      if (answer == kHoldOutput) {
        // The duplicate keeps the output open after the caller closes its own descriptor, so the
        // reader sees neither bytes nor an end of file and has to run into its time limit.
        held.emplace_back(::dup(spec.standardOutput));
      } else {
        // Nobody reads yet while launch is running, so a scripted answer has to fit into what the
        // descriptor takes in a single write. The check reports a short write.
        EXPECT_EQ(::write(spec.standardOutput, answer.data(), answer.size()),
                  static_cast<ssize_t>(answer.size()));
      }
    }
    return std::shared_ptr<ChildProcess>(child);
  }

  // The words of every launch, without the helper arguments that follow them.
  std::vector<std::vector<std::string>> words() const {
    std::vector<std::vector<std::string>> all;
    for (const ProcessSpec& spec : specs) {
      std::vector<std::string> w = spec.arguments;
      // Cuts the pair off only where it stands at the very end: "frontmost", "--socket",
      // "/data/s-1.sock" becomes just "frontmost", while a launch without the pair is kept whole.
      if (w.size() >= 2 && w[w.size() - 2] == "--socket") w.resize(w.size() - 2);
      all.push_back(w);
    }
    return all;
  }

  // What each launch had on its standard input ("" for none).
  static std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    // A descriptor of -1 skips the loop and gives "". A read error ends it just like the end of
    // the input, with the bytes gathered so far.
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  std::map<std::string, std::deque<std::string>> answers;
  std::vector<ProcessSpec> specs;
  std::vector<std::string> inputs;
  std::vector<std::shared_ptr<FakeChild>> children;
  std::vector<UniqueFd> held;
  bool failing = false;

 private:
  MainLoop& loop_;
};

constexpr char kMousepadFront[] =
    R"({"ok":true,"operation":"frontmost","name":"Mousepad","bundle_id":"org.xfce.mousepad","pid":7})";
// Differs from the Mousepad answer in name, bundle id and pid, so it counts as another app
// whichever of them is compared.
constexpr char kOtherFront[] =
    R"({"ok":true,"operation":"frontmost","name":"Terminal","bundle_id":"org.gnome.Terminal","pid":8})";

// Builds the chain the tests use: main loop, scripted launcher, commands, desktop. Each member
// refers to ones declared before it, so the declaration order has to stay as it is; log also comes
// before the desktop whose callback appends to it.
class MousepadHelpers : public ::testing::Test {
 protected:
  // Builds the same values on each call, so a test can call it again to get the environment it
  // expects. A limit of 0 makes a command give up on an answer that does not come.
  EngineCommandLine commandLine(double limit = 5) {
    EngineCommandLine line;
    line.executable = "/opt/orvanel/bin/orvanel";
    line.helperArguments = {"--socket", "/data/s-1.sock"};
    line.environment = {{"HOME", "/home/t"}, {"ORVANEL_BIN", "/opt/orvanel/bin/orvanel"}};
    line.limitSeconds = limit;
    return line;
  }

  FakeMainLoop loop;
  ScriptedLauncher launcher{loop};
  EngineCommands commands{launcher, commandLine()};
  std::vector<std::string> log;
  MousepadDesktop mousepad{commands, [this](std::string_view line) { log.emplace_back(line); }};
};

using Words = std::vector<std::vector<std::string>>;

// Compares the whole list of launches for each action, so a missing, extra or reordered command
// fails the case.
TEST_F(MousepadHelpers, RunEachEngineCommandByAbsolutePathWithItsArgumentVector) {
  struct Case {
    const char* what;
    std::map<std::string, std::deque<std::string>> answers;
    std::function<void(MousepadDesktop&)> call;
    Words words;
  };
  // The quit cases show the loop: "dispatched_unverified" leads to a "Don't Save" click and
  // another quit, while "verified" ends it. Two unverified answers and a verified one therefore
  // make five launches, quit, click, quit, click, quit. The clicks have no scripted answer there
  // and get {"ok":true}; a failed click ends the loop after two launches.
  const std::vector<Case> cases = {
      {"open", {}, [](MousepadDesktop& m) { m.open(); }, {{"app-launch", "org.xfce.mousepad"}}},
      {"front check", {}, [](MousepadDesktop& m) { m.inFront(); }, {{"frontmost"}}},
      {"new document",
       {{"frontmost", {kMousepadFront}}},
       [](MousepadDesktop& m) { EXPECT_TRUE(m.newDocument()); },
       {{"frontmost"}, {"key", "cmd+n", "--expect-app", "Mousepad"}}},
      {"typing",
       {{"frontmost", {kMousepadFront}}},
       [](MousepadDesktop& m) { EXPECT_TRUE(m.typeText("hello from orvanel")); },
       {{"frontmost"}, {"type", "--stdin", "--expect-app", "Mousepad"}}},
      {"the documents' text",
       {},
       [](MousepadDesktop& m) { m.documentsText(); },
       {{"targets", "--app", "Mousepad", "--role", "AXTextArea", "--top", "100"}}},
      {"quit with nothing to save",
       {{"app-quit", {R"({"ok":true,"status":"verified"})"}}},
       [](MousepadDesktop& m) { m.quitSavingNo(); },
       {{"app-quit", "Mousepad"}}},
      {"quit answering two save questions",
       {{"app-quit",
         {R"({"ok":true,"status":"dispatched_unverified"})",
          R"({"ok":true,"status":"dispatched_unverified"})",
          R"({"ok":true,"status":"verified"})"}}},
       [](MousepadDesktop& m) { m.quitSavingNo(); },
       {{"app-quit", "Mousepad"},
        {"dialog-action", "Don't Save", "--app", "Mousepad"},
        {"app-quit", "Mousepad"},
        {"dialog-action", "Don't Save", "--app", "Mousepad"},
        {"app-quit", "Mousepad"}}},
      {"quit when Mousepad is not running",
       {{"app-quit", {R"({"ok":false,"error":{"code":"app_not_found","message":"none"}})"}}},
       [](MousepadDesktop& m) { m.quitSavingNo(); },
       {{"app-quit", "Mousepad"}}},
      {"quit when no save question can be answered",
       {{"app-quit", {R"({"ok":true,"status":"dispatched_unverified"})"}},
        {"dialog-action", {R"({"ok":false,"error":{"code":"dialog_not_found","message":"no"}})"}}},
       [](MousepadDesktop& m) { m.quitSavingNo(); },
       {{"app-quit", "Mousepad"}, {"dialog-action", "Don't Save", "--app", "Mousepad"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The launcher is shared by the cases, so the launches of the previous case have to go first.
    // Assigning answers likewise drops replies that were left unused.
    launcher.specs.clear();
    launcher.answers = c.answers;
    c.call(mousepad);
    EXPECT_EQ(launcher.words(), c.words);
    for (const ProcessSpec& spec : launcher.specs) {
      EXPECT_EQ(spec.program, "/opt/orvanel/bin/orvanel");
      // Stops the test before the index below, where size() - 2 would wrap around for a shorter
      // list.
      ASSERT_GE(spec.arguments.size(), 2u);
      EXPECT_EQ(spec.arguments[spec.arguments.size() - 2], "--socket")
          << "the helper arguments follow the words";
      EXPECT_EQ(spec.environment, commandLine().environment);
      EXPECT_GE(spec.standardOutput, 0) << "every helper reads the engine's answer";
    }
  }
}

// When the front app is not known to be Mousepad, both actions must give up. An error answer and
// one that is not JSON count the same as another app.
TEST_F(MousepadHelpers, StopBeforeTypingOrPressingWhenAnotherAppIsInFront) {
  struct Case {
    const char* what;
    std::string front;
  };
  const std::vector<Case> cases = {
      {"another app", kOtherFront},
      {"no frontmost app",
       R"({"ok":false,"error":{"code":"frontmost_unavailable","message":"x"}})"},
      {"an unreadable answer", "Segmentation fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher.specs.clear();
    // Two copies, because typeText and newDocument each ask for the front app once.
    launcher.answers = {{"frontmost", {c.front, c.front}}};
    EXPECT_FALSE(mousepad.typeText("hello"));
    EXPECT_FALSE(mousepad.newDocument());
    EXPECT_EQ(launcher.words(), (Words{{"frontmost"}, {"frontmost"}}))
        << "nothing typed or pressed";
  }
}

// Here the first look finds Mousepad, and the engine's own answer to "type" or "key" decides. A
// focus error that means the input may have gone elsewhere gives false, but input_focus_required
// gives true although its "ok" is false, since nothing was typed.
TEST_F(MousepadHelpers, TheEnginesOwnFocusCheckEndsTypingOnlyForAnotherApp) {
  struct Case {
    const char* what;
    std::string answer;
    bool goesOn;
  };
  const std::vector<Case> cases = {
      {"typed", R"({"ok":true,"status":"dispatched_unverified"})", true},
      {"another app came in front",
       R"({"ok":false,"error":{"code":"frontmost_mismatch","message":"expected Mousepad, found Terminal"}})",
       false},
      {"focus moved while typing",
       R"({"ok":false,"error":{"code":"input_focus_changed","message":"focus changed"}})", false},
      {"no editable field (nothing was typed anywhere)",
       R"({"ok":false,"error":{"code":"input_focus_required","message":"x"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same answer is scripted for both verbs, because typeText launches "type" and newDocument
    // launches "key".
    launcher.answers = {
        {"frontmost", {kMousepadFront, kMousepadFront}}, {"type", {c.answer}}, {"key", {c.answer}}};
    EXPECT_EQ(mousepad.typeText("hello"), c.goesOn);
    EXPECT_EQ(mousepad.newDocument(), c.goesOn);
  }
}

TEST_F(MousepadHelpers, ReadTheTextAreasOfTheObservation) {
  struct Case {
    const char* what;
    std::string answer;
    std::string text;
  };
  // Only labels of AXTextArea targets count, each followed by a newline. A failed answer gives ""
  // even though it carries targets, and so does a "targets" value that is an object instead of a
  // list.
  const std::vector<Case> cases = {
      {"two documents, and a button the filter let through",
       R"({"ok":true,"operation":"targets","targets":[
           {"role":"AXTextArea","label":"Goodbye from the test"},
           {"role":"AXButton","label":"see you tomorrow"},
           {"role":"AXTextArea","label":"remember the dentist"}]})",
       "Goodbye from the test\nremember the dentist\n"},
      {"a failed observation",
       R"({"ok":false,"error":{"code":"accessibility_denied","message":"x"},"targets":[{"role":"AXTextArea","label":"old"}]})",
       ""},
      {"targets of the wrong shape",
       R"({"ok":true,"targets":{"targets":[{"role":"AXTextArea","label":"x"}]}})", ""},
      {"not JSON", "{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher.answers = {{"targets", {c.answer}}};
    EXPECT_EQ(mousepad.documentsText(), c.text);
  }
}

TEST_F(MousepadHelpers, AnEngineThatCannotStartOrNeverAnswersFailsTheCommand) {
  launcher.failing = true;
  Result<Json> failed = commands.run({"frontmost"});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos);
  // Has no result to check; it is called while the launcher refuses, to show that the test gets
  // past it.
  commands.start({"app-quit", "Calculator"});  // errors ignored
  launcher.failing = false;

  // With a limit of 0 seconds the held output runs into the limit at once, so the test does not
  // have to wait.
  EngineCommands impatient(launcher, commandLine(0));
  launcher.answers = {{"frontmost", {ScriptedLauncher::kHoldOutput}}};
  Result<Json> silent = impatient.run({"frontmost"});
  ASSERT_FALSE(silent.ok());
  ASSERT_FALSE(launcher.children.empty());
  // The launches refused above made no child, so the last child belongs to the impatient command.
  EXPECT_EQ(launcher.children.back()->signals, std::vector<int>{SIGKILL})
      << "a command past its limit is killed";

  // Valid JSON, but a list, so run must reject it by its shape and not by a parse error.
  launcher.answers = {{"frontmost", {"[1,2]"}}};
  EXPECT_FALSE(commands.run({"frontmost"}).ok()) << "an answer must be an object";
}

TEST_F(MousepadHelpers, TheTextToTypeTravelsOnStandardInputOnly) {
  launcher.answers = {{"frontmost", {kMousepadFront}}};
  EXPECT_TRUE(mousepad.typeText("correct horse battery staple"));
  ASSERT_EQ(launcher.specs.size(), 2u);
  // The first launch is the front check, which has no input; the second is "type" and carries the
  // text unchanged, without an added newline.
  EXPECT_EQ(launcher.inputs, (std::vector<std::string>{"", "correct horse battery staple"}));
  for (const ProcessSpec& spec : launcher.specs) {
    for (const std::string& word : spec.arguments) EXPECT_EQ(word.find("horse"), std::string::npos);
    for (const auto& [name, value] : spec.environment) {
      EXPECT_EQ(value.find("horse"), std::string::npos) << name;
    }
  }
}

// A real child, as any local user sees it in /proc while it runs: neither its command line nor
// its environment holds the text it was given to type.
TEST(EngineCommandsChild, HoldsTheTextToTypeNowhereOtherUsersCanRead) {
  // A writable array, because mkdtemp replaces the XXXXXX in place.
  char folderTemplate[] = "/tmp/orvanel-typing-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  const std::string engine = folder + "/orvanel";
  // The stand-in engine answers "frontmost" at once; for "type" it tells its pid, keeps its
  // input, and answers only once the test says so.
  {
    // The enclosing block closes the stream, so the whole script is written out before it is made
    // executable and run.
    std::ofstream script(engine);
    // The script stores its input up to the end before it tells its pid, so a pid file means the
    // text has arrived. The pid is written under another name and then moved, so the test cannot
    // read half a number.
    script << "#!/bin/sh\n"
              "if [ \"$1\" = frontmost ]; then echo '" << kMousepadFront << "'; exit 0; fi\n"
              "cat > \"$STAND_IN/input\"\n"
              "echo $$ > \"$STAND_IN/pid.new\" && mv \"$STAND_IN/pid.new\" \"$STAND_IN/pid\"\n"
              "while [ ! -e \"$STAND_IN/go\" ]; do sleep 0.01; done\n"
              "echo '{\"ok\":true}'\n";
  }
  ASSERT_EQ(::chmod(engine.c_str(), 0700), 0);

  FakeMainLoop loop;
  SpawnProcessLauncher launcher(loop);
  EngineCommandLine line;
  line.executable = engine;
  line.helperArguments = {"--socket", folder + "/s.sock"};
  line.environment = {{"HOME", folder}, {"STAND_IN", folder}, {"PATH", "/usr/bin:/bin"}};
  // Longer than the 60 seconds the test waits for the pid, so the command does not reach its limit
  // during that wait.
  line.limitSeconds = 120;
  EngineCommands commands(launcher, line);
  MousepadDesktop mousepad(commands, [](std::string_view) {});

  const std::string secret = "hunter2-correct-horse";
  bool typed = false;
  // typeText waits for the engine's answer, which comes only after the test creates "go", so it
  // needs a thread of its own. The test reads typed after the join.
  std::thread typing([&] { typed = mousepad.typeText(secret); });
  std::string pid;
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid.empty() && std::chrono::steady_clock::now() < patience) {
    std::ifstream(folder + "/pid") >> pid;
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(pid.empty()) << "the stand-in engine never ran";
  for (const char* part : {"cmdline", "environ"}) {
    SCOPED_TRACE(part);
    std::ifstream file("/proc/" + pid + "/" + part, std::ios::binary);
    // Entries in these files are separated by NUL bytes, so they are read as raw bytes to the end.
    // The extra parentheses keep the line from being parsed as a function declaration.
    const std::string seen((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // An empty read would let the search below pass without having looked at anything.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen.find("hunter2"), std::string::npos) << seen;
  }
  // Ends the script's waiting loop, so that it answers and the typing thread can finish.
  std::ofstream(folder + "/go").put('\n');
  typing.join();
  EXPECT_TRUE(typed);
  std::ifstream kept(folder + "/input", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
            secret);
  std::filesystem::remove_all(folder);
}

TEST_F(MousepadHelpers, StartingWithoutWaitingReadsNothing) {
  commands.start({"app-quit", "Calculator"});
  ASSERT_EQ(launcher.specs.size(), 1u);
  EXPECT_EQ(launcher.words(), (Words{{"app-quit", "Calculator"}}));
  // Without an output descriptor there is no answer to wait for.
  EXPECT_EQ(launcher.specs[0].standardOutput, -1);
}

}  // namespace
}  // namespace orvanel::app::selftest
