// One check per row, in order. A row does its moves first (each after its own wait), then
// either polls its condition as a step (a time-out ends the run) or evaluates it once as a
// direct record (the run goes on either way). A move that finds the editor not in front
// ends the run before anything is typed elsewhere.
#include "app/selftest/teaching_chain.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/selftest/teaching_fixtures.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"

namespace orvanel::app::selftest {
namespace {

constexpr char kNarration[] =
    "I'm making a new Mousepad document with a short message. The message is different every "
    "time.";

// What one run of the chain works with, and the result count a check notes when it starts
// (the one noted for the ambiguous request also counts for running the picked option).
struct TeachRun {
  SelfTest& test;
  TeachingDesktop& desktop;
  TeachingFolders folders;
  std::size_t notedResults = 0;
};

// Something done before a check is evaluated, `wait` seconds after the move before it;
// false when it ended the run.
struct Move {
  double wait;
  std::function<bool(TeachRun&)> act;
};

enum class TeachCheckKind { kStep, kRecord };

struct TeachCheck {
  const char* name;
  TeachCheckKind kind;
  double limit;  // a step's time limit; records are evaluated right after their moves
  std::vector<Move> moves;
  std::function<bool(TeachRun&)> passes;
};

bool containsText(const std::string& text, const std::string& needle) {
  return lowercased(text).find(lowercased(needle)) != std::string::npos;
}

bool newResultSince(const TeachRun& run, const std::string& status) {
  const std::vector<ActionResult>& results = run.test.results();
  for (std::size_t i = run.notedResults; i < results.size(); ++i) {
    if (results[i].status == status) return true;
  }
  return false;
}

// A new "done" result and, only then, the editor's text holding `text`.
bool doneAndShows(TeachRun& run, const std::string& text) {
  return newResultSince(run, "done") && containsText(run.desktop.documentsText(), text);
}

bool learnedOrFailed(const TeachRun& run) {
  return run.test.learnedName() || run.test.learnFailed();
}

Trace traceOf(TeachRun& run) {
  return [&run](std::string_view line) { run.test.trace(std::string(line)); };
}

Move act(double wait, std::function<void(TeachRun&)> what) {
  return Move{wait, [what = std::move(what)](TeachRun& run) {
                what(run);
                return true;
              }};
}

Move newDocument(double wait) {
  return Move{wait, [](TeachRun& run) {
                if (run.desktop.newDocument()) return true;
                run.test.finish(std::string(kEditorNotInFront));
                return false;
              }};
}

Move typeText(double wait, std::string text) {
  return Move{wait, [text = std::move(text)](TeachRun& run) {
                if (run.desktop.typeText(text)) return true;
                run.test.finish(std::string(kEditorNotInFront));
                return false;
              }};
}

Move noteResults(double wait) {
  return act(wait, [](TeachRun& run) { run.notedResults = run.test.results().size(); });
}

void writeDecoy(const TeachRun& run) {
  const std::filesystem::path folder = std::filesystem::path(run.folders.skills) / kDecoySkill;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string text = decoySkillDocument();
  if (std::FILE* file = std::fopen((folder / "skill.json").c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

const std::vector<TeachCheck>& teachingChecks() {
  using K = TeachCheckKind;
  static const std::vector<TeachCheck> checks = {
      {"teach: starts recording",
       K::kRecord,
       0,
       {act(0, [](TeachRun& run) { run.desktop.quitSavingNo(); }),
        act(1.5, [](TeachRun& run) { run.test.session()->startTeaching(); })},
       [](TeachRun& run) { return run.test.session()->teaching(); }},
      {"teach: learns a skill from the demonstration",
       K::kStep,
       150,
       {act(0, [](TeachRun& run) { run.desktop.open(); }), newDocument(3),
        typeText(1.5, "hello from orvanel"),
        act(0, [](TeachRun& run) { run.test.session()->narration(kNarration); }),
        act(2.5, [](TeachRun& run) { run.test.session()->stopTeaching(); })},
       learnedOrFailed},
      {"teach: skill has the message as an input",
       K::kRecord,
       0,
       {},
       [](TeachRun& run) { return learnedSkillHasInput(run.folders.skills, traceOf(run)); }},
      {"teach: low-fps sampling kept changed frames",
       K::kRecord,
       0,
       {},
       [](TeachRun& run) { return sampledFrames(run.folders.recordings) > 0; }},
      {"recall: finds the taught skill and runs it with a new value (teach A \u2192 run B)",
       K::kStep,
       300,
       {act(0, [](TeachRun& run) { run.desktop.quitSavingNo(); }),
        act(2,
            [](TeachRun& run) {
              run.test.session()->type(
                  "Make a new Mousepad document that says goodbye from the test");
            }),
        noteResults(0)},
       [](TeachRun& run) { return doneAndShows(run, "goodbye from the test"); }},
      {"recall: ambiguous request shows the 3 nearest options",
       K::kStep,
       40,
       {act(0,
            [](TeachRun& run) {
              writeDecoy(run);
              run.test.session()->refreshSkills();
              run.desktop.quitSavingNo();
            }),
        noteResults(3),
        act(0,
            [](TeachRun& run) {
              run.test.session()->type("Write a new message that says see you tomorrow");
            })},
       [](TeachRun& run) { return run.test.optionsShown().size() >= 2; }},
      {"recall: runs the option the user picks",
       K::kStep,
       300,
       {},
       [](TeachRun& run) { return doneAndShows(run, "see you tomorrow"); }},
      {"re-teach: learns again",
       K::kStep,
       150,
       {act(0,
            [](TeachRun& run) {
              std::error_code ignored;
              std::filesystem::remove_all(std::filesystem::path(run.folders.skills) / kDecoySkill,
                                          ignored);
              run.test.clearLearning();
            }),
        act(1.5,
            [](TeachRun& run) {
              run.test.session()->startTeaching();
              run.desktop.open();
            }),
        newDocument(3), typeText(1.5, "remember the dentist"),
        act(2.5, [](TeachRun& run) { run.test.session()->stopTeaching(); })},
       learnedOrFailed},
      {"re-teach: updates the same skill (no duplicate, old kept as a revision)",
       K::kRecord,
       0,
       {},
       [](TeachRun& run) { return skillUpdatedInPlace(run.folders.skills, traceOf(run)); }},
  };
  return checks;
}

void runCheck(std::weak_ptr<SelfTest> weak, std::shared_ptr<TeachRun> run, std::size_t index);

// Evaluates check `index` once its moves are done.
void evaluate(std::weak_ptr<SelfTest> weak, std::shared_ptr<TeachRun> run, std::size_t index) {
  const TeachCheck& check = teachingChecks()[index];
  auto next = [weak, run, index] { runCheck(weak, run, index + 1); };
  if (check.kind == TeachCheckKind::kRecord) {
    run->test.record(check.name, check.passes(*run), 0.0);
    next();
    return;
  }
  run->test.step(
      check.name, check.limit,
      [weak, run, &check] { return !weak.expired() && check.passes(*run); }, next);
}

// Does move `move` of check `index` after its wait, then the rest.
void runMoves(std::weak_ptr<SelfTest> weak, std::shared_ptr<TeachRun> run, std::size_t index,
              std::size_t move) {
  const auto self = weak.lock();
  if (!self || self->finished()) return;
  const std::vector<Move>& moves = teachingChecks()[index].moves;
  if (move >= moves.size()) {
    evaluate(weak, run, index);
    return;
  }
  const auto now = [weak, run, index, move, &moves] {
    const auto alive = weak.lock();
    if (!alive || alive->finished()) return;
    if (moves[move].act(*run)) runMoves(weak, run, index, move + 1);
  };
  if (moves[move].wait > 0) {
    self->after(moves[move].wait, now);
  } else {
    now();
  }
}

void runCheck(std::weak_ptr<SelfTest> weak, std::shared_ptr<TeachRun> run, std::size_t index) {
  const auto self = weak.lock();
  if (!self || self->finished()) return;
  if (index >= teachingChecks().size()) {
    self->finish(std::nullopt);
    return;
  }
  runMoves(weak, run, index, 0);
}

}  // namespace

std::string decoySkillDocument() {
  const Json skill = {
      {"id", kDecoySkill},
      {"name", "Write Mousepad reminder"},
      {"goal", "Create a new Mousepad document containing a short reminder."},
      {"when_to_use", "When the user wants to write down a reminder in Mousepad."},
      {"inputs",
       Json::array({Json{
           {"name", "message"}, {"description", "The reminder text."}, {"example", "buy milk"}}})},
      {"steps", Json::array({"Switch to Mousepad.", "Press Control-N.", "Type {message}."})},
      {"success", Json::array({"A new note shows {message}."})},
      {"questions", Json::array()},
  };
  Result<std::string> text = writeJson(skill);
  return text.ok() ? text.value() : std::string("{}");
}

void runTeachingChain(SelfTest& test, TeachingDesktop& desktop, TeachingFolders folders) {
  auto run = std::make_shared<TeachRun>(TeachRun{test, desktop, std::move(folders)});
  runCheck(test.weak_from_this(), std::move(run), 0);
}

}  // namespace orvanel::app::selftest
