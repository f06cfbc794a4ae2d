// The tools namespace's commands.
#include "engine/local_tools/tools_namespace.h"

#include "base/user_folders.h"

#include <array>

#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {

std::optional<std::string> sourceCheckoutRoot(const LocalToolsContext& context) {
  std::vector<std::string> candidates = {context.workingDirectory};
  if (!context.executablePath.empty()) {
    std::string folder = parentPath(context.executablePath);
    for (int level = 0; level < 8; ++level) {
      candidates.push_back(folder);
      folder = parentPath(folder);
    }
  }
  for (const std::string& candidate : candidates) {
    if (isExecutableFile(joinPath(candidate, "scripts/install-local.sh"))) return candidate;
  }
  return std::nullopt;
}

Json lifecyclePaths(const LocalToolsContext& context) {
  struct Entry {
    const char* operation;
    const char* installedName;  // nullptr: never installed
    const char* scriptName;
  };
  static constexpr std::array<Entry, 4> kEntries = {{
      {"install", nullptr, "install-local.sh"},
      {"update", nullptr, "install-local.sh"},
      {"uninstall", "orvanel-uninstall", "uninstall-local.sh"},
      {"rollback", "orvanel-rollback", "rollback-local.sh"},
  }};
  const std::string installedFolder = context.folders.data.below("bin").path();
  const std::optional<std::string> checkout = sourceCheckoutRoot(context);
  Json entries = Json::array();
  for (const Entry& entry : kEntries) {
    std::optional<std::string> chosen;
    if (entry.installedName != nullptr) {
      const std::string installed = joinPath(installedFolder, entry.installedName);
      if (isExecutableFile(installed)) chosen = installed;
    }
    if (!chosen && checkout)
      chosen = joinPath(*checkout, std::string("scripts/") + entry.scriptName);
    entries.push_back(Json{{"operation", entry.operation},
                           {"path", chosen ? Json(*chosen) : Json(nullptr)},
                           {"available", chosen && isExecutableFile(*chosen)},
                           {"mode", "local_script"},
                           {"executes_automatically", false}});
  }
  return entries;
}

ToolResult<Json> tools(const Words& arguments, const LocalToolsContext& context) {
  const std::string word = arguments.empty() ? "" : arguments[0];
  if (word == "lifecycle" || word == "paths") {
    return OrvanelLocalTools::ok(
        Json{{"component", "tools"},
             {"operation", "lifecycle"},
             {"registry",
              Json{{"supported", false},
                   {"remote", false},
                   {"reason",
                    "Orvanel has a fixed source-owned component catalog, not a package registry"}}},
             {"lifecycle", lifecyclePaths(context)}});
  }
  if (word != "list" && word != "search") {
    return LocalToolError{"component_command_forbidden",
                          "Orvanel tools supports list, search, and lifecycle path discovery; it "
                          "has no package registry"};
  }
  const std::string query =
      word == "search" && arguments.size() >= 2 ? lowercased(arguments[1]) : std::string();
  Json matching = Json::array();
  for (const Json& component : OrvanelLocalTools::components()) {
    if (component["name"].get_ref<const std::string&>().find(query) != std::string::npos) {
      matching.push_back(component);
    }
  }
  const std::size_t count = matching.size();
  return OrvanelLocalTools::ok(Json{{"component", "tools"},
                                    {"operation", query.empty() ? "list" : "search"},
                                    {"catalog_scope", "built_in_components"},
                                    {"registry_supported", false},
                                    {"tools", std::move(matching)},
                                    {"count", count}});
}

}  // namespace orvanel::engine
