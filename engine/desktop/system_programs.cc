// "notify" and "say": a desktop notification through notify-send and speech through
// espeak-ng, each a bounded run of a fixed program with an argument vector.
#include "engine/desktop/system_programs.h"

#include "base/json_members.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr char kNotifySend[] = "/usr/bin/notify-send";
constexpr char kEspeak[] = "/usr/bin/espeak-ng";
constexpr char kGdbus[] = "/usr/bin/gdbus";
constexpr std::int64_t kNotificationTimeoutMs = 5'000;
constexpr std::int64_t kSpeechTimeoutMs = 60'000;
constexpr std::int64_t kSmallOutputCap = 65'536;
constexpr std::size_t kBodyLimit = 4'096;
constexpr std::size_t kSpeechLimit = 16'384;

// A program argument ends at its first NUL, so a text holding one would arrive shortened.
bool travelsAsArgument(const std::string& text) { return text.find('\0') == std::string::npos; }

Json invalidNotification() {
  return failure("invalid_notification", "notification body must be 1 to 4096 UTF-8 bytes");
}

// What a failed notification says when no service on the session bus answers for
// notifications (or there is no session bus at all).
constexpr char kNoNotificationService[] =
    "no notification service answers on the session bus (org.freedesktop.Notifications)";

Json invalidSpeech() {
  return failure("invalid_speech", "speech text must be 1 to 16384 UTF-8 bytes");
}

}  // namespace

ProgramRunner boundedProgramRunner(const Environment& environment) {
  return [&environment](const ProgramRun& run) {
    return BoundedProcess::run(run.executable, run.arguments, environment, run.timeoutMilliseconds,
                               run.maximumOutputBytes);
  };
}

bool programSucceeded(const BoundedProcessResult& result) {
  return result.status == 0 && !result.timedOut && !result.exceeded;
}

ProgramRun notificationRun(const std::string& title, const std::string& body) {
  std::string escaped;
  escaped.reserve(body.size());
  for (char c : body) {
    escaped += c;
    if (c == '\\') escaped += '\\';
  }
  return ProgramRun{kNotifySend, {"--", title, escaped}, kNotificationTimeoutMs, kSmallOutputCap};
}

ProgramRun notificationServiceProbeRun() {
  return ProgramRun{kGdbus,
                    {"call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                     "/org/freedesktop/Notifications", "--method",
                     "org.freedesktop.Notifications.GetServerInformation", "--timeout", "5"},
                    kNotificationTimeoutMs + 1'000,
                    kSmallOutputCap};
}

ProgramRun speechRun(const std::string& text, const std::optional<std::string>& voice) {
  ProgramRun run{kEspeak, {}, kSpeechTimeoutMs, kSmallOutputCap};
  if (voice) run.arguments = {"-v", *voice};
  run.arguments.push_back("--");
  run.arguments.push_back(text);
  return run;
}

Json deliverNotificationWith(const Json& request, const ProgramRunner& runner) {
  const std::optional<std::string> body = jsonString(request, "body");
  if (!body || body->empty() || body->size() > kBodyLimit || !travelsAsArgument(*body))
    return invalidNotification();
  const std::string title = jsonStringOr(request, "title", "Orvanel");
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "notify"}, {"status", "planned"}, {"dry_run", true}});
  if (!travelsAsArgument(title)) return invalidNotification();
  const Result<BoundedProcessResult> run = runner(notificationRun(title, *body));
  if (!run.ok()) return failure("notification_failed", run.error());
  if (!programSucceeded(run.value())) {
    // notify-send fails alike for every cause; a session without a notification service is
    // the common one, and asking the service itself tells it apart.
    const Result<BoundedProcessResult> asked = runner(notificationServiceProbeRun());
    if (!asked.ok() || !programSucceeded(asked.value()))
      return failure("notification_failed", kNoNotificationService);
    return failure("notification_failed", "the fixed notification adapter failed");
  }
  return ok(Json{{"operation", "notify"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"exactly_once", true}});
}

Json speakWith(const Json& request, const ProgramRunner& runner) {
  const std::optional<std::string> text = jsonString(request, "text");
  if (!text || text->empty() || text->size() > kSpeechLimit || !travelsAsArgument(*text))
    return invalidSpeech();
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "say"}, {"status", "planned"}, {"dry_run", true}});
  const std::optional<std::string> voice = jsonString(request, "voice");
  if (voice && !travelsAsArgument(*voice)) return invalidSpeech();
  const Result<BoundedProcessResult> run = runner(speechRun(*text, voice));
  if (!run.ok()) return failure("speech_failed", run.error());
  if (!programSucceeded(run.value()))
    return failure("speech_failed", "the system speech synthesizer failed");
  return ok(Json{
      {"operation", "say"}, {"status", "completed"}, {"verified", true}, {"exactly_once", true}});
}

}  // namespace orvanel::engine
