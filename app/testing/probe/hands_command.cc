// The probe's `hands` command: runs a script of steps against Hands on the GLib loop and
// prints one JSON line per event, in arrival order.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/core/files/bounded_file.h"
#include "app/hands/hands.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/hands/hands_shutdown.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/step_runner.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

constexpr std::size_t kMaxRequestFile = 64 * kMiB;

struct Step {
  std::string op;
  Json fields;
  std::string requestText;  // "run": the request, read from request_file when given
};

// Parses and checks every step before anything runs; the error text on failure.
Result<std::vector<Step>> parseSteps(const std::vector<std::string>& texts) {
  static const std::vector<std::string> kOps = {"start", "stop", "wait", "send", "run", "task", "skill", "learn",
                                                 "revise", "skills", "doctor", "match", "addressing", "summarize",
                                                 "ask_history", "cancel"};
  std::vector<Step> steps;
  for (const std::string& text : texts) {
    Result<Json> parsed = parseJsonDocument(text);
    if (!parsed.ok() || !parsed.value().is_object()) return Error{"a step is not a JSON object: " + text};
    Step step;
    step.fields = std::move(parsed).value();
    step.op = jsonString(step.fields, "op").value_or("");
    if (std::find(kOps.begin(), kOps.end(), step.op) == kOps.end()) return Error{"unknown step: " + text};
    if (step.op == "run") {
      if (auto file = jsonString(step.fields, "request_file")) {
        std::optional<std::string> content = readBoundedFile(*file, kMaxRequestFile);
        if (!content) return Error{"cannot read " + *file};
        step.requestText = std::move(*content);
      } else if (auto request = jsonString(step.fields, "request")) {
        step.requestText = *request;
      } else {
        return Error{"run needs request or request_file"};
      }
    }
    if (step.op == "send" && !(step.fields.contains("request") && step.fields["request"].is_object())) {
      return Error{"send needs a request object"};
    }
    if (step.op == "cancel") {
      const auto index = jsonNumber(step.fields, "step");
      if (!index || *index < 0 || *index >= static_cast<double>(steps.size())) return Error{"cancel needs an earlier step"};
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

class HandsScript {
 public:
  HandsScript(const ProbeContext& context, std::vector<Step> steps, double linger)
      : context_(context),
        steps_(std::move(steps)),
        linger_(linger),
        loop_(context.options.speed),
        launcher_(loop_),
        log_(context.options.appLog, loop_.clock()),
        config_(buildConfig(context, nullptr)),
        ids_(steps_.size()) {
    hands_ = makeProbeHands(context, config_, loop_, launcher_, log_.tracer());
    hands_->onProgress = [](const std::string& text) { printJson(Json{{"event", "progress"}, {"message", text}}); };
    hands_->onCursor = [](std::optional<hands::Hands::Point> point) {
      if (point) {
        printJson(Json{{"event", "cursor"}, {"x", point->x}, {"y", point->y}});
      } else {
        printJson(Json{{"event", "cursor"}});
      }
    };
  }

  int run() {
    runner_.start();
    while (!stepsDone_ || outstanding_ > 0) loop_.iterate(true);
    bool lingered = false;
    loop_.runAfter(seconds(linger_), [&lingered] { lingered = true; });
    while (!lingered) loop_.iterate(true);

    for (const pid_t pid : hands::stopHandsAndWait(loop_, *hands_, context_.options.speed)) {
      printJson(Json{{"event", "killed"}, {"pid", pid}});
    }
    return 0;
  }

 private:
  hands::Hands::Completion resultPrinter(std::size_t index) {
    ++outstanding_;
    return [this, index](const hands::Hands::Result& result) {
      printJson(Json{{"event", "result"},
                     {"step", index},
                     {"status", result.status},
                     {"message", result.message},
                     {"evidence", result.evidence},
                     {"ms", result.ms}});
      --outstanding_;
    };
  }

  std::function<void(Json)> valuePrinter(std::size_t index, const char* event) {
    ++outstanding_;
    return [this, index, event](Json value) {
      printJson(Json{{"event", event}, {"step", index}, {"value", std::move(value)}});
      --outstanding_;
    };
  }

  hands::Hands::QuestionHandler questionHandler(std::size_t index) {
    auto asked = std::make_shared<std::size_t>(0);
    return [this, index, asked](const std::string& text) {
      printJson(Json{{"event", "question"}, {"step", index}, {"text", text}});
      const Json& answers = steps_[index].fields.value("answers", Json::array());
      if (answers.is_array() && *asked < answers.size() && answers[*asked].is_string()) {
        hands_->answer(ids_[index], answers[*asked].get<std::string>());
      }
      ++*asked;
    };
  }

  void printId(std::size_t index) { printJson(Json{{"event", "id"}, {"step", index}, {"id", ids_[index]}}); }

  StepRunner::StepEnd runStep(std::size_t index) {
    const Step& step = steps_[index];
    const Json& f = step.fields;
    const auto text = [&f](const char* key) { return jsonString(f, key).value_or(""); };
    if (step.op == "wait") return runner_.waitFor(index, jsonNumber(f, "seconds").value_or(0));
    if (step.op == "start") {
      hands_->start();
    } else if (step.op == "stop") {
      hands_->stop();
    } else if (step.op == "send") {
      ids_[index] = hands_->send(f["request"], jsonNumber(f, "timeout").value_or(60), resultPrinter(index));
      printId(index);
    } else if (step.op == "run") {
      hands_->run(step.requestText, jsonNumber(f, "timeout"), resultPrinter(index));
    } else if (step.op == "task") {
      ids_[index] = hands_->startTask(text("brief"), questionHandler(index), resultPrinter(index));
      printId(index);
    } else if (step.op == "skill") {
      std::map<std::string, std::string> inputs;
      if (f.contains("inputs") && f["inputs"].is_object()) {
        for (const auto& [key, value] : f["inputs"].items()) {
          if (value.is_string()) inputs[key] = value.get<std::string>();
        }
      }
      ids_[index] = hands_->startSkill(text("skill"), inputs, questionHandler(index), resultPrinter(index));
      printId(index);
    } else if (step.op == "learn") {
      hands_->learn(text("folder"), resultPrinter(index));
    } else if (step.op == "revise") {
      hands_->revise(text("skill"), text("changes"), resultPrinter(index));
    } else if (step.op == "skills") {
      hands_->skills(valuePrinter(index, "skills"));
    } else if (step.op == "doctor") {
      hands_->doctor(valuePrinter(index, "doctor"));
    } else if (step.op == "match") {
      hands_->match(text("request"), valuePrinter(index, "match"));
    } else if (step.op == "addressing") {
      auto print = valuePrinter(index, "addressing");
      hands_->addressing(text("utterance"), jsonString(f, "question"), [print](double value) { print(Json(value)); });
    } else if (step.op == "summarize") {
      auto print = valuePrinter(index, "summary");
      const hands::HistoryBlock block{jsonNumber(f, "start").value_or(0), jsonNumber(f, "end").value_or(0)};
      hands_->summarize(block, [print](std::optional<hands::HistorySummary> summary) {
        print(summary ? Json{{"title", summary->title}, {"summary", summary->summary}} : Json(nullptr));
      });
    } else if (step.op == "ask_history") {
      ids_[index] = hands_->askHistory(text("question"), resultPrinter(index));
      printId(index);
    } else if (step.op == "cancel") {
      hands_->cancel(ids_[static_cast<std::size_t>(*jsonNumber(f, "step"))]);
    }
    return StepRunner::StepEnd::kDone;
  }

  const ProbeContext& context_;
  std::vector<Step> steps_;
  double linger_;
  GlibMainLoop loop_;
  SpawnProcessLauncher launcher_;
  AppLog log_;
  Config config_;
  std::vector<std::string> ids_;
  std::shared_ptr<hands::Hands> hands_;
  int outstanding_ = 0;
  bool stepsDone_ = false;
  // Each step on its own loop turn, so that what one step sent is under way before the next.
  StepRunner runner_{loop_, steps_.size(), [this](std::size_t index) { return runStep(index); },
                     [this] { stepsDone_ = true; }, StepRunner::AfterStep::kNextTurn};
};

}  // namespace

int runHandsCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  double linger = 0;
  std::size_t first = 0;
  if (!readLinger(arguments, linger, first)) return kUsage;
  Result<std::vector<Step>> steps =
      parseSteps(std::vector<std::string>(arguments.begin() + static_cast<long>(first), arguments.end()));
  if (!steps.ok()) {
    std::fprintf(stderr, "corvantis-probe: %s\n", steps.error().c_str());
    return kUsage;
  }
  // A service that has just died must fail a write, not end the probe.
  ::signal(SIGPIPE, SIG_IGN);
  HandsScript script(context, std::move(steps).value(), linger);
  return script.run();
}

}  // namespace orvanel::app::probe
