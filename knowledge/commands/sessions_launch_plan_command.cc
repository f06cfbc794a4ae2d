// The "sessions resume-plan", "fork-plan" and "fresh-plan" commands: how to start a coding
// agent's own program so that it resumes or forks an indexed session, or starts afresh.
// A plan is a program name and an argument list, never a shell line; nothing is started.
#include <set>
#include <vector>

#include "base/ascii_case.h"
#include "base/json_members.h"
#include "base/unicode_text.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// How many sessions the Codex resume walk examines at most, the starting one included.
constexpr int kResumeWalkBudget = 16;

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A letter or digit, then at most 127 letters, digits, ".", "_", ":", "/" or "-".
bool isAcceptedModel(std::string_view model) {
  // The emptiness test comes first because front() needs a character. Demanding a letter or digit
  // there also keeps a model such as "-x" from standing as an option in the argument list.
  if (model.empty() || model.size() > 128 || !isAsciiLetterOrDigit(model.front())) return false;
  for (char c : model.substr(1)) {
    if (!isAsciiLetterOrDigit(c) && c != '.' && c != '_' && c != ':' && c != '/' && c != '-') {
      return false;
    }
  }
  return true;
}

// Null means the option was not given, which callers tell apart from a blank value. The pointer
// reaches into `input`, so it is valid only while `input.options` stays unchanged.
const std::string* modelOption(const CommandInput& input) {
  const auto found = input.options.find("--model");
  return found == input.options.end() ? nullptr : &found->second;
}

// Adds "--model" and the trimmed model; a blank model adds nothing.
KnowledgeStatus appendModel(const std::string* model, bool takesModel,
                            std::vector<std::string>& args) {
  if (model == nullptr) return {};
  const std::string trimmed(trimmedWhiteSpace(*model));
  if (trimmed.empty()) return {};
  if (!isAcceptedModel(trimmed)) {
    return KnowledgeError{codes::kInvalidModel,
                          "Model IDs contain an unsupported character or length"};
  }
  if (!takesModel) {
    return KnowledgeError{codes::kModelOverrideUnsupported,
                          "This provider does not support model overrides"};
  }
  args.push_back("--model");
  args.push_back(trimmed);
  return {};
}

// The mode also names the operation: "resume" gives "sessions.resume-plan". `args` stays an array
// of separate strings, so whoever starts the program has nothing to quote or split.
Json launchPlan(const std::string& provider, const std::string& mode, const std::string& sessionID,
                const std::string& targetID, const std::string& executable,
                const std::vector<std::string>& args) {
  Json plan = consumerEnvelope("sessions." + mode + "-plan");
  plan["schema"] = "orvanel.launch-plan.v1";
  plan["provider"] = provider;
  plan["mode"] = mode;
  plan["session_id"] = sessionID;
  plan["target_session_id"] = targetID;
  plan["executable"] = executable;
  plan["args"] = args;
  plan["shell"] = false;
  plan["structured"] = true;
  return plan;
}

// Follows the names one level at a time; a missing step or a last value that is not a string gives
// "", which callers read as no hint.
std::string nestedText(const Json& object, std::initializer_list<const char*> path) {
  const Json* value = &object;
  for (const char* name : path) {
    value = jsonMember(*value, name);
    if (value == nullptr) return "";
  }
  return value->is_string() ? value->get<std::string>() : "";
}

// The parent thread a sub-agent session names.
std::string directParent(const Json& metadata) {
  const std::string parent = jsonStringOr(metadata, "parent_thread_id", "");
  if (!parent.empty()) return parent;
  return nestedText(metadata, {"source", "subagent", "thread_spawn", "parent_thread_id"});
}

// The session a snapshot was forked from.
std::string snapshotParent(const Json& metadata) {
  const std::string parent = jsonStringOr(metadata, "forked_from_id", "");
  if (!parent.empty()) return parent;
  return nestedText(metadata, {"history_base", "thread_id"});
}

// Walks from a Codex session up its recorded parents to the ancestor Codex itself can
// resume: the first session without a parent hint, or a hint that names no session held
// exactly once (then the hint's text is the target).
KnowledgeResult<std::string> codexResumeTarget(SessionQueries& queries, std::string key) {
  std::set<std::string> seen;
  // There is no loop condition: each pass examines one session and either returns or moves `key`
  // to the parent. The budget falls after a stored parent is found, so a sixteenth session without
  // a parent still gives a result, while one with a stored parent ends in the too-deep error.
  for (int budget = kResumeWalkBudget;;) {
    KnowledgeResult<Json> header = queries.sessionHeader(key);
    if (!header) return header.error();
    const std::string id = jsonStringOr(header.value(), "id", "");
    // Ids are compared, not keys, so a step to another stored session with the same id counts as a
    // cycle too. A lineage of A, B, A stops here on the third pass, long before the budget runs
    // out.
    if (!seen.insert(id).second) {
      return KnowledgeError{codes::kCyclicSessionLineage,
                            "This session has cyclic parent metadata"};
    }
    KnowledgeResult<Json> lineage = queries.lineageHeader(key);
    if (!lineage) return lineage.error();
    Json metadata = Json::object();
    if (const Json* stored = jsonMember(lineage.value(), "metadata");
        stored != nullptr && stored->is_object()) {
      metadata = *stored;
    }
    const std::int64_t messageCount =
        jsonTruncatedInteger(jsonMember(header.value(), "message_count")).value_or(0);
    std::string candidate = directParent(metadata);
    // The origin of a snapshot counts only while the session has no messages of its own; one that
    // has some is not left for the session it was forked from. A missing message_count reads as 0.
    if (candidate.empty() && messageCount == 0) candidate = snapshotParent(metadata);
    candidate = std::string(trimmedWhiteSpace(candidate));
    // Consulted only when there is no metadata at all: a session whose metadata names no parent
    // ends the walk here even if parent_session_id is set.
    if (candidate.empty() && metadata.empty()) {
      candidate = jsonStringOr(lineage.value(), "parent_session_id", "");
    }
    if (candidate.empty()) return id;
    KnowledgeResult<std::vector<std::string>> keys = queries.resolveSession(candidate);
    if (!keys) return keys.error();
    // With no match or several there is no single session to step to, so the walk ends with the
    // trimmed hint. It may be an id the store does not hold, and the caller tests it before use.
    if (keys.value().size() != 1) return candidate;
    key = keys.value().front();
    if (--budget == 0) {
      return KnowledgeError{codes::kSessionLineageTooDeep,
                            "This session has more than 16 parent levels"};
    }
  }
}

// A target that a program would read as an option, or that no argument can hold.
bool isUnsafeLaunchTarget(const std::string& target) {
  // A leading "-", as in "-c", would be taken for an option, and program arguments are
  // NUL-terminated strings, so a NUL would cut the id short.
  return (!target.empty() && target.front() == '-') || target.find('\0') != std::string::npos;
}

KnowledgeResult<Json> sessionPlan(KnowledgeRuntime& runtime, const CommandInput& input,
                                  const std::string& mode) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  SessionQueries queries(runtime.database());
  KnowledgeResult<Json> header = queries.sessionHeader(key.value());
  if (!header) return header;
  const std::optional<Provider> provider =
      providerFromRawValue(jsonStringOr(header.value(), "provider", ""));
  if (!provider) {
    return KnowledgeError{codes::kLaunchProviderUnsupported,
                          "This session provider cannot be launched"};
  }
  if (*provider != Provider::kCodex && *provider != Provider::kClaude) {
    return KnowledgeError{codes::kLaunchProviderUnsupported,
                          "Resume and fork support Codex and Claude sessions"};
  }
  const std::string sessionID = jsonStringOr(header.value(), "id", "");
  std::string target = sessionID;
  // Only a Codex resume climbs to an ancestor; a fork, and any Claude plan, targets the session
  // itself. The plan reports both ids, so a caller can see when they differ.
  if (mode == "resume" && *provider == Provider::kCodex) {
    KnowledgeResult<std::string> walked = codexResumeTarget(queries, key.value());
    if (!walked) return walked.error();
    target = std::move(walked).value();
  }
  // Tested after the walk, since the target may be text taken from stored metadata rather than the
  // session's own id.
  if (isUnsafeLaunchTarget(target)) {
    return KnowledgeError{codes::kLaunchTargetUnsafe,
                          "The session ID cannot be passed safely as a program argument"};
  }
  std::vector<std::string> args;
  // For session "ab12" Codex gets "resume ab12" or "fork ab12"; Claude gets "--resume ab12", with
  // "--fork-session" added for a fork. A model, when given, follows these.
  if (*provider == Provider::kCodex) {
    args = {mode, target};
  } else {
    args = {"--resume", target};
    if (mode == "fork") args.push_back("--fork-session");
  }
  if (KnowledgeStatus added = appendModel(modelOption(input), true, args); !added) {
    return added.error();
  }
  const std::string name(rawValue(*provider));
  return launchPlan(name, mode, sessionID, target, name, args);
}

}  // namespace

KnowledgeResult<Json> sessionsResumePlanCommand(KnowledgeRuntime& runtime,
                                                const CommandInput& input) {
  return sessionPlan(runtime, input, "resume");
}

KnowledgeResult<Json> sessionsForkPlanCommand(KnowledgeRuntime& runtime,
                                              const CommandInput& input) {
  return sessionPlan(runtime, input, "fork");
}

KnowledgeResult<Json> sessionsFreshPlanCommand(KnowledgeRuntime&, const CommandInput& input) {
  const std::string& name = input.positional.front();
  struct FreshProgram {
    const char* name;
    const char* provider;
    const char* executable;
    std::vector<std::string> args;
  };
  // `name` is what the user may type, `provider` what the plan reports and what decides on models,
  // `executable` the program to start. So "agy" and "antigravity" give the same plan.
  static const FreshProgram kPrograms[] = {
      {"codex", "codex", "codex", {"-c", "check_for_update_on_startup=false"}},
      {"claude", "claude", "claude", {}},
      {"opencode", "opencode", "opencode", {}},
      {"grok", "grok", "grok", {}},
      {"antigravity", "antigravity", "agy", {}},
      {"agy", "antigravity", "agy", {}},
  };
  const std::string lowered = asciiLowercased(name);
  for (const FreshProgram& program : kPrograms) {
    if (lowered != program.name) continue;
    const std::string provider = program.provider;
    // A copy, because the table is shared by every call and the model is appended to this list.
    std::vector<std::string> args = program.args;
    const std::string* model = modelOption(input);
    const bool takesModel = provider == "codex" || provider == "claude";
    // Comes before appendModel so that for these providers even a blank or malformed --model is
    // refused as unsupported; for codex and claude a blank one is ignored.
    if (model != nullptr && !takesModel) {
      return KnowledgeError{codes::kModelOverrideUnsupported,
                            "This provider does not support model overrides"};
    }
    if (KnowledgeStatus added = appendModel(model, takesModel, args); !added) {
      return added.error();
    }
    return launchPlan(provider, "fresh", "", "", program.executable, args);
  }
  return KnowledgeError{codes::kLaunchProviderUnsupported, "Unknown local provider '" + name + "'"};
}

}  // namespace orvanel::knowledge
