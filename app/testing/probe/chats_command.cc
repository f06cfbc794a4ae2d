// The probe's `chats` command: builds one chat store and runs a script of steps against it,
// one JSON line per step, with the store's callbacks printed as they fire.
//   chats [--dir DIR] [--in-memory] [--read-only] STEP…
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/log/app_log.h"
#include "app/chats/chat_document.h"
#include "app/chats/chat_store.h"
#include "app/testing/probe/probe_setup.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/simulated_clock.h"

namespace orvanel::app::probe {
namespace {

// The fields each op needs; "id" may also be null (no thread).
struct OpShape {
  const char* op;
  std::vector<const char*> texts;  // required text fields
  bool id;
};

// A new op needs a row here and a branch in runStep ahead of its end: an op that no branch takes
// falls through to the sleep, which reads "seconds" without testing. The static table is built
// once, so the iterators that stepProblem takes from separate calls belong to one vector.
const std::vector<OpShape>& opShapes() {
  static const std::vector<OpShape> shapes = {
      {"record", {"text"}, false},       {"begin", {"text", "kind"}, false},
      {"append", {"role", "text"}, true}, {"select", {}, true},
      {"end", {}, false},                 {"session", {}, false},
      {"delete", {}, true},               {"add_task", {"task", "kind"}, true},
      {"finish_task", {"task", "status"}, true}, {"remove_task", {"task"}, true},
      {"update", {}, true},               {"task_title", {}, true},
      {"recover", {}, false},             {"remove_fixtures", {}, false},
      {"result_path", {"text"}, false},   {"title", {"text"}, false},
      {"list", {}, false},                {"thread", {}, true},
      {"advance", {}, false},             {"sleep", {}, false},
  };
  return shapes;
}

int chatsUsage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe [global options] chats [--dir DIR] [--in-memory] "
               "[--read-only] STEP…\n",
               why.c_str());
  return kUsage;
}

// Checks one step's fields; the problem, or nothing.
std::optional<std::string> stepProblem(const Json& step, std::size_t index) {
  const std::optional<std::string> op = jsonString(step, "op");
  // A missing "op" matches no row and so is reported as unknown; past this check `op` has a value
  // and can be dereferenced.
  const auto shape = std::find_if(opShapes().begin(), opShapes().end(),
                                  [&op](const OpShape& s) { return op && *op == s.op; });
  if (shape == opShapes().end()) return "unknown op";
  for (const char* field : shape->texts) {
    if (!jsonString(step, field)) return std::string("needs the text ") + field;
  }
  if (shape->id) {
    const Json* id = jsonMember(step, "id");
    if (id == nullptr || !(id->is_string() || id->is_null())) return "needs an id";
    if (id->is_string()) {
      const std::string& text = id->get_ref<const std::string&>();
      if (text.size() > 1 && text[0] == '$') {
        const std::string digits = text.substr(1);
        // At most six digits keep std::stoul in range, and the number must be below this step's
        // own: step 2 may use "$0" and "$1" but not "$2". A lone "$" is taken as an ordinary id.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6 ||
            std::stoul(digits) >= index) {
          return "refers to a later step";
        }
      }
    }
  }
  // Absent and null pass, since `update` may leave the member out. For `begin` and `add_task` the
  // table already demands a text, so after this check runStep can dereference the kind; the same
  // goes for the status of `finish_task`.
  const auto kindField = [&step](const char* field) -> bool {
    const Json* value = jsonMember(step, field);
    return value == nullptr || value->is_null() || (value->is_string() && chatKindNamed(value->get<std::string>()));
  };
  const auto statusField = [&step](const char* field) -> bool {
    const Json* value = jsonMember(step, field);
    return value == nullptr || value->is_null() ||
           (value->is_string() && chatStatusNamed(value->get<std::string>()));
  };
  if (!kindField("kind") || !statusField("status")) return "an unknown kind or status";
  // Null counts as absent. Any other value that is not a text is refused, so that a mistyped
  // member is not quietly dropped when the step runs.
  const Json* result = jsonMember(step, "result");
  if (result != nullptr && !result->is_null() && !result->is_string()) return "result must be a text";
  const Json* title = jsonMember(step, "title");
  if (title != nullptr && !title->is_null() && !title->is_string()) return "title must be a text";
  if ((*op == "advance" || *op == "sleep") && !jsonNumber(step, "seconds")) return "needs seconds";
  // Only the real sleep has a range, with both ends included; `advance` merely moves the virtual
  // clock.
  if (*op == "sleep" && !(*jsonNumber(step, "seconds") >= 0 && *jsonNumber(step, "seconds") <= 3600)) {
    return "sleeps 0 to 3600 seconds";
  }
  return std::nullopt;
}


// The thread in the document's form, with the one-line preview as "last".
Json threadValue(const ChatThread& thread) {
  // Written and parsed again rather than put together by hand, so that the output keeps the form
  // of the document. If either half fails, the value is null.
  Result<std::string> text = writeChatDocument(thread);
  if (!text.ok()) return nullptr;
  Result<Json> document = parseJsonDocument(text.value());
  if (!document.ok()) return nullptr;
  Json value = std::move(document).value();
  value["last"] = chatThreadLastLine(thread);
  return value;
}

class ChatsScript {
 public:
  ChatsScript(const ProbeContext& context, ChatStore& store, SimulatedClock& clock)
      : context_(context), store_(store), clock_(clock) {}

  // Runs every step; the exit status.
  int run(const std::vector<Json>& steps) {
    values_.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::optional<Json> value = runStep(steps[i]);
      if (!value) return stopped_;
      // Callbacks that fire while the step runs have printed by now, so their events come before
      // the step's own line.
      printJson(Json{{"step", i}, {"value", *value}});
      // Each finished step adds one value, null included, so index N is step N, as the "$N" lookup
      // in idOf needs.
      values_.push_back(std::move(*value));
    }
    return 0;
  }

 private:
  // The step's `id`: "$N" stands for the id printed by step N; null or another value of
  // that step is no thread.
  std::optional<std::string> idOf(const Json& step) const {
    const Json* id = jsonMember(step, "id");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    const std::string& text = id->get_ref<const std::string&>();
    if (text.size() > 1 && text[0] == '$') {
      // With `begin` as step 0 and "$0" in step 1, this finds the id that step 0 printed.
      // stepProblem has refused numbers that are not of an earlier step, so the entry exists.
      const Json& earlier = values_.at(std::stoul(text.substr(1)));
      if (!earlier.is_string()) return std::nullopt;
      return earlier.get<std::string>();
    }
    return text;
  }

  // `return nullptr` puts a Json null in the optional, which is printed like any other value. Only
  // std::nullopt, returned when the preferences cannot be opened, ends the script.
  std::optional<Json> runStep(const Json& step) {
    const std::string op = jsonStringOr(step, "op", "");
    // Worked out only in the branches that call it. An absent kind gives none, which `update`
    // passes on as it is, while `begin` and `add_task` dereference it.
    const auto kind = [&step]() { return chatKindNamed(jsonStringOr(step, "kind", "")); };
    const auto status = [&step]() { return chatStatusNamed(jsonStringOr(step, "status", "")); };
    const std::string text = jsonStringOr(step, "text", "");
    const auto orNull = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
    if (op == "record") return store_.recordUser(text);
    if (op == "begin") return store_.begin(text, *kind());
    if (op == "append") {
      store_.append(idOf(step), jsonStringOr(step, "role", ""), text);
      return nullptr;
    }
    if (op == "select") {
      // With no thread the store is not called, so the selection stays as it was.
      if (const auto id = idOf(step)) store_.selectSession(*id);
      return nullptr;
    }
    if (op == "end") {
      store_.endSession();
      return nullptr;
    }
    if (op == "session") return orNull(store_.currentSession());
    if (op == "delete") {
      const auto id = idOf(step);
      // Without a thread the store is not asked, and the printed answer is false.
      return id ? store_.deleteThread(*id) : false;
    }
    if (op == "add_task") {
      store_.addTask(idOf(step), jsonStringOr(step, "task", ""), *kind(), jsonString(step, "title"));
      return nullptr;
    }
    if (op == "finish_task") {
      store_.finishTask(idOf(step), jsonStringOr(step, "task", ""), *status(), jsonString(step, "result"));
      return nullptr;
    }
    if (op == "remove_task") {
      store_.removeTask(idOf(step), jsonStringOr(step, "task", ""));
      return nullptr;
    }
    if (op == "update") {
      store_.update(idOf(step), kind(), status(), jsonString(step, "result"));
      return nullptr;
    }
    if (op == "task_title") return store_.taskTitle(idOf(step));
    if (op == "recover") {
      store_.recoverInterrupted();
      return nullptr;
    }
    if (op == "remove_fixtures") {
      // The preference store is opened only here, as the app's other commands open it only
      // where they need it.
      NotificationCenter center;
      Result<AppPreferences> preferences = openPreferences(context_, center);
      if (!preferences.ok()) {
        // Flushed first so that step lines already printed come before the message when both
        // streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", preferences.error().c_str());
        stopped_ = 1;
        return std::nullopt;
      }
      store_.removeLegacyFixtures(preferences.value());
      return nullptr;
    }
    if (op == "result_path") return orNull(ChatStore::resultPath(text));
    if (op == "title") return ChatStore::title(text);
    if (op == "list") {
      Json ids = Json::array();
      for (const ChatThread& thread : store_.threads()) ids.push_back(thread.id);
      return ids;
    }
    if (op == "thread") {
      const std::optional<ChatThread> thread = store_.thread(idOf(step));
      return thread ? threadValue(*thread) : Json(nullptr);
    }
    if (op == "advance") {
      // The cast cuts the seconds to whole ticks of Duration. No real time passes here; `sleep` is
      // the reverse, as real time passes and this clock stands still.
      clock_.advance(std::chrono::duration_cast<Duration>(
          std::chrono::duration<double>(*jsonNumber(step, "seconds"))));
      return nullptr;
    }
    // sleep
    std::this_thread::sleep_for(std::chrono::duration<double>(*jsonNumber(step, "seconds")));
    return nullptr;
  }

  const ProbeContext& context_;
  ChatStore& store_;
  SimulatedClock& clock_;
  std::vector<Json> values_;
  // The exit status that `run` returns when a step gives no value.
  int stopped_ = 1;
};

}  // namespace

// Options and steps are all checked before the store is opened, so a bad argument leaves it
// untouched. Then the clock, log and folders go into `setup`, the store is opened, its callbacks
// are attached, and the script's status becomes the command's.
int runChatsCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  ChatStoreSetup setup;
  std::size_t at = 0;
  for (; at < arguments.size() && arguments[at].rfind("--", 0) == 0; ++at) {
    if (arguments[at] == "--in-memory") {
      setup.inMemory = true;
    } else if (arguments[at] == "--read-only") {
      setup.readOnly = true;
    } else if (arguments[at] == "--dir" && at + 1 < arguments.size()) {
      // Moves on to the directory name here, and the loop then steps past it. A final `--dir` with
      // no name falls to the error below.
      setup.directory = arguments[++at];
    } else {
      return chatsUsage("unknown chats option " + arguments[at]);
    }
  }
  std::vector<Json> steps;
  for (; at < arguments.size(); ++at) {
    Result<Json> step = parseJsonDocument(arguments[at]);
    if (!step.ok() || !step.value().is_object()) return chatsUsage("a step is not a JSON object: " + arguments[at]);
    // `steps.size()` is the number of the step being checked, as it is not stored yet; idOf and
    // the printed "step" count the same way.
    if (const auto problem = stepProblem(step.value(), steps.size())) {
      return chatsUsage("step " + std::to_string(steps.size()) + " " + *problem + ": " + arguments[at]);
    }
    steps.push_back(std::move(step).value());
  }

  // The log keeps real time while the store runs on the simulated clock.
  const SystemClock logClock;
  // The virtual clock starts at the real time and moves only by `advance`.
  SimulatedClock clock(logClock.monotonicNow(), logClock.wallNow());
  const AppLog log(context.options.appLog, logClock);
  // Only a pointer is stored; the clock is declared before `opened`, so it outlives the store that
  // uses it.
  setup.clock = &clock;
  setup.environment = context.environment;
  setup.data = context.folders.data;
  setup.trace = log.tracer();
  Result<std::unique_ptr<ChatStore>> opened = ChatStore::open(std::move(setup));
  if (!opened.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  ChatStore& store = *opened.value();
  // Attached after opening, so a change made during the open itself prints no event.
  store.onChange = [] { printJson(Json{{"event", "change"}}); };
  store.onError = [](const std::string& text) { printJson(Json{{"event", "error"}, {"text", text}}); };
  return ChatsScript(context, store, clock).run(steps);
}

}  // namespace orvanel::app::probe
