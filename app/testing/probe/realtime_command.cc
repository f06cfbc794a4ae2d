// The probe's `realtime` command: runs a script of steps against one RealtimeClient on the
// GLib loop and prints one JSON line per client event, in arrival order.
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/core/files/bounded_file.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/step_runner.h"
#include "app/speech/realtime/beast_ws_transport.h"
#include "app/speech/live_preview.h"
#include "app/speech/realtime/realtime_client.h"
#include "app/speech/voice_preview.h"
#include "app/live/tools/live_tool_catalogue.h"
#include "base/clock.h"
#include "platform/audio/audio_selection.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

constexpr std::size_t kMaxImageFile = 16 * kMiB;
constexpr int kCloseWaitMs = 1500;
constexpr double kDefaultAwaitSeconds = 30;

struct RealtimeStep {
  std::string op;
  Json fields;
  std::vector<RealtimeImage> images;  // "context": the pictures, read before anything runs
};

Result<std::vector<RealtimeStep>> parseRealtimeSteps(const std::vector<std::string>& texts) {
  static const std::vector<std::string> kOps = {
      "connect",        "retry_now",      "restart_for_voice", "simulate_drop", "wait",        "await",
      "audio",          "clear_input",    "cancel_response",   "create_response", "silent_think", "preview_voice",
      "system_message", "user_text",      "system_note",       "history_note",  "tool_result", "context",
      "delete_item",    "skills",         "teaching",          "interrupt",     "set_voice",
      "host",           "preview",        "preview_stop"};
  std::vector<RealtimeStep> steps;
  for (const std::string& text : texts) {
    Result<Json> parsed = parseJsonDocument(text);
    if (!parsed.ok() || !parsed.value().is_object()) return Error{"a step is not a JSON object: " + text};
    RealtimeStep step;
    step.fields = std::move(parsed).value();
    step.op = jsonString(step.fields, "op").value_or("");
    if (std::find(kOps.begin(), kOps.end(), step.op) == kOps.end()) return Error{"unknown step: " + text};
    if (step.op == "wait" && !jsonNumber(step.fields, "seconds")) return Error{"wait needs seconds"};
    if (step.op == "await" && !jsonString(step.fields, "event")) return Error{"await needs an event"};
    if (step.op == "audio" && !jsonWholeNumber(step.fields, "bytes")) return Error{"audio needs bytes"};
    if (step.op == "context") {
      const Json* images = jsonMember(step.fields, "images");
      if (images != nullptr && images->is_array()) {
        for (const Json& image : *images) {
          const std::string file = jsonStringOr(image, "file", "");
          std::optional<std::string> bytes = readBoundedFile(file, kMaxImageFile);
          if (!bytes) return Error{"cannot read " + file};
          step.images.push_back(RealtimeImage{std::move(*bytes), jsonStringOr(image, "detail", "")});
        }
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

const char* eventName(RealtimeEvent::Kind kind) {
  using K = RealtimeEvent::Kind;
  switch (kind) {
    case K::kHeard: return "heard";
    case K::kAudio: return "audio";
    case K::kSay: return "say";
    case K::kToolCall: return "tool_call";
    case K::kResponseDone: return "response_done";
    case K::kDisconnected: return "disconnected";
    case K::kError: return "error";
    case K::kFatal: return "fatal";
    case K::kReady: return "ready";
    case K::kSpeechStarted: return "speech_started";
    case K::kSpeechStopped: return "speech_stopped";
    case K::kResponseStarted: return "response_started";
  }
  return "";
}

Json eventLine(const RealtimeEvent& event) {
  using K = RealtimeEvent::Kind;
  Json line{{"event", eventName(event.kind)}};
  switch (event.kind) {
    case K::kHeard:
      line["text"] = event.text;
      line["final"] = event.final;
      break;
    case K::kAudio:
      line["bytes"] = event.audio.size();
      break;
    case K::kSay:
      line["text"] = event.text;
      break;
    case K::kToolCall:
      line["call_id"] = event.callId;
      line["name"] = event.name;
      line["arguments"] = event.arguments;
      break;
    case K::kResponseDone:
      line["had_tool_call"] = event.hadToolCall;
      break;
    case K::kDisconnected:
      line["reason"] = event.text;
      break;
    case K::kError:
      line["text"] = event.text;
      break;
    case K::kFatal:
      line["problem"] = event.text;
      line["fix"] = event.fix;
      break;
    default:
      break;
  }
  return line;
}

// The conversation's side of the voice preview, as the probe plays it: flags set by the
// `host` step (paused and nothing else by default) and state changes printed.
class ProbePreviewHost final : public LivePreviewHost {
 public:
  explicit ProbePreviewHost(std::function<RealtimeClient&()> client) : client_(std::move(client)) {}

  void set(const Json& fields) {
    paused_ = jsonIsTrue(fields, "paused");
    textConversation_ = jsonIsTrue(fields, "text_conversation");
    responding_ = jsonIsTrue(fields, "responding");
    teaching_ = jsonIsTrue(fields, "teaching");
    task_ = jsonIsTrue(fields, "task");
  }

  bool paused() const override { return paused_; }
  bool textConversation() const override { return textConversation_; }
  bool responding() const override { return responding_; }
  void setResponding(bool responding) override { responding_ = responding; }
  bool teaching() const override { return teaching_; }
  bool taskRunning() const override { return task_; }
  void enterConnecting() override { printJson(Json{{"event", "state"}, {"state", "connecting"}}); }
  void recomputeState() override { printJson(Json{{"event", "state"}, {"state", "paused"}}); }
  void restartForVoice() override { client_().restartForVoice(); }
  void requestVoicePreview() override { client_().previewVoice(); }
  void cancelResponse() override { client_().cancelResponse(); }

 private:
  std::function<RealtimeClient&()> client_;
  bool paused_ = true;
  bool textConversation_ = false;
  bool responding_ = false;
  bool teaching_ = false;
  bool task_ = false;
};

class RealtimeScript {
 public:
  RealtimeScript(const ProbeContext& context, AppPreferences& preferences, const Config& config, std::string key,
                 std::optional<std::string> url, std::vector<RealtimeStep> steps, double linger)
      : preferences_(preferences),
        steps_(std::move(steps)),
        linger_(linger),
        loop_(context.options.speed),
        log_(context.options.appLog, loop_.clock()),
        environment_(context.environment),
        host_([this]() -> RealtimeClient& { return *client_; }),
        preview_(host_, loop_) {
    client_ = std::make_unique<RealtimeClient>(std::move(key), loop_, beastWsConnector(io_, loop_),
                                               realtimeEndpoint(config, std::move(url)), log_.tracer(),
                                               liveToolCatalogue());
    client_->onEvent = [this](const RealtimeEvent& event) { onEvent(event); };
  }

  int run() {
    runner_.start();
    while (!finished_) loop_.iterate(true);
    // Closes the socket with 1001; the client reports nothing more.
    samplePlayer_.reset();
    client_.reset();
    io_.drain(kCloseWaitMs);
    return 0;
  }

 private:
  void onEvent(const RealtimeEvent& event) {
    if (finished_) return;
    printJson(eventLine(event));
    runner_.eventSeen(eventName(event.kind));
    (void)preview_.offer(event);
  }

  // Prints a line of the probe's own and resumes an `await` for it.
  void printEvent(const Json& line) {
    if (finished_) return;
    printJson(line);
    runner_.eventSeen(jsonStringOr(line, "event", ""));
  }

  void runPreview(std::size_t index, const Json& fields) {
    const std::optional<std::string> out = jsonString(fields, "out");
    const bool play = jsonIsTrue(fields, "play");
    preview_.previewVoice([this, index, out, play](std::optional<std::string> audio, const std::string& message) {
      const std::string bytes = audio.value_or("");
      printEvent(Json{{"event", "preview"}, {"step", index}, {"bytes", bytes.size()}, {"message", message}});
      if (out) {
        std::ofstream file(*out, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      if (play && audio) playSample(bytes);
    });
  }

  // Hands the preview's audio to the voice sample player, as the app does.
  void playSample(const std::string& bytes) {
    if (!samplePlayer_) {
      Result<std::unique_ptr<platform::AudioLayer>> layer = platform::audioFromEnvironment(environment_, loop_.clock());
      if (!layer.ok()) {
        printEvent(Json{{"event", "error"}, {"domain", "AudioDevice"}, {"code", 1}, {"message", layer.error()}});
        return;
      }
      audioLayer_ = std::move(layer).value();
      samplePlayer_ = std::make_unique<::orvanel::app::VoicePreview>(*audioLayer_, loop_);
    }
    const auto failure = samplePlayer_->play(std::as_bytes(std::span(bytes.data(), bytes.size())),
                                             [this] { printEvent(Json{{"event", "finished"}}); });
    if (failure) {
      printEvent(Json{{"event", "error"}, {"domain", failure->domain}, {"code", failure->code}, {"message", failure->message}});
    }
  }

  // Runs step `index`: `wait` and `await` pause the script.
  StepRunner::StepEnd runAt(std::size_t index) {
    const RealtimeStep& step = steps_[index];
    if (step.op == "wait") return runner_.waitFor(index, *jsonNumber(step.fields, "seconds"));
    if (step.op == "await") {
      const double timeout = jsonNumber(step.fields, "timeout").value_or(kDefaultAwaitSeconds);
      return runner_.awaitEvent(index, *jsonString(step.fields, "event"), timeout,
                                [index] { printJson(Json{{"event", "timeout"}, {"step", index}}); });
    }
    runStep(index, step);
    return StepRunner::StepEnd::kDone;
  }

  void runStep(std::size_t index, const RealtimeStep& step) {
    RealtimeClient& client = *client_;
    const Json& f = step.fields;
    const std::string& op = step.op;
    if (op == "connect") client.connect();
    else if (op == "retry_now") client.retryNow();
    else if (op == "restart_for_voice") client.restartForVoice();
    else if (op == "simulate_drop") client.simulateDrop();
    else if (op == "audio") {
      const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(0, *jsonWholeNumber(f, "bytes")));
      const std::int64_t count = jsonWholeNumber(f, "count").value_or(1);
      std::size_t sample = 0;
      for (std::int64_t i = 0; i < count; ++i) client.sendAudio(testTone(bytes, sample));
    } else if (op == "clear_input") client.clearInput();
    else if (op == "cancel_response") client.cancelResponse();
    else if (op == "create_response") client.createResponse();
    else if (op == "silent_think") client.silentThink();
    else if (op == "preview_voice") client.previewVoice();
    else if (op == "system_message") client.sendSystemMessage(jsonStringOr(f, "text", ""));
    else if (op == "user_text") client.sendUserText(jsonStringOr(f, "text", ""));
    else if (op == "system_note") client.addSystemNote(jsonStringOr(f, "text", ""));
    else if (op == "history_note") client.replaceHistoryNote(jsonStringOr(f, "text", ""));
    else if (op == "tool_result") {
      const Json* respond = jsonMember(f, "respond");
      const bool value = client.sendToolResult(jsonStringOr(f, "call_id", ""), jsonStringOr(f, "output", ""),
                                               respond == nullptr || !respond->is_boolean() || respond->get<bool>());
      printJson(Json{{"event", "returned"}, {"step", index}, {"value", value}});
    } else if (op == "context") {
      const bool value = client.addContext(jsonStringOr(f, "id", ""), jsonStringOr(f, "text", ""), step.images);
      printJson(Json{{"event", "returned"}, {"step", index}, {"value", value}});
    } else if (op == "delete_item") client.deleteItem(jsonStringOr(f, "id", ""));
    else if (op == "skills") {
      const Json* skills = jsonMember(f, "skills");
      client.setSkills(skills ? *skills : Json::array());
    } else if (op == "teaching") client.setTeaching(jsonIsTrue(f, "on"));
    else if (op == "interrupt") client.userInterrupted();
    else if (op == "set_voice") preferences_.setVoice(jsonStringOr(f, "voice", ""));
    else if (op == "host") host_.set(f);
    else if (op == "preview") runPreview(index, f);
    else if (op == "preview_stop") preview_.stopForPauseOrResume();
  }

  AppPreferences& preferences_;
  std::vector<RealtimeStep> steps_;
  double linger_;
  GlibMainLoop loop_;
  StepRunner runner_{loop_, steps_.size(), [this](std::size_t index) { return runAt(index); },
                     [this] { loop_.runAfter(seconds(linger_), [this] { finished_ = true; }); }};
  AppLog log_;
  WsIoThread io_;
  Environment environment_;
  std::unique_ptr<RealtimeClient> client_;
  ProbePreviewHost host_;
  LivePreview preview_;
  // Made when a preview is played: the audio layer of ORVANEL_AUDIO on the loop's clock.
  std::unique_ptr<platform::AudioLayer> audioLayer_;
  std::unique_ptr<::orvanel::app::VoicePreview> samplePlayer_;
  bool finished_ = false;
};

int realtimeUsage(const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: %s\nusage: corvantis-probe [global options] realtime [--url URL] "
                       "[--for SECONDS] STEP…\n", why.c_str());
  return kUsage;
}

}  // namespace

int runRealtimeCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  std::optional<std::string> url;
  double linger = 0;
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at].rfind("--", 0) == 0) {
    if (at + 1 >= arguments.size()) return realtimeUsage("missing value for " + arguments[at]);
    const std::string& value = arguments[at + 1];
    if (arguments[at] == "--url") {
      url = value;
    } else if (arguments[at] == "--for") {
      char* end = nullptr;
      linger = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(linger >= 0) || !std::isfinite(linger)) {
        return realtimeUsage("--for needs a number of seconds");
      }
    } else {
      return realtimeUsage("unknown option " + arguments[at]);
    }
    at += 2;
  }
  Result<std::vector<RealtimeStep>> steps =
      parseRealtimeSteps(std::vector<std::string>(arguments.begin() + static_cast<long>(at), arguments.end()));
  if (!steps.ok()) return realtimeUsage(steps.error());

  return runWithRealtimeKey(context, [&](AppPreferences& preferences, const Config& config, std::string key) {
    ::signal(SIGPIPE, SIG_IGN);
    RealtimeScript script(context, preferences, config, std::move(key), std::move(url), std::move(steps).value(),
                          linger);
    return script.run();
  });
}

}  // namespace orvanel::app::probe
