// The map namespace's commands.
#include "engine/local_tools/map_namespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/source_scan_budget.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/source_walk.h"

namespace orvanel::engine {
namespace {

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ".
std::string internetDateTime(time_t seconds) {
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  // A four-digit year gives 20 characters plus the terminator, which fits.
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

struct FileCounts {
  std::int64_t source = 0;
  std::int64_t document = 0;
};

// Walks the tree twice, once for each extension set, and both walks draw on the caller's budget.
// An error in either walk fails the whole count, so no partial numbers are reported.
ToolResult<FileCounts> countFiles(const ConfinedRoot& root, SourceScanBudget& budget) {
  ToolResult<std::vector<std::string>> sources = files(root, sourceExtensions(), budget);
  if (!sources) return sources.error();
  ToolResult<std::vector<std::string>> documents = files(root, documentExtensions(), budget);
  if (!documents) return documents.error();
  return FileCounts{static_cast<std::int64_t>(sources.value().size()),
                    static_cast<std::int64_t>(documents.value().size())};
}

// Looks at source extensions only, so "md" files are listed but "txt" and "rst" files are not.
ToolResult<Json> recentItems(const ConfinedRoot& root, std::int64_t limit,
                             SourceScanBudget& budget) {
  ToolResult<std::vector<std::string>> found = files(root, sourceExtensions(), budget);
  if (!found) return found.error();
  std::vector<std::pair<std::string, std::string>> items;  // (modified_at, path)
  for (const std::string& path : found.value()) {
    struct stat info {};
    // O_PATH gives a handle that is enough for fstat without needing permission to read the file's
    // contents.
    const UniqueFd file = root.openBelow(path, O_PATH);
    // A file that has gone or cannot be opened since the walk is left out instead of failing the
    // command.
    if (!file.valid() || ::fstat(file.get(), &info) != 0) continue;
    items.emplace_back(internetDateTime(info.st_mtim.tv_sec), path);
  }
  // Comparing the text is enough, because the fixed-width form sorts like the time itself:
  // "2024-10-01T00:00:00Z" comes after "2024-09-30T23:59:59Z". Files changed within the same
  // second keep the order of the walk.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& left, const auto& right) { return left.first > right.first; });
  Json list = Json::array();
  for (const auto& [modifiedAt, path] : items) {
    // The limit applies only after sorting; stopping earlier would keep the first files found, not
    // the latest.
    if (static_cast<std::int64_t>(list.size()) >= limit) break;
    list.push_back(Json{{"path", path}, {"modified_at", modifiedAt}});
  }
  return list;
}

}  // namespace

ToolResult<Json> map(const Words& arguments, const LocalToolsContext& context) {
  // Every later step reads arguments[0], so the empty case must be answered first.
  if (arguments.empty()) return LocalToolError{"missing_command", OrvanelLocalTools::help("map")};
  // A relative --root is taken from the working folder, and without the option that folder is the
  // root. Links stay unresolved in this text, which is also the "root" shown in the answers.
  const std::string rootPath =
      standardizedPath(stringOption(arguments, "--root").value_or(context.workingDirectory),
                       context.workingDirectory);
  const std::string& word = arguments[0];
  // The aliases share one answer, whose operation is "health" whichever word was typed.
  if (word == "health" || word == "status" || word == "dashboard") {
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<FileCounts> counts = countFiles(root.value(), budget);
    if (!counts) return counts.error();
    return OrvanelLocalTools::ok(Json{{"component", "map"},
                                      {"operation", "health"},
                                      {"root", rootPath},
                                      {"source_files", counts.value().source},
                                      {"document_files", counts.value().document}});
  }
  // No budget is made here, as searchCommandHits receives the context instead. arguments[1] is
  // read only past its error return, so this branch relies on it refusing a command that has no
  // query word.
  if (word == "topics" || word == "search" || word == "s") {
    ToolResult<SearchCommandHits> found = searchCommandHits(
        arguments, "map topics requires a query", rootPath, sourceExtensions(), context);
    if (!found) return found.error();
    // Counted before the hits are moved into the document, since the braces are evaluated left to
    // right and "count" comes after the move.
    const std::size_t count = found.value().hits.size();
    return OrvanelLocalTools::ok(Json{{"component", "map"},
                                      {"operation", "topics"},
                                      {"query", arguments[1]},
                                      {"hits", std::move(found.value().hits)},
                                      {"count", count}});
  }
  if (word == "recent" || word == "timeline") {
    // Read before the root is opened, so a bad limit is reported even when the root cannot be
    // opened either.
    ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 100, 1, 10'000);
    if (!limit) return limit.error();
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<Json> items = recentItems(root.value(), limit.value(), budget);
    if (!items) return items.error();
    return OrvanelLocalTools::ok(
        Json{{"component", "map"}, {"operation", "recent"}, {"items", std::move(items).value()}});
  }
  if (word == "markers") {
    // One budget serves the marker search and both counting walks after it, so a costly search
    // leaves less for the counts, and a failed count discards the markers already found.
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 200, 1, 10'000);
    if (!limit) return limit.error();
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    ToolResult<Json> markers =
        markerSearch(root.value(), limit.value(), sourceExtensions(), budget);
    if (!markers) return markers.error();
    ToolResult<FileCounts> counts = countFiles(root.value(), budget);
    if (!counts) return counts.error();
    // This is the number of markers returned under the limit, not a total for the tree. It is
    // taken before the list is moved out below.
    const std::size_t count = markers.value().size();
    return OrvanelLocalTools::ok(Json{{"component", "map"},
                                      {"operation", "markers"},
                                      {"root", rootPath},
                                      {"analysis_kind", "explicit_source_markers"},
                                      {"source_files", counts.value().source},
                                      {"document_files", counts.value().document},
                                      {"markers", std::move(markers).value()},
                                      {"marker_count", count}});
  }
  // These words get their own error code, so a caller can tell an analysis that is deliberately
  // not offered from a word this namespace does not know.
  if (word == "gaps" || word == "insights" || word == "drift" || word == "convergence") {
    return LocalToolError{"capability_unimplemented",
                          "Orvanel does not claim semantic '" + word +
                              "' analysis; use map markers or a purpose-built analyzer"};
  }
  return LocalToolError{"source_owned_command_unimplemented",
                        "Orvanel map does not yet implement '" + word + "'"};
}

}  // namespace orvanel::engine
