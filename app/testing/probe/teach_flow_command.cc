// The probe's `teach flow [--linger S] STEP…`: one conversation with the real recorder and
// feed on the configured desktop and the action service through Hands, whose realtime
// socket only records: it counts as connected with its setup confirmed, and every client
// event the conversation would send is printed as {"event":"send","payload":…}. The
// teaching callbacks are printed as they fire.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/hands/hands.h"
#include "app/compose/live_assembly.h"
#include "app/compose/teaching_assembly.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/hands/hands_shutdown.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/step_runner.h"
#include "app/testing/probe/teach_command.h"
#include "app/shell/desktop_permissions.h"
#include "app/teach/screen_recorder.h"
#include "app/teach/teach_screenshot.h"
#include "app/live/app_live.h"
#include "app/live/teaching/recorder_teaching.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

// Plays a scripted teaching conversation against the real recorder and prints what happens as JSON
// lines. The steps are all parsed and checked before anything is built, so the code that runs them
// reads their fields without testing again. TeachFlow then assembles the conversation, waits for
// the socket to be ready and lets StepRunner call runAt for the steps. Both the socket and the
// teaching callbacks print through one FlowPrinter, whose list of printed events is what an
// `until` step waits on. After the last step the loop keeps turning for unfinished learning and
// for the linger, and the hands are stopped before the conversation is released.
constexpr double kFlowSettleSeconds = 60;

// `fields` holds the whole step object, `op` included; `op` is kept apart for the comparisons.
struct FlowStep {
  std::string op;
  Json fields;
};

// One bad step refuses the whole script. A new op needs its name in kOps, its required fields
// checked here and a branch in runAt or runStep.
Result<std::vector<FlowStep>> parseFlowSteps(const std::vector<std::string>& texts) {
  static const std::vector<std::string> kOps = {"start", "stop",         "toggle", "cancel",
                                                "retry", "wait",         "until",  "speech_started",
                                                "heard", "response_done"};
  std::vector<FlowStep> steps;
  for (const std::string& text : texts) {
    Result<Json> parsed = parseJsonDocument(text);
    if (!parsed.ok() || !parsed.value().is_object())
      return Error{"a step is not a JSON object: " + text};
    // Braced initialisers are evaluated from left to right, so the op is read before the object is
    // moved away. A missing op becomes an empty text, which the next check refuses.
    FlowStep step{jsonString(parsed.value(), "op").value_or(""), std::move(parsed).value()};
    if (std::find(kOps.begin(), kOps.end(), step.op) == kOps.end())
      return Error{"unknown step: " + text};
    if (step.op == "wait" &&
        !(jsonNumber(step.fields, "seconds") && *jsonNumber(step.fields, "seconds") >= 0))
      return Error{"wait needs seconds"};
    if (step.op == "until") {
      const Json* events = jsonMember(step.fields, "events");
      // An empty list is refused because no event could ever satisfy it, and each name must be a
      // text because printedAny reads it as one without checking.
      bool names = events != nullptr && events->is_array() && !events->empty();
      if (names) {
        for (const Json& name : *events) names = names && name.is_string();
      }
      if (!names) return Error{"until needs a list of event names"};
      if (!(jsonNumber(step.fields, "timeout") && *jsonNumber(step.fields, "timeout") >= 0))
        return Error{"until needs a timeout"};
    }
    if (step.op == "heard" && !jsonString(step.fields, "text")) return Error{"heard needs a text"};
    steps.push_back(std::move(step));
  }
  return steps;
}

// Every line goes through here, so `until` can see which events were printed.
class FlowPrinter {
 public:
  // The event is recorded before the hook runs, so a hook that asks printedAny already sees the
  // line that woke it.
  void print(const Json& line) {
    printJson(line);
    if (const auto event = jsonString(line, "event")) printed_.push_back(*event);
    // Calls a copy, because the hook set by `until` clears onLine while it runs and would
    // otherwise destroy itself in mid-call.
    if (std::function<void()> hook = onLine) hook();
  }
  // Looks at everything printed since the start, not since the current step. If teach_started was
  // printed three steps ago, an `until` for it is met at once.
  bool printedAny(const Json& names) const {
    for (const Json& name : names) {
      if (std::find(printed_.begin(), printed_.end(), name.get<std::string>()) != printed_.end())
        return true;
    }
    return false;
  }
  std::function<void()> onLine;

 private:
  std::vector<std::string> printed_;
};

// A realtime socket that opens at once, confirms the setup and prints every event the
// client writes.
class RecordingSocket final : public WsTransport {
 public:
  RecordingSocket(MainLoop& loop, FlowPrinter& printer) : loop_(loop), printer_(printer) {}
  // Deliveries still queued in the loop see this flag and do nothing once the socket is gone.
  ~RecordingSocket() override { *alive_ = false; }

  void open(const std::string&, const std::string&, const std::string&,
            WsHandlers handlers) override {
    handlers_ = std::move(handlers);
    // Posted rather than called, so open returns to its caller before the handlers hear of the
    // connection.
    post([](WsHandlers& handlers) { handlers.opened(); });
  }
  void sendText(std::string_view text) override { sent(text); }
  // Prints the setup message like any other, then queues the service's confirmation of it for a
  // later turn. Without that reply the wait for readiness in run would have nothing to end it.
  void sendFirst(std::string text) override {
    sent(text);
    post([](WsHandlers& handlers) { handlers.message(R"({"type":"session.updated"})", false); });
  }
  void ping() override {}
  // Closing calls no handler; it only silences later sends and a later abort.
  void close(int) override { closed_ = true; }
  // Reports one failure at most: the first call marks the socket closed, and a closed socket
  // returns at once.
  void abort() override {
    if (closed_) return;
    closed_ = true;
    post([](WsHandlers& handlers) {
      handlers.failed(WsFailure{WsFailureStage::kConnection, "aborted", 0});
    });
  }

 private:
  void sent(std::string_view text) {
    if (closed_) return;
    Result<Json> parsed = parseJsonDocument(text);
    printer_.print(
        Json{{"event", "send"}, {"payload", parsed.ok() ? std::move(parsed).value() : Json(text)}});
  }
  void post(std::function<void(WsHandlers&)> deliver) {
    // The flag is captured as a shared copy because `this` may be gone when the task runs. It must
    // be tested before handlers_ is touched.
    loop_.post([alive = alive_, this, deliver = std::move(deliver)] {
      if (*alive) deliver(handlers_);
    });
  }

  MainLoop& loop_;
  FlowPrinter& printer_;
  WsHandlers handlers_;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sinks a reply's audio: the flow prints only what is sent.
class SilentSpeaker final : public ports::SpeechOutputPort {
 public:
  void play(const ports::Audio&) override {}
  void flush() override {}
};

// Owns everything the conversation uses. The order of the members matters: they are built from top
// to bottom and destroyed in reverse, so the loop, the printer, the speaker and the desktop
// outlast the hands and the live object below them.
class TeachFlow {
 public:
  TeachFlow(const ProbeContext& context, std::unique_ptr<app::ChatStore> chats,
            std::vector<FlowStep> steps, double linger)
      : context_(context),
        steps_(std::move(steps)),
        linger_(linger),
        loop_(context.options.speed),
        launcher_(loop_),
        log_(context.options.appLog, loop_.clock()),
        config_(buildConfig(context, nullptr)),
        chats_(std::move(chats)),
        backend_(shell::chooseDesktop(context.environment, context.desktopOptions,
                                      [](const std::string& line) {
                                        std::fprintf(stderr, "corvantis-probe: %s\n", line.c_str());
                                      })),
        desktop_(*backend_),
        pump_(loop_, desktop_) {
    compose::AppEnvironment environment = probeEnvironment(context, config_, loop_, launcher_, log_.tracer());
    // Set before the two assemble calls, since the hands and the conversation are both built from
    // this environment.
    environment.desktop = &desktop_;
    environment.waitOutsideDesktop = desktop_.waiting();
    hands_ = compose::assembleHands(environment);

    AppLiveSetup live;
    live.apiKey = config_.openAIKey().value_or("");
    // Lent, not given: the store stays with this object and is declared above live_, so it is
    // still there when the conversation is destroyed.
    live.chats = chats_.get();
    live.output = &speaker_;
    live.hands = hands_;
    // Each connection gets a new socket, but all of them print through the same printer, so
    // `until` sees the events of every one.
    live.connector = [this]() -> std::unique_ptr<WsTransport> {
      return std::make_unique<RecordingSocket>(loop_, printer_);
    };
    live.microphoneReady = true;
    live.makeTeaching = compose::assembleTeaching(environment, teaching_, [](const std::string& refusal) {
      // _Exit runs no destructors and flushes no streams, so the lines already printed are pushed
      // out first, then the refusal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", refusal.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    });
    live_ = compose::assembleLive(environment, std::move(live));
    // Comes last because it dereferences live_.
    wireCallbacks();
  }

  int run() {
    // The socket counts as connected with its setup confirmed before the first step.
    live_->start();
    while (!live_->realtime().isReady()) loop_.iterate(true);
    runner_.start();
    while (!stepsDone_) loop_.iterate(true);
    // Learning and archives still under way end first, within a minute.
    bool late = false;
    // The timer only sets a flag, so the loop below ends either when the work is done or when the
    // limit falls due.
    const TaskId limit = loop_.runAfter(seconds(kFlowSettleSeconds), [&late] { late = true; });
    while (!late && (live_->learningSession() || teaching_->archivesRunning() > 0)) {
      // iterate(true) may sleep until something is due, and the end of learning or of an archive
      // need not wake it. This short timer makes the condition be looked at again after 0.05
      // seconds at the latest by the loop's clock; it is cancelled each time so that unused ones
      // do not pile up.
      const TaskId wake = loop_.runAfter(seconds(0.05), [] {});
      loop_.iterate(true);
      loop_.cancel(wake);
    }
    // The task refers to a local of this function, so it must not stay behind in the loop.
    loop_.cancel(limit);
    bool lingered = false;
    loop_.runAfter(seconds(linger_), [&lingered] { lingered = true; });
    while (!lingered) loop_.iterate(true);

    // The hands are stopped while the loop can still turn, and the conversation is released only
    // afterwards, with the members it borrows still in place.
    hands::stopHandsAndWait(loop_, *hands_, context_.options.speed);
    live_.reset();
    // The status says that the script was played, not that the teaching succeeded; that is read
    // from the printed events.
    return 0;
  }

 private:
  // The event names given here are the words a script can list in `until`, so renaming one breaks
  // the scripts that wait for it.
  void wireCallbacks() {
    app::Live& live = *live_;
    live.onTeachStarted = [this] {
      // The recorder may have no directory, which is printed as null.
      const std::optional<std::string>& folder = teaching_->recorder().directory();
      printer_.print(
          Json{{"event", "teach_started"}, {"directory", folder ? Json(*folder) : Json(nullptr)}});
    };
    live.onTeachLearning = [this](const std::string& text) {
      printer_.print(Json{{"event", "teach_learning"}, {"text", text}});
    };
    live.onTeachLearned = [this](const std::string& name, const std::string& hint) {
      printer_.print(Json{{"event", "teach_learned"}, {"name", name}, {"hint", hint}});
    };
    live.onTeachFailed = [this](const std::string& text) {
      printer_.print(Json{{"event", "teach_failed"}, {"text", text}});
    };
    live.onTeachCancelled = [this] { printer_.print(Json{{"event", "teach_cancelled"}}); };
    live.onRaiseHand = [this](const std::string& question) {
      printer_.print(Json{{"event", "raise_hand"}, {"question", question}});
    };
    live.onLowerHand = [this] { printer_.print(Json{{"event", "lower_hand"}}); };
    live.onChecklist = [this](const LiveChecklist& checklist) {
      printer_.print(Json{{"event", "checklist"},
                          {"name", checklist.name},
                          {"inputs", checklist.inputs},
                          {"steps", checklist.steps},
                          {"questions", checklist.questions},
                          {"inferred", checklist.inferred}});
    };
  }

  // Runs step `index`: `wait` and an `until` not met yet pause the script.
  StepRunner::StepEnd runAt(std::size_t index) {
    const FlowStep& step = steps_[index];
    const Json& f = step.fields;
    if (step.op == "wait") return runner_.waitFor(index, *jsonNumber(f, "seconds"));
    if (step.op == "until") {
      const Json names = *jsonMember(f, "events");
      // Checked before waiting: if the event is already out, no further line may come to call the
      // hook, and the step would sit until its timeout.
      if (printer_.printedAny(names)) return StepRunner::StepEnd::kDone;
      // When the time runs out the hook is removed, so a late event cannot resume a step that is
      // already over.
      runner_.awaitResume(
          index, *jsonNumber(f, "timeout"), [this] { printer_.onLine = nullptr; },
          StepRunner::AfterTimeout::kNextTurn);
      // The names are captured by value because the hook runs after this method has returned.
      printer_.onLine = [this, names] {
        if (!runner_.awaiting() || !printer_.printedAny(names)) return;
        // Cleared before resuming: should the script go on to another `until`, clearing afterwards
        // would wipe out the hook that step had just set.
        printer_.onLine = nullptr;
        runner_.resume();
      };
      return StepRunner::StepEnd::kPaused;
    }
    runStep(step);
    return StepRunner::StepEnd::kDone;
  }

  // `wait` and `until` are dealt with in runAt, and unknown ops were refused while parsing, so the
  // chain needs no final else.
  void runStep(const FlowStep& step) {
    app::Live& live = *live_;
    using K = RealtimeEvent::Kind;
    const std::string& op = step.op;
    if (op == "start") {
      live.startTeaching();
    } else if (op == "stop") {
      live.stopTeaching();
    } else if (op == "toggle") {
      live.toggleTeaching();
    } else if (op == "cancel") {
      live.cancelTeaching();
    } else if (op == "retry") {
      live.retryLearning();
    } else if (op == "speech_started") {
      // The three service events are handed straight to the conversation and do not pass through
      // the socket, so they print no line of their own.
      live.handle(RealtimeEvent::of(K::kSpeechStarted));
    } else if (op == "heard") {
      live.handle(RealtimeEvent::heard(*jsonString(step.fields, "text"), true));
    } else if (op == "response_done") {
      live.handle(RealtimeEvent::responseDone(false));
    }
  }

  const ProbeContext& context_;
  std::vector<FlowStep> steps_;
  double linger_;
  GlibMainLoop loop_;
  StepRunner runner_{loop_, steps_.size(), [this](std::size_t index) { return runAt(index); },
                     [this] { stepsDone_ = true; }};
  SpawnProcessLauncher launcher_;
  AppLog log_;
  Config config_;
  std::unique_ptr<app::ChatStore> chats_;
  FlowPrinter printer_;
  SilentSpeaker speaker_;
  std::unique_ptr<platform::Desktop> backend_;
  SerializedDesktop desktop_;
  DesktopPump pump_;
  std::shared_ptr<hands::Hands> hands_;
  RecorderTeaching* teaching_ = nullptr;
  std::shared_ptr<app::Live> live_;
  bool stepsDone_ = false;
};

}  // namespace

int runTeachFlowCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  double linger = 0;
  std::size_t first = 0;
  // `first` is where the steps begin, after the linger option if there is one.
  if (!readLinger(arguments, linger, first)) return kUsage;
  Result<std::vector<FlowStep>> steps = parseFlowSteps(
      std::vector<std::string>(arguments.begin() + static_cast<long>(first), arguments.end()));
  if (!steps.ok()) {
    std::fprintf(stderr,
                 "corvantis-probe: %s\nusage: corvantis-probe teach flow [--linger S] STEP…\n",
                 steps.error().c_str());
    return kUsage;
  }
  // The clock and this log are declared before the flow, which takes over the store opened with
  // them, so they outlast it.
  const SystemClock clock;
  AppLog log(context.options.appLog, clock);
  std::unique_ptr<app::ChatStore> chats = openProbeChats(context, clock, log.tracer());
  if (chats == nullptr) return 1;
  // A service that has just died must fail a write, not end the probe.
  ::signal(SIGPIPE, SIG_IGN);
  TeachFlow flow(context, std::move(chats), std::move(steps).value(), linger);
  return flow.run();
}

}  // namespace orvanel::app::probe
