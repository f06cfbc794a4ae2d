// The library namespace's commands and the library's location.
#include "engine/local_tools/library_namespace.h"

#include "base/user_folders.h"

#include "engine/core/executable_lookup.h"
#include "engine/local_tools/confined_read.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/source_scan_budget.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/source_walk.h"

namespace orvanel::engine {

// Answers library commands by searching, reading or listing documents under one root folder. The
// root is worked out afresh for each command, from the configured path, a folder beside the
// program, one in the working folder, or the user's data folder, in that order. The command word
// then picks one of three branches, and the numeric options of reading and listing are checked
// before the file system work of those branches begins.
std::string libraryRoot(const LocalToolsContext& context) {
  const std::optional<std::string> configured = lookup(context.environment, "ORVANEL_LIBRARY_ROOT");
  // An empty or relative setting is passed over without an error and the search goes on. An
  // absolute one is final, even if nothing exists there.
  if (configured && !configured->empty() && configured->front() == '/') {
    return standardizedPath(*configured, "/");
  }
  if (!context.executablePath.empty()) {
    // Two steps up from the program: /opt/x/bin/tool leads to /opt/x/share/library.
    const std::string besideProgram =
        joinPath(parentPath(parentPath(context.executablePath)), "share/library");
    if (somethingExistsAt(besideProgram)) return besideProgram;
  }
  const std::string inWorkingFolder = joinPath(context.workingDirectory, "library");
  if (somethingExistsAt(inWorkingFolder)) return inWorkingFolder;
  // The last resort is returned without an existence check, so callers may receive a root that is
  // not there.
  return context.folders.data.below("library").path();
}

ToolResult<Json> library(const Words& arguments, const LocalToolsContext& context) {
  if (arguments.empty()) {
    return LocalToolError{"missing_command", OrvanelLocalTools::help("library")};
  }
  const std::string rootPath = libraryRoot(context);
  const std::string& word = arguments[0];
  if (word == "search" || word == "match" || word == "resonate" || word == "related") {
    ToolResult<SearchCommandHits> found = searchCommandHits(
        arguments, "library search requires a query", rootPath, documentExtensions(), context);
    if (!found) return found.error();
    // Read before the hits are moved into the answer; the braced list is evaluated from left to
    // right, so a size taken at "count" would come after the move.
    const std::size_t count = found.value().hits.size();
    return OrvanelLocalTools::ok(Json{{"component", "library"},
                                      {"operation", "search"},
                                      {"root", rootPath},
                                      {"query", arguments[1]},
                                      {"hits", std::move(found.value().hits)},
                                      {"count", count}});
  }
  if (word == "read" || word == "open") {
    if (arguments.size() < 2) return LocalToolError{"missing_path", "library read requires a path"};
    ToolResult<std::int64_t> maxBytes =
        intOption(arguments, "--max-bytes", 1'048'576, 1, 25'000'000);
    if (!maxBytes) return maxBytes.error();
    return readFile(arguments[1], rootPath, "library", maxBytes.value(), context.workingDirectory);
  }
  // These words share one listing and differ only in the "operation" they echo, whereas the search
  // words above all answer "search".
  if (word == "books" || word == "toc" || word == "docs" || word == "scan" || word == "version") {
    ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 500, 1, 10'000);
    if (!limit) return limit.error();
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    // The budget bounds the walk itself; the limit option only shortens the finished list.
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<std::vector<std::string>> found = files(root.value(), documentExtensions(), budget);
    if (!found) return found.error();
    std::vector<std::string>& paths = found.value();
    // The guard matters because resize would pad a shorter list with empty paths. "count" is taken
    // after the cut: 620 files with the default limit of 500 give 500.
    if (static_cast<std::int64_t>(paths.size()) > limit.value()) {
      paths.resize(static_cast<std::size_t>(limit.value()));
    }
    return OrvanelLocalTools::ok(Json{{"component", "library"},
                                      {"operation", word},
                                      {"root", rootPath},
                                      {"paths", paths},
                                      {"count", paths.size()}});
  }
  return LocalToolError{"source_owned_command_unimplemented",
                        "Orvanel library does not yet implement '" + word + "'"};
}

}  // namespace orvanel::engine
