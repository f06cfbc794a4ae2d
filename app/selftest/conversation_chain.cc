// The conversation chain: after "connects", one check per row, in order. A row waits, does
// what it does first, then either polls its condition as a step (a time-out ends the run)
// or evaluates it once after a delay as a direct record (the run goes on either way).
#include <cstdint>
#include <memory>

#include "app/selftest/self_test.h"
#include "base/unicode_text.h"

namespace orvanel::app::selftest {
namespace {

// The values a check notes when it starts.
struct Notes {
  std::uint64_t bytes = 0;
  std::uint64_t flushes = 0;
  std::size_t heard = 0;
  std::size_t results = 0;
};

enum class CheckKind { kStep, kRecord };

struct ChainCheck {
  const char* name;
  CheckKind kind;
  double waitFirst;  // seconds before `first` runs
  double limit;      // a step's time limit, or a record's delay after `first`
  // Done first; false when it ended the run.
  std::function<bool(SelfTest&, Notes&)> first;
  std::function<bool(SelfTest&, Notes&)> passes;
};

bool containsFolded(const std::string& text, const std::string& needle) {
  return lowercased(text).find(lowercased(needle)) != std::string::npos;
}

bool saysFour(const SelfTest& t) {
  return t.said().find('4') != std::string::npos || containsFolded(t.said(), "four");
}

bool newResultWith(const SelfTest& t, const Notes& n, const std::string& status) {
  for (std::size_t i = n.results; i < t.results().size(); ++i) {
    if (t.results()[i].status == status) return true;
  }
  return false;
}

std::string firstTaskRequest(const SelfTest& t) {
  return "Can you go to " + t.world().startAddress +
         " in Chrome, click Continue, and tell me the code on the result page?";
}

std::string secondTaskRequest(const SelfTest& t) {
  return "Please open " + t.world().startAddress +
         " in Chrome and keep watching it for ten minutes, then tell me what changed.";
}

const std::vector<ChainCheck>& conversationChecks() {
  using K = CheckKind;
  static const std::vector<ChainCheck> checks = {
      {"command: open calculator \u2192 verified action + spoken reply", K::kStep, 0, 40,
       [](SelfTest& t, Notes& n) {
         t.world().quitCalculator();
         if (!t.speak("command")) return false;
         n.bytes = t.speaker().bytes;
         return true;
       },
       [](SelfTest& t, Notes& n) {
         bool done = false;
         for (const ActionResult& result : t.results()) done = done || result.status == "done";
         return done && t.speaker().bytes > n.bytes && t.state() == "live";
       }},
      {"story reply starts speaking", K::kStep, 0, 25,
       [](SelfTest& t, Notes& n) {
         if (!t.speak("story")) return false;
         n.bytes = t.speaker().bytes;
         return true;
       },
       [](SelfTest& t, Notes& n) { return t.speaker().bytes > n.bytes + 48000; }},
      {"barge-in: talking over it stops the speech", K::kStep, 0, 10,
       [](SelfTest& t, Notes& n) {
         t.clearSaid();
         if (!t.speak("interrupt")) return false;
         n.flushes = t.speaker().flushes;
         return true;
       },
       [](SelfTest& t, Notes& n) { return t.speaker().flushes > n.flushes; }},
      {"barge-in: answers the new question", K::kStep, 0, 25,
       [](SelfTest&, Notes&) { return true; },
       [](SelfTest& t, Notes&) { return saysFour(t) && t.state() == "live"; }},
      {"pause: nothing heard or said while paused", K::kRecord, 0, 7,
       [](SelfTest& t, Notes& n) {
         t.session()->pause();
         n.heard = t.heard().size();
         n.bytes = t.speaker().bytes;
         return t.speak("math");
       },
       [](SelfTest& t, Notes& n) {
         return t.heard().size() == n.heard && t.speaker().bytes == n.bytes &&
                t.state() == "paused";
       }},
      {"resume: hears and answers again", K::kStep, 0, 25,
       [](SelfTest& t, Notes&) {
         t.session()->resume();
         t.clearSaid();
         return t.speak("question");
       },
       [](SelfTest& t, Notes&) { return containsFolded(t.said(), "paris"); }},
      {"reconnect: recovers after the connection drops", K::kStep, 0, 20,
       [](SelfTest& t, Notes&) {
         t.session()->simulateDrop();
         return true;
       },
       [](SelfTest& t, Notes&) {
         bool offline = false;
         for (const std::string& state : t.states()) offline = offline || state == "offline";
         return offline && t.state() == "live";
       }},
      {"reconnect: still converses", K::kStep, 0, 25,
       [](SelfTest& t, Notes&) {
         t.clearSaid();
         return t.speak("math");
       },
       [](SelfTest& t, Notes&) { return saysFour(t); }},
      {"hands crash: the request in flight is answered, not lost", K::kStep, 0, 30,
       [](SelfTest& t, Notes& n) {
         t.world().quitCalculator();
         if (!t.speak("command")) return false;
         n.results = t.results().size();
         return true;
       },
       [](SelfTest& t, Notes& n) {
         if (t.state() == "working" && !t.killedHands()) t.killHandsOnce();
         return t.results().size() > n.results && t.state() == "live";
       }},
      {"hands crash: restarted and working again", K::kStep, 3, 40,
       [](SelfTest& t, Notes& n) {
         if (!t.speak("command")) return false;
         n.results = t.results().size();
         return true;
       },
       [](SelfTest& t, Notes& n) {
         return t.results().size() > n.results && t.results().back().status == "done";
       }},
      {"task: starts in the background, voice stays free", K::kStep, 0, 30,
       [](SelfTest& t, Notes&) {
         t.world().fetchStartPage();
         t.clearSaid();
         t.session()->type(firstTaskRequest(t));
         return true;
       },
       [](SelfTest& t, Notes&) { return t.session()->taskRunning() && t.state() == "live"; }},
      {"task: answers while the task keeps working", K::kStep, 8, 20,
       [](SelfTest& t, Notes&) {
         t.clearSaid();
         t.session()->type("How's that going?");
         return true;
       },
       [](SelfTest& t, Notes&) { return !t.said().empty() && t.state() == "live"; }},
      {"task: recovers from the error page and reports the code", K::kStep, 0, 240,
       [](SelfTest& t, Notes&) {
         t.clearSaid();
         return true;
       },
       [](SelfTest& t, Notes&) {
         return !t.session()->taskRunning() && containsFolded(t.said(), "amber");
       }},
      {"cancel: long task starts", K::kStep, 0, 30,
       [](SelfTest& t, Notes& n) {
         t.world().fetchStartPage();
         t.session()->type(secondTaskRequest(t));
         n.results = t.results().size();
         return true;
       },
       [](SelfTest& t, Notes&) { return t.session()->taskRunning(); }},
      {"cancel: stopping it by voice works", K::kStep, 5, 45,
       [](SelfTest& t, Notes&) {
         t.session()->type("Actually, stop that task.");
         return true;
       },
       [](SelfTest& t, Notes& n) {
         return !t.session()->taskRunning() && newResultWith(t, n, "cancelled");
       }},
  };
  return checks;
}

void runCheck(SelfTest& test, std::size_t index, std::shared_ptr<Notes> carried);

// The notes of check 14 count in check 15, so they carry from one check to the next.
void startCheck(SelfTest& test, std::size_t index, std::shared_ptr<Notes> notes) {
  const ChainCheck& check = conversationChecks()[index];
  if (!check.first(test, *notes) || test.finished()) return;
  std::weak_ptr<SelfTest> weak = test.weak_from_this();
  auto next = [weak, index, notes] {
    if (auto self = weak.lock()) runCheck(*self, index + 1, notes);
  };
  if (check.kind == CheckKind::kStep) {
    test.step(
        check.name, check.limit,
        [weak, &check, notes] {
          auto self = weak.lock();
          return self && check.passes(*self, *notes);
        },
        next);
    return;
  }
  test.after(check.limit, [weak, &check, notes, next] {
    auto self = weak.lock();
    if (!self) return;
    self->record(check.name, check.passes(*self, *notes), 0.0);
    next();
  });
}

void runCheck(SelfTest& test, std::size_t index, std::shared_ptr<Notes> carried) {
  if (test.finished()) return;
  if (index >= conversationChecks().size()) {
    test.finish(std::nullopt);
    return;
  }
  const ChainCheck& check = conversationChecks()[index];
  if (check.waitFirst > 0) {
    std::weak_ptr<SelfTest> weak = test.weak_from_this();
    test.after(check.waitFirst, [weak, index, carried] {
      if (auto self = weak.lock()) startCheck(*self, index, carried);
    });
    return;
  }
  startCheck(test, index, carried);
}

}  // namespace

void runConversationChain(SelfTest& test) { runCheck(test, 0, std::make_shared<Notes>()); }

}  // namespace orvanel::app::selftest
