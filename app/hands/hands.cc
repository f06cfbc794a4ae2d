// The facade of the action-service client: wiring of its two parts, the generic send and
// the typed requests with the decoding of their replies.
#include "app/hands/hands.h"

#include <locale.h>

#include <cctype>
#include <cstdlib>

#include "app/hands/request_id.h"
#include "base/json_reader.h"

namespace orvanel::app::hands {
namespace {

constexpr double kPingTimeout = 10;

// The whole text as a number in the C locale; a leading blank or any other character
// makes it unreadable.
double readNumber(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return 0;
  return value;
}

Json documentOf(const std::string& message, bool wantArray) {
  Result<Json> parsed = parseJsonDocument(message);
  if (wantArray) {
    if (!parsed.ok() || !parsed.value().is_array()) return Json::array();
    for (const Json& element : parsed.value()) {
      if (!element.is_object()) return Json::array();
    }
    return std::move(parsed).value();
  }
  if (!parsed.ok() || !parsed.value().is_object()) return Json::object();
  return std::move(parsed).value();
}

}  // namespace

std::shared_ptr<Hands> Hands::create(HandsSetup setup) {
  Trace trace = setup.trace ? setup.trace : Trace([](std::string_view) {});
  std::shared_ptr<Hands> hands(new Hands(*setup.config, trace));
  setup.trace = std::move(trace);
  hands->build(std::move(setup));
  return hands;
}

Hands::Hands(const Config& config, Trace trace) : config_(config), trace_(std::move(trace)) {}

Hands::~Hands() = default;

void Hands::build(HandsSetup setup) {
  MainLoop& loop = *setup.loop;
  const std::weak_ptr<void> owner = weak_from_this();
  supervisor_ = std::make_unique<ServiceSupervisor>(std::move(setup), owner);
  channel_ = std::make_unique<HandsChannel>(loop, trace_, owner);
  supervisor_->onLaunched = [this](UniqueFd input, UniqueFd output) {
    channel_->attach(std::move(input), std::move(output));
  };
  supervisor_->onDraining = [this] { channel_->drain(); };
  supervisor_->onEnded = [this] { channel_->detach(kRestarted); };
  supervisor_->ping = [this](std::function<void()> pong) {
    send(Json{{"type", "ping"}}, kPingTimeout, [pong = std::move(pong)](const Result& result) {
      if (result.status == "pong") pong();
    });
  };
  channel_->onReady = [this] { supervisor_->markReady(); };
  channel_->onProgress = [this](const std::string& text) { onProgress(text); };
  channel_->onCursor = [this](std::optional<Point> point) { onCursor(point); };
}

void Hands::start() { supervisor_->start(); }

void Hands::stop() { supervisor_->stop(); }

std::string Hands::send(Json request, double timeoutSeconds, Completion completion) {
  const std::string id = newRequestId();
  auto self = shared_from_this();
  start();
  if (!supervisor_->running() || !channel_->attached()) {
    completion(Result::failed(config_.handsSetupMessage()));
    return id;
  }
  channel_->send(id, std::move(request), timeoutSeconds, std::move(completion));
  return id;
}

// ---- Typed operations ----

void Hands::run(const std::string& request, std::optional<double> timeoutSeconds, Completion completion) {
  send(Json{{"type", "quick"}, {"request", request}}, timeoutSeconds.value_or(60), std::move(completion));
}

std::string Hands::startTask(const std::string& brief, QuestionHandler onQuestion, Completion completion) {
  const std::string id = send(Json{{"type", "task"}, {"brief", brief}}, 1200, std::move(completion));
  channel_->setQuestionHandler(id, std::move(onQuestion));
  return id;
}

std::string Hands::startSkill(const std::string& skill, const std::map<std::string, std::string>& inputs,
                              QuestionHandler onQuestion, Completion completion) {
  Json values = Json::object();
  for (const auto& [key, value] : inputs) values[key] = value;
  const std::string id =
      send(Json{{"type", "task"}, {"skill", skill}, {"inputs", std::move(values)}}, 1200, std::move(completion));
  channel_->setQuestionHandler(id, std::move(onQuestion));
  return id;
}

void Hands::learn(const std::string& recordingFolder, Completion completion) {
  send(Json{{"type", "learn"}, {"session", recordingFolder}}, 1200, std::move(completion));
}

void Hands::revise(const std::string& skill, const std::string& changes, Completion completion) {
  send(Json{{"type", "revise"}, {"skill", skill}, {"changes", changes}}, 120, std::move(completion));
}

void Hands::skills(std::function<void(Json)> completion) {
  send(Json{{"type", "skills"}}, 30,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, true)); });
}

void Hands::doctor(std::function<void(Json)> completion) {
  send(Json{{"type", "doctor"}}, 60,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, true)); });
}

void Hands::match(const std::string& request, std::function<void(Json)> completion) {
  send(Json{{"type", "match"}, {"request", request}}, 30,
       [completion = std::move(completion)](const Result& result) { completion(documentOf(result.message, false)); });
}

void Hands::addressing(const std::string& utterance, const std::optional<std::string>& question,
                       std::function<void(double)> completion) {
  send(Json{{"type", "addressing"}, {"utterance", utterance}, {"question", question.value_or("")}}, 10,
       [completion = std::move(completion)](const Result& result) { completion(readNumber(result.message)); });
}

void Hands::summarize(const HistoryBlock& block, std::function<void(std::optional<HistorySummary>)> completion) {
  Trace trace = trace_;
  send(Json{{"type", "summarize_block"}, {"start", block.start}, {"end", block.end}}, 50,
       [completion = std::move(completion), trace](const Result& result) {
         if (result.status == "done") {
           completion(HistorySummary::decode(result.message));
           return;
         }
         trace("History summary: " + result.message);
         completion(std::nullopt);
       });
}

std::string Hands::askHistory(const std::string& question, Completion completion) {
  return send(Json{{"type", "ask_history"}, {"question", question}}, 20, std::move(completion));
}

void Hands::cancel(const std::string& id) { (void)channel_->post(Json{{"id", id}, {"type", "cancel"}}); }

void Hands::answer(const std::string& id, const std::string& text) {
  (void)channel_->post(Json{{"id", id}, {"type", "answer"}, {"text", text}});
}

}  // namespace orvanel::app::hands
