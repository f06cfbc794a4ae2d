// The tables of the routing contract. The program table names Linux programs: the file
// opener is xdg-open, never /usr/bin/open, which Debian may point at openvt.
#include "engine/core/capability_routes.h"

#include <array>
#include <utility>
#include <vector>

#include "engine/front/executable_lookup.h"
#include "engine/front/result_envelope.h"

namespace orvanel::engine {
namespace {

struct CommandRoute {
  std::string_view capability;
  std::string_view executor;
};

constexpr std::array<CommandRoute, 4> kEngineCommands = {{
    {"local_recall", "orvanel memory"},
    {"session_search", "orvanel sessions"},
    {"tool_registry", "orvanel tools"},
    {"file_search", "orvanel code"},
}};

struct ProgramRoute {
  std::string_view capability;
  std::vector<std::string> candidates;
};

const std::vector<ProgramRoute>& programs() {
  static const std::vector<ProgramRoute> table = {
      {"app_launch", {"/usr/bin/gtk-launch"}},
      {"file_open", {"/usr/bin/xdg-open"}},
      {"file_reveal", {"/usr/bin/xdg-open"}},
      {"file_list", {"/bin/ls"}},
      {"git_repo", {"/usr/bin/git", "git"}},
      {"http_request", {"/usr/bin/curl", "curl"}},
      {"json_query", {"jq", "/usr/bin/plutil"}},
      {"process_query", {"/bin/ps"}},
      {"system_info", {"/usr/bin/hostnamectl"}},
  };
  return table;
}

constexpr std::array<std::string_view, 3> kNativeFileOperations = {"file_copy", "file_move",
                                                                    "file_trash"};

constexpr std::array<std::string_view, 66> kAxBackend = {
    "frontmost", "windows", "focused", "targets", "settle", "await_target", "act", "press", "set",
    "ax_action", "type", "key", "paste", "message_send", "atomic_message", "dialog", "menu",
    "navigation_key", "window_move", "window_resize", "window_tile", "drag", "scroll",
    "coordinate_click", "snapshot", "app_list", "app_launch", "app_activate", "app_quit",
    "open_resource", "dialog_status", "dialog_action", "table", "ax_watch", "pointer_move",
    "mouse_button", "right_click", "double_click", "click_text", "wait", "input_plan",
    "focus_input", "clipboard_read", "clipboard_write", "clipboard_clear", "notify", "say",
    "shortcut_list", "shortcut_run", "gesture", "wallpaper_set", "desktop_status",
    "desktop_switch", "tray", "notifications", "hid_status", "audit_read", "browser_background",
    "undo", "trajectory_record_start", "trajectory_record_stop", "trajectory_replay",
    "effect_trace", "profile_list", "profile_show", "profile_run"};

constexpr std::array<std::string_view, 5> kVisionBackend = {"capture", "read_text", "ocr",
                                                            "read_barcodes", "barcode"};

constexpr std::array<std::string_view, 19> kCdpBackend = {
    "web_profile", "web_profile_start", "web_profile_stop", "web_targets", "web_snapshot",
    "web_act", "web_eval", "web_attach", "web_harvest", "web_network", "web_media", "web_batch",
    "web_plugin", "browser_harvest", "network_capture", "media_discovery", "dom_read",
    "dom_write", "github_repo"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view entry : names) {
    if (entry == name) return true;
  }
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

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

Json routeCapability(const Json& request, const Environment& environment) {
  const auto given = request.is_object() ? request.find("capability") : request.end();
  if (!request.is_object() || given == request.end() || !given->is_string()) {
    return failure("invalid_request", "route requires a capability");
  }
  const std::string capability = normalizedCapability(given->get_ref<const std::string&>());
  Json reply{{"operation", "route"}, {"capability", capability}, {"probe_required", false},
             {"remote", false}};
  for (const CommandRoute& route : kEngineCommands) {
    if (route.capability != capability) continue;
    reply.update(Json{{"backend", "local-cli"}, {"executor", std::string(route.executor)},
                      {"executor_available", true}, {"source_owned", true},
                      {"decision", "ordered_capability_resolver"},
                      {"selection_reason", "orvanel_component_available"},
                      {"candidate_order", Json::array({"orvanel"})}});
    return ok(std::move(reply));
  }
  for (const ProgramRoute& route : programs()) {
    if (route.capability != capability) continue;
    const std::optional<std::string> executor = executablePath(route.candidates, environment);
    if (!executor) {
      return failure("cli_unavailable", "the purpose-built CLI for this capability is not installed");
    }
    reply.update(Json{{"backend", "local-cli"}, {"executor", *executor}, {"executor_available", true},
                      {"source_owned", false}, {"decision", "ordered_capability_resolver"},
                      {"selection_reason", "purpose_built_cli_available"},
                      {"candidate_order", Json::array({"local-cli", "orvanel"})}});
    return ok(std::move(reply));
  }
  if (contains(kNativeFileOperations, capability)) {
    reply.update(Json{{"backend", "orvanel-native"}, {"executor", "orvanel"},
                      {"executor_available", true}, {"source_owned", true}});
    return ok(std::move(reply));
  }
  std::string backend;
  if (contains(kAxBackend, capability)) backend = "orvanel-ax";
  else if (contains(kVisionBackend, capability)) backend = "orvanel-vision";
  else if (contains(kCdpBackend, capability)) backend = "orvanel-cdp";
  if (backend.empty()) {
    return failure("unknown_capability", "capability is not present in the static local routing contract");
  }
  reply.update(Json{{"backend", backend}, {"executor", "orvanel"}, {"source_owned", true},
                    {"decision", "ordered_capability_resolver"},
                    {"selection_reason", "capability_owned_backend"},
                    {"candidate_order", Json::array({backend})}});
  return ok(std::move(reply));
}

const Json& doctorCapabilities() {
  static const Json names = Json::array({
      "route", "frontmost", "windows", "focused", "targets", "settle", "await_target", "act",
      "message_send", "file_copy", "file_move", "file_trash", "type", "key", "paste",
      "coordinate_click", "scroll", "drag", "window_move", "window_resize", "window_tile",
      "capture", "read_text", "web_profile", "web_profile_start", "web_profile_stop",
      "web_targets", "web_snapshot", "web_act", "web_eval", "snapshot", "app_list", "app_launch",
      "app_activate", "app_quit", "open_resource", "dialog_status", "dialog_action", "table",
      "ax_watch", "pointer_move", "mouse_button", "right_click", "double_click", "click_text",
      "wait", "input_plan", "focus_input", "clipboard_read", "clipboard_write", "clipboard_clear",
      "read_barcodes", "notify", "say", "shortcut_list", "shortcut_run", "gesture",
      "wallpaper_set", "desktop_status", "desktop_switch", "tray", "notifications", "hid_status",
      "audit_read", "web_attach", "browser_background", "web_harvest", "web_network",
      "web_media", "web_batch", "web_plugin", "chat_ingest", "chat_list", "chat_read",
      "chat_search", "chat_stats", "chat_timeline", "chat_export", "undo",
      "trajectory_record_start", "trajectory_record_stop", "trajectory_replay", "effect_trace",
      "profile_list", "profile_show", "profile_run"});
  return names;
}

}  // namespace orvanel::engine
