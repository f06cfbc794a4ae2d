// The probe's `live` command: builds one conversation as the app does, with stand-ins that
// print what they are given, runs a script of steps against it on the GLib loop and prints
// one JSON line per callback, in the order they fire.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/hands/hands.h"
#include "app/compose/live_assembly.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/hands/hands_shutdown.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/step_runner.h"
#include "app/live/app_live.h"
#include "app/live/live_links.h"
#include "app/speech/realtime/beast_ws_transport.h"
#include "base/base64.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

// Milliseconds passed to the socket thread's drain, after the conversation has been let go.
constexpr int kLiveCloseWaitMs = 1500;
constexpr double kDefaultUntilSeconds = 10;
// One chunk goes out per kMicChunkSeconds, so 4800 bytes every 0.1 s makes 48000 bytes per second;
// changing one constant alone changes that rate.
constexpr std::size_t kMicChunkBytes = 4800;
constexpr double kMicChunkSeconds = 0.1;

// `fields` holds the whole step object, `op` included; `op` is pulled out so that steps can be
// told apart without another lookup.
struct LiveStep {
  std::string op;
  Json fields;
};

// Checks the whole script before anything runs, and the first bad step rejects all of it. runAt
// and runStep rely on this: they dereference `seconds`, `match`, `chunks` and `index` without
// testing them again. Fields not checked here are optional and get defaults there.
Result<std::vector<LiveStep>> parseLiveSteps(const std::vector<std::string>& texts) {
  // Keep in step with runAt and runStep: an op listed here but without a branch there would pass
  // and do nothing.
  static const std::vector<std::string> kOps = {
      "start",     "mic",       "resume",          "pause",  "toggle",  "audio",
      "type",      "interrupt", "point",           "screen", "sharing", "pick",
      "stop_task", "recording", "history_changed", "drop",   "wait",    "until"};
  std::vector<LiveStep> steps;
  for (const std::string& text : texts) {
    Result<Json> parsed = parseJsonDocument(text);
    if (!parsed.ok() || !parsed.value().is_object())
      return Error{"a step is not a JSON object: " + text};
    // Braced initialisers are evaluated left to right, so `op` is read before the document is
    // moved into `fields`; swapping the members would read a moved-from value.
    LiveStep step{jsonString(parsed.value(), "op").value_or(""), std::move(parsed).value()};
    if (std::find(kOps.begin(), kOps.end(), step.op) == kOps.end())
      return Error{"unknown step: " + text};
    if (step.op == "wait" && !jsonNumber(step.fields, "seconds"))
      return Error{"wait needs seconds"};
    // An empty match object is accepted, and it is met by whatever line lies in the searched
    // range.
    if (step.op == "until" &&
        !(jsonMember(step.fields, "match") && jsonMember(step.fields, "match")->is_object())) {
      return Error{"until needs a match object"};
    }
    if (step.op == "audio" && !jsonWholeNumber(step.fields, "chunks"))
      return Error{"audio needs chunks"};
    if (step.op == "pick" && !jsonWholeNumber(step.fields, "index"))
      return Error{"pick needs an index"};
    steps.push_back(std::move(step));
  }
  return steps;
}

// Every line the command prints goes through here, so `until` can look back at them.
class Printer {
 public:
  // The line is stored before the hook runs, so a waiting `until` already finds it in
  // matchedSince.
  void print(const Json& line) {
    printJson(line);
    lines_.push_back(line);
    // A copy: the hook may clear itself.
    if (std::function<void()> hook = onLine) hook();
  }
  std::size_t count() const { return lines_.size(); }
  // Looks for one line, from index `first` on, that holds every member of `match` with an equal
  // value. Extra members are ignored: {"cb":"onState"} matches {"cb":"onState","value":"x"}, but
  // nested values must be equal as a whole. With no line at or after `first` the answer is false.
  bool matchedSince(std::size_t first, const Json& match) const {
    for (std::size_t i = first; i < lines_.size(); ++i) {
      bool all = true;
      for (const auto& [key, value] : match.items()) {
        const Json* member = jsonMember(lines_[i], key);
        if (member == nullptr || *member != value) {
          all = false;
          break;
        }
      }
      if (all) return true;
    }
    return false;
  }
  // A single slot, set while an `until` waits and cleared when it is met or times out.
  std::function<void()> onLine;

 private:
  // Lines are only appended, so a count taken earlier stays valid as a starting index.
  std::vector<Json> lines_;
};

// Prints the byte count of the audio instead of playing it.
class PrintingSpeaker final : public ports::SpeechOutputPort {
 public:
  explicit PrintingSpeaker(Printer& printer) : printer_(printer) {}
  void play(const ports::Audio& audio) override {
    printer_.print(Json{{"event", "play"}, {"bytes", audio.size()}});
  }
  void flush() override { printer_.print(Json{{"event", "flush"}}); }

 private:
  Printer& printer_;
};

class ScriptedScreen final : public ScreenReader {
 public:
  ScriptedScreen(Printer& printer, MainLoop& loop) : printer_(printer), loop_(loop) {}
  // Empty until the first `screen` step, so a capture before that completes with no snapshot.
  std::optional<ScreenSnapshot> next;
  double delay = 0;
  // The snapshot and the delay are taken when the capture begins. A `screen` step that runs while
  // one is pending affects later captures only.
  void capture(bool, std::function<void(std::optional<ScreenSnapshot>)> completion) override {
    printer_.print(Json{{"event", "capture"}});
    loop_.runAfter(seconds(delay),
                   [completion = std::move(completion), snapshot = next] { completion(snapshot); });
  }
  std::string voiceText(const std::string& text) const override { return text; }

 private:
  Printer& printer_;
  MainLoop& loop_;
};

// The note travels in two halves: blocks() signals that there is one, and note() gives its text
// when handed a list that is not empty.
class ScriptedHistory final : public LiveHistory {
 public:
  ScriptedHistory(MainLoop& loop, std::optional<std::string> note)
      : loop_(loop), note_(std::move(note)) {}
  void blocks(WallTime, std::function<void(Json)> completion) override {
    // With a note this is a list of one empty object, otherwise an empty list. The object's
    // content does not matter, as note() tests only whether the list is empty.
    Json blocks = note_ ? Json::array({Json::object()}) : Json::array();
    loop_.post([completion = std::move(completion), blocks] { completion(blocks); });
  }
  std::string note(const Json& blocks) const override {
    return note_ && !blocks.empty() ? *note_ : "";
  }
  // Whatever the query, the answer is the no-match text, delivered through the loop rather than
  // from inside the call.
  void search(const std::string&, std::function<void(std::string)> completion) override {
    loop_.post([completion = std::move(completion)] { completion(EmptyHistory::kNoMatch); });
  }

 private:
  MainLoop& loop_;
  std::optional<std::string> note_;
};

// A recorder that records only while the script says so (the `recording` step); it starts
// nothing itself and a stopped recording has no actions.
class ScriptedTeaching final : public LiveTeaching {
 public:
  explicit ScriptedTeaching(Printer& printer) : printer_(printer) {}
  bool recording = false;
  bool isRecording() const override { return recording; }
  std::optional<std::string> start() override { return std::string("Teaching isn't scripted here."); }
  // Ends the recording as well as reporting it, so a second stop without a new `recording` step
  // returns nothing.
  std::optional<TeachSummary> stop() override {
    if (!recording) return std::nullopt;
    recording = false;
    TeachSummary summary;
    summary.directory = "/scripted";
    return summary;
  }
  void narration(const std::string& text) override {
    // Speech outside a recording, and empty text, leave no line.
    if (recording && !text.empty()) printer_.print(Json{{"event", "narration"}, {"text", text}});
  }
  void extractFrames(const TeachSummary&, std::function<void()> done) override { done(); }
  void archive(const TeachSummary&, const std::string&) override {}
  void startFeed() override {}
  void stopFeed() override {}
  void feedAction(const std::string&) override {}
  void feedMilestone(const std::string&) override {}
  void userSpeaking() override {}

 private:
  Printer& printer_;
};

class LiveScript {
 public:
  LiveScript(const ProbeContext& context, AppPreferences& preferences, const Config& config,
             std::string key, std::unique_ptr<app::ChatStore> chats, std::vector<LiveStep> steps,
             double linger, std::optional<std::string> historyNote)
      : context_(context),
        steps_(std::move(steps)),
        linger_(linger),
        loop_(context.options.speed),
        launcher_(loop_),
        log_(context.options.appLog, loop_.clock()),
        chats_(std::move(chats)),
        speaker_(printer_) {
    compose::AppEnvironment environment = probeEnvironment(context, config, loop_, launcher_, log_.tracer());
    environment.preferences = &preferences;
    // Assembled first because the conversation is given a share of the same hands that run() later
    // stops.
    hands_ = compose::assembleHands(environment);

    auto screen = std::make_unique<ScriptedScreen>(printer_, loop_);
    screen_ = screen.get();
    auto teaching = std::make_unique<ScriptedTeaching>(printer_);
    teaching_ = teaching.get();
    AppLiveSetup live;
    live.apiKey = std::move(key);
    live.chats = chats_.get();
    live.output = &speaker_;
    live.hands = hands_;
    live.connector = beastWsConnector(io_, loop_);
    // The script starts with no microphone; a `mic` step with `ready` true turns it on.
    live.microphoneReady = false;
    live.screen = std::move(screen);
    live.history = std::make_unique<ScriptedHistory>(loop_, historyNote);
    auto history = static_cast<ScriptedHistory*>(live.history.get());
    history_ = history;
    live.teaching = std::move(teaching);
    live_ = compose::assembleLive(environment, std::move(live));
    // Needs live_ to exist, and must come before run() so that no callback of the first step is
    // missed.
    wireCallbacks();
  }

  // Runs the steps, then keeps the loop turning for the linger time so that late callbacks still
  // print, then reports the final state and tears down. An `until` that times out shows up only as
  // a printed line; the result is 0 all the same.
  int run() {
    runner_.start();
    while (!stepsDone_) loop_.iterate(true);
    bool lingered = false;
    // The flag is captured by reference; it outlives the timer because the loop below ends only
    // once the timer has set it.
    loop_.runAfter(seconds(linger_), [&lingered] { lingered = true; });
    while (!lingered) loop_.iterate(true);
    // Read before the teardown, so the line shows where the script left the conversation.
    // Callbacks stay wired while the hands stop, so other lines may follow it.
    printer_.print(Json{{"event", "end"},
                        {"paused", live_->paused()},
                        {"state", ports::liveStateName(live_->state())},
                        {"task_running", live_->taskRunning()}});

    // Order matters: the hands are stopped while the loop and the conversation still exist, then
    // the conversation is released, and only then is the socket thread drained.
    hands::stopHandsAndWait(loop_, *hands_, context_.options.speed);
    live_.reset();
    io_.drain(kLiveCloseWaitMs);
    return 0;
  }

 private:
  void callback(const char* name) { printer_.print(Json{{"cb", name}}); }
  void callback(const char* name, Json value) {
    printer_.print(Json{{"cb", name}, {"value", std::move(value)}});
  }

  void wireCallbacks() {
    app::Live& live = *live_;
    live.onState = [this](ports::LiveState state) {
      callback("onState", ports::liveStateName(state));
    };
    live.onHeard = [this](const std::string& text) { callback("onHeard", text); };
    live.onSay = [this](const std::string& text) { callback("onSay", text); };
    live.onProgress = [this](const std::string& text) { callback("onProgress", text); };
    live.onTaskQuestion = [this](std::optional<std::string> question) {
      // No question is printed as a null value, so the line always carries a `value` member.
      callback("onTaskQuestion", question ? Json(*question) : Json(nullptr));
    };
    live.onHandsResult = [this](const hands::HandsResult& result) {
      // The printed name is `onResult`, not the name of the member, and a `match` has to use the
      // printed one.
      printer_.print(Json{{"cb", "onResult"},
                          {"status", result.status},
                          {"message", result.message},
                          {"evidence", result.evidence},
                          {"ms", result.ms}});
    };
    live.onError = [this](const std::string& text) { callback("onError", text); };
    live.onFatal = [this](const std::string& problem, const std::string& fix) {
      printer_.print(Json{{"cb", "onFatal"}, {"problem", problem}, {"fix", fix}});
    };
    live.onPointedReady = [this] { callback("onPointedReady"); };
    live.onTeachStarted = [this] { callback("onTeachStarted"); };
    live.onTeachCancelled = [this] { callback("onTeachCancelled"); };
    live.onTeachFailed = [this](const std::string& text) { callback("onTeachFailed", text); };
    live.onTeachLearning = [this](const std::string& text) { callback("onTeachLearning", text); };
    live.onTeachLearned = [this](const std::string& name, const std::string& hint) {
      printer_.print(Json{{"cb", "onTeachLearned"}, {"name", name}, {"hint", hint}});
    };
    live.onRaiseHand = [this](const std::string& question) { callback("onRaiseHand", question); };
    live.onLowerHand = [this] { callback("onLowerHand"); };
    live.onSkillOptions = [this](const app::Live::SkillOptions& options,
                                 std::function<void(std::size_t)> pick) {
      Json pairs = Json::array();
      for (const auto& [name, goal] : options) pairs.push_back(Json::array({name, goal}));
      // Stored before printing, since the printed line can satisfy an `until` whose next step is
      // `pick`, and that step needs this function.
      pick_ = std::move(pick);
      printer_.print(Json{{"cb", "onSkillOptions"}, {"options", pairs}});
    };
    live.onChecklist = [this](const LiveChecklist& checklist) {
      printer_.print(Json{{"cb", "onChecklist"},
                          {"name", checklist.name},
                          {"inputs", checklist.inputs},
                          {"steps", checklist.steps},
                          {"questions", checklist.questions},
                          {"inferred", checklist.inferred}});
    };
  }

  // Runs step `index`: `wait`, `audio` and an `until` not met yet pause the script.
  StepRunner::StepEnd runAt(std::size_t index) {
    const LiveStep& step = steps_[index];
    const Json& f = step.fields;
    // An `until` also sees what the step before it printed: a state the step before
    // reached at once must not be missed.
    const std::size_t previousBegan = stepBegan_;
    stepBegan_ = printer_.count();
    if (step.op == "wait") return runner_.waitFor(index, *jsonNumber(f, "seconds"));
    if (step.op == "audio") {
      // With zero or one chunk, sendChunks runs the following steps before it returns. Reporting a
      // pause in that case too keeps this pass from going on to them a second time.
      sendChunks(index, std::max<std::int64_t>(0, *jsonWholeNumber(f, "chunks")));
      return StepRunner::StepEnd::kPaused;
    }
    if (step.op == "until") {
      const std::size_t first = previousBegan;
      const Json match = *jsonMember(f, "match");
      // Already met by an earlier line, so no timer or hook is set up.
      if (printer_.matchedSince(first, match)) return StepRunner::StepEnd::kDone;
      const double timeout = jsonNumber(f, "timeout").value_or(kDefaultUntilSeconds);
      // The wait is registered before the hook is set, because the hook does nothing unless the
      // runner is awaiting.
      runner_.awaitResume(
          index, timeout,
          [this, index] {
            // Cleared before the timeout line is printed; otherwise that line would run the hook,
            // and a match on {"event":"timeout"} would count as met.
            printer_.onLine = nullptr;
            printer_.print(Json{{"event", "timeout"}, {"step", index}});
          },
          StepRunner::AfterTimeout::kNextTurn);
      printer_.onLine = [this, first, match] {
        if (!runner_.awaiting() || !printer_.matchedSince(first, match)) return;
        // Cleared before resuming: the next step may be an `until` that installs its own hook,
        // which clearing afterwards would wipe out.
        printer_.onLine = nullptr;
        runner_.resume();
      };
      return StepRunner::StepEnd::kPaused;
    }
    runStep(index, step);
    return StepRunner::StepEnd::kDone;
  }

  // Sends one chunk per call and schedules itself for the rest. With 3 chunks they go at 0, 0.1
  // and 0.2 s, and the next step starts right after the third, with no trailing gap.
  void sendChunks(std::size_t index, std::int64_t left) {
    // Reached only when the step asked for no chunks, since the chain ends at `left == 1`.
    if (left <= 0) {
      runner_.runFrom(index + 1);
      return;
    }
    live_->micAudio(std::string(kMicChunkBytes, '\0'));
    if (left == 1) {
      runner_.runFrom(index + 1);
      return;
    }
    loop_.runAfter(seconds(kMicChunkSeconds), [this, index, left] { sendChunks(index, left - 1); });
  }

  // Handles the ops that finish in one call; `wait`, `audio` and `until` are dealt with in runAt.
  // What a step sets off may print later, which is why scripts follow it with an `until`.
  void runStep(std::size_t index, const LiveStep& step) {
    app::Live& live = *live_;
    const Json& f = step.fields;
    const std::string& op = step.op;
    if (op == "start")
      live.start();
    else if (op == "mic")
      live.setMicrophoneReady(jsonIsTrue(f, "ready"));
    else if (op == "resume")
      live.resume();
    else if (op == "pause")
      live.pause();
    else if (op == "toggle")
      live.togglePause();
    else if (op == "type") {
      live.type(jsonStringOr(f, "text", ""), jsonString(f, "thread"));
    } else if (op == "interrupt") {
      const bool value = live.interruptReply();
      printer_.print(Json{{"event", "interrupt"}, {"step", index}, {"value", value}});
    } else if (op == "point") {
      PointedNote note;
      note.text = jsonStringOr(f, "text", "");
      if (const Json* images = jsonMember(f, "images"); images != nullptr && images->is_array()) {
        for (const Json& image : *images) {
          // Entries that are not strings are skipped, and the rest keep their order.
          if (!image.is_string()) continue;
          // The texts are sent as they are: the probe's images need not be real JPEG.
          note.images.push_back(
              base64Decode(image.get<std::string>()).value_or(image.get<std::string>()));
        }
      }
      live.point(note);
    } else if (op == "screen") {
      // Replaces the whole snapshot: a missing `app` or `text` becomes empty and a missing `delay`
      // becomes 0, rather than keeping earlier values.
      screen_->next = ScreenSnapshot{jsonStringOr(f, "app", ""), jsonStringOr(f, "text", "")};
      screen_->delay = std::max(0.0, jsonNumber(f, "delay").value_or(0));
    } else if (op == "sharing")
      live.setScreenSharing(jsonIsTrue(f, "on"));
    else if (op == "pick") {
      // Does nothing until options have been offered. A negative index is raised to 0, as casting
      // -1 to an unsigned size would give a huge number. The function is kept, so a later `pick`
      // calls it again.
      if (pick_)
        pick_(static_cast<std::size_t>(std::max<std::int64_t>(0, *jsonWholeNumber(f, "index"))));
    } else if (op == "stop_task")
      live.stopTask();
    else if (op == "recording")
      teaching_->recording = jsonIsTrue(f, "on");
    else if (op == "history_changed") {
      if (history_->onSummariesChanged) history_->onSummariesChanged();
    } else if (op == "drop")
      live.realtime().simulateDrop();
  }

  const ProbeContext& context_;
  std::vector<LiveStep> steps_;
  double linger_;
  GlibMainLoop loop_;
  // Must stay below loop_ and steps_: members are initialised in declaration order, and this reads
  // both.
  StepRunner runner_{loop_, steps_.size(), [this](std::size_t index) { return runAt(index); },
                     [this] { stepsDone_ = true; }};
  SpawnProcessLauncher launcher_;
  AppLog log_;
  std::unique_ptr<app::ChatStore> chats_;
  Printer printer_;
  PrintingSpeaker speaker_;
  WsIoThread io_;
  std::shared_ptr<hands::Hands> hands_;
  // These three point into objects handed over to the conversation, so they must not be used after
  // live_ is released in run().
  ScriptedScreen* screen_ = nullptr;
  ScriptedTeaching* teaching_ = nullptr;
  ScriptedHistory* history_ = nullptr;
  // Declared after the speaker, chats and socket thread it was given, so it is destroyed before
  // them if run() has not released it already.
  std::shared_ptr<app::Live> live_;
  std::function<void(std::size_t)> pick_;
  bool stepsDone_ = false;
  std::size_t stepBegan_ = 0;  // lines printed when the current step began
};

// Returns the usage exit code so that callers can print and leave in one statement.
int liveUsage(const std::string& why) {
  std::fprintf(
      stderr,
      "corvantis-probe: %s\nusage: corvantis-probe [global options] live [--linger SECONDS] "
      "[--history-note TEXT] STEP…\n",
      why.c_str());
  return kUsage;
}

}  // namespace

// Options come first, each followed by its value, and the first argument not starting with `--`
// begins the steps. For `--linger 2 STEP`, the steps start at index 2.
int runLiveCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  double linger = 0.5;
  std::optional<std::string> historyNote;
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at].rfind("--", 0) == 0) {
    if (at + 1 >= arguments.size()) return liveUsage("missing value for " + arguments[at]);
    const std::string& value = arguments[at + 1];
    if (arguments[at] == "--linger") {
      char* end = nullptr;
      linger = std::strtod(value.c_str(), &end);
      // Refuses text with no number, trailing characters (`1.5s` stops at the `s`), negatives and
      // infinity. Writing `!(linger >= 0)` rather than `linger < 0` also catches NaN.
      if (end == value.c_str() || *end != '\0' || !(linger >= 0) || !std::isfinite(linger)) {
        return liveUsage("--linger needs a number of seconds");
      }
    } else if (arguments[at] == "--history-note") {
      historyNote = value;
    } else {
      return liveUsage("unknown option " + arguments[at]);
    }
    at += 2;
  }
  Result<std::vector<LiveStep>> steps = parseLiveSteps(
      std::vector<std::string>(arguments.begin() + static_cast<long>(at), arguments.end()));
  // A malformed script ends here, before a key is obtained or chats are opened.
  if (!steps.ok()) return liveUsage(steps.error());

  // The callback moves the steps and the note out of the enclosing function, so it can be run only
  // once.
  return runWithRealtimeKey(context, [&](AppPreferences& preferences, const Config& config, std::string key) {
    const SystemClock clock;
    // Serves the opening of the chats, which happens before the script exists; the script makes
    // its own log on its loop's clock.
    AppLog log(context.options.appLog, clock);
    std::unique_ptr<app::ChatStore> chats = openProbeChats(context, clock, log.tracer());
    if (chats == nullptr) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    // Declared last so that it is destroyed first, while the clock and log the chats were opened
    // with are still alive.
    LiveScript script(context, preferences, config, std::move(key), std::move(chats), std::move(steps).value(),
                      linger, std::move(historyNote));
    return script.run();
  });
}

}  // namespace orvanel::app::probe
