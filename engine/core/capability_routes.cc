// The capabilities that are not engine operations, and the replies of the routing
// contract. The program table names Linux programs: the file opener is xdg-open, never
// /usr/bin/open, which Debian may point at openvt.
#include "engine/core/capability_routes.h"

#include <array>
#include <utility>
#include <vector>

#include "engine/core/executable_lookup.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// A capability that no operation serves, and how it is routed.
struct Capability {
  // The names and executors are views: they point at literals in the table below or at the text of
  // an operation's row, which must outlive the route.
  std::string_view name;
  Backend backend;
  // The engine's own command for Backend::kNone; the programs for Backend::kProgram.
  std::array<std::string_view, 2> executors{};
};

// Looked up by normalised name, so an entry must be written in lower case with "_" for "-", or no
// request can reach it. The first entry with a name wins. An entry with fewer than two executors
// leaves the remaining slots as empty views.
constexpr std::array kCapabilities = {
    Capability{"local_recall", Backend::kNone, {"orvanel memory"}},
    Capability{"session_search", Backend::kNone, {"orvanel sessions"}},
    Capability{"tool_registry", Backend::kNone, {"orvanel tools"}},
    Capability{"file_search", Backend::kNone, {"orvanel code"}},
    Capability{"file_open", Backend::kProgram, {"/usr/bin/xdg-open"}},
    Capability{"file_reveal", Backend::kProgram, {"/usr/bin/xdg-open"}},
    Capability{"file_list", Backend::kProgram, {"/bin/ls"}},
    Capability{"git_repo", Backend::kProgram, {"/usr/bin/git", "git"}},
    Capability{"http_request", Backend::kProgram, {"/usr/bin/curl", "curl"}},
    Capability{"json_query", Backend::kProgram, {"jq", "/usr/bin/plutil"}},
    Capability{"process_query", Backend::kProgram, {"/bin/ps"}},
    Capability{"system_info", Backend::kProgram, {"/usr/bin/hostnamectl"}},
    Capability{"press", Backend::kAccessibility},
    Capability{"set", Backend::kAccessibility},
    Capability{"ax_action", Backend::kAccessibility},
    Capability{"atomic_message", Backend::kAccessibility},
    Capability{"dialog", Backend::kAccessibility},
    Capability{"menu", Backend::kAccessibility},
    Capability{"navigation_key", Backend::kAccessibility},
    Capability{"ocr", Backend::kVision},
    Capability{"barcode", Backend::kVision},
    Capability{"browser_harvest", Backend::kDevTools},
    Capability{"network_capture", Backend::kDevTools},
    Capability{"media_discovery", Backend::kDevTools},
    Capability{"dom_read", Backend::kDevTools},
    Capability{"dom_write", Backend::kDevTools},
    Capability{"github_repo", Backend::kDevTools},
};

// Compares with fixed characters, so the answer does not follow the locale and bytes of multi-byte
// characters are never taken for white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The name a reply gives for an engine backend class. routeCapability answers kNone, kProgram and
// kNativeFiles before it asks for a name, so they have no case here.
std::string_view backendName(Backend backend) {
  switch (backend) {
    case Backend::kAccessibility: return "orvanel-ax";
    case Backend::kVision: return "orvanel-vision";
    case Backend::kDevTools: return "orvanel-cdp";
    default: return "";
  }
}

// How a capability is routed: the operation's row first, then the capability table.
std::optional<Capability> routeOf(std::string_view capability, const OperationRegistry& operations) {
  // A row whose backend is kNone counts as no route, and the search goes on in the table. So a
  // kNone route can come only from the table. The audit_read row of coreOperations, for example,
  // carries kAccessibility and is answered from here.
  if (const Operation* row = operations.find(capability); row && row->backend != Backend::kNone) {
    return Capability{row->name, row->backend, row->programs};
  }
  for (const Capability& entry : kCapabilities) {
    if (entry.name == capability) return entry;
  }
  return std::nullopt;
}

}  // namespace

// " File-Open\n" becomes "file_open". White space inside the name stays, and only ASCII letters
// change case.
std::string normalizedCapability(std::string_view capability) {
  while (!capability.empty() && isSpace(capability.front())) capability.remove_prefix(1);
  while (!capability.empty() && isSpace(capability.back())) capability.remove_suffix(1);
  std::string name(capability);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return name;
}

Json routeCapability(const Json& request, const Environment& environment,
                     const OperationRegistry& operations) {
  // A request that is no object is never searched. The string check has to come before get_ref,
  // which asks for a string reference.
  const auto given = request.is_object() ? request.find("capability") : request.end();
  if (!request.is_object() || given == request.end() || !given->is_string()) {
    return failure("invalid_request", "route requires a capability");
  }
  const std::string capability = normalizedCapability(given->get_ref<const std::string&>());
  // The members common to the successful replies; each branch below adds its own with update(). A
  // failure is built separately and drops them.
  Json reply{{"operation", "route"}, {"capability", capability}, {"probe_required", false},
             {"remote", false}};
  const std::optional<Capability> route = routeOf(capability, operations);
  if (!route) {
    return failure("unknown_capability", "capability is not present in the static local routing contract");
  }
  // The engine's own command needs no search of PATH, so it is reported as available at once. Only
  // the first executor is read, so a kNone entry must name its command there.
  if (route->backend == Backend::kNone) {
    reply.update(Json{{"backend", "local-cli"}, {"executor", std::string(route->executors[0])},
                      {"executor_available", true}, {"source_owned", true},
                      {"decision", "ordered_capability_resolver"},
                      {"selection_reason", "orvanel_component_available"},
                      {"candidate_order", Json::array({"orvanel"})}});
    return ok(std::move(reply));
  }
  if (route->backend == Backend::kProgram) {
    std::vector<std::string> candidates;
    // Empty slots must not become candidates: file_open names one program and leaves the second
    // slot empty, while git_repo passes on both, in table order.
    for (std::string_view candidate : route->executors) {
      if (!candidate.empty()) candidates.emplace_back(candidate);
    }
    const std::optional<std::string> executor = executablePath(candidates, environment);
    if (!executor) {
      return failure("cli_unavailable", "the purpose-built CLI for this capability is not installed");
    }
    // The executor reported is what executablePath found, not necessarily the table's first
    // choice.
    reply.update(Json{{"backend", "local-cli"}, {"executor", *executor}, {"executor_available", true},
                      {"source_owned", false}, {"decision", "ordered_capability_resolver"},
                      {"selection_reason", "purpose_built_cli_available"},
                      {"candidate_order", Json::array({"local-cli", "orvanel"})}});
    return ok(std::move(reply));
  }
  // No table entry has this backend, so it comes only from an operation's row. The reply carries
  // no decision, selection reason or candidate order.
  if (route->backend == Backend::kNativeFiles) {
    reply.update(Json{{"backend", "orvanel-native"}, {"executor", "orvanel"},
                      {"executor_available", true}, {"source_owned", true}});
    return ok(std::move(reply));
  }
  // What remains are the backend classes named by backendName. Their reply leaves out
  // "executor_available", which the other successful replies carry, since nothing here has looked
  // whether the backend can be used.
  const std::string backend(backendName(route->backend));
  reply.update(Json{{"backend", backend}, {"executor", "orvanel"}, {"source_owned", true},
                    {"decision", "ordered_capability_resolver"},
                    {"selection_reason", "capability_owned_backend"},
                    {"candidate_order", Json::array({backend})}});
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
