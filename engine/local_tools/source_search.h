// Case-insensitive line search and comment-marker search over the files of a tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "engine/local_tools/confined_root.h"
#include "engine/local_tools/local_tools_context.h"
#include "engine/local_tools/source_scan_budget.h"
#include "engine/local_tools/source_walk.h"

namespace orvanel::engine {

// The lines of a text, numbered from 1: split at every "\n", empty lines kept (so a text
// ending in "\n" has a last, empty line); a "\r" right before a "\n" belongs to the line
// end, not to the line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // Stores the next line and returns true, or returns false after the last line.
  bool next(std::string_view& line);
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::int64_t number_ = 0;
  bool done_ = false;
};

// Hands `visit` the path and text of each file of `extensions` below the root, in path
// order (the walk of `files`), passing over the files boundedText skips, for as long as
// `visit` answers true. Fails with the budget's errors and with the first error of `visit`.
ToolStatus forEachScannedText(
    const ConfinedRoot& root, const ExtensionSet& extensions, SourceScanBudget& budget,
    const std::function<ToolResult<bool>(const std::string& path, std::string_view text)>& visit);

// A search hit {"path", "line", "text"}; "text" is the first 500 characters of the line.
Json searchHit(const std::string& path, std::int64_t line, std::string_view text);

// The first 500 user-perceived characters of a line, as hits quote it.
std::string quotedLine(std::string_view line);

// Hits for every line whose lowercase form contains the lowercased query, files in path
// order (the walk of `files`) and lines in file order, at most `limit` of them (none for
// a limit below 1, and then no file is read). Files that boundedText skips are skipped.
// Fails with the budget's errors; the deadline is checked again at every hit.
ToolResult<Json> textSearch(std::string_view query, const ConfinedRoot& root,
                            const ExtensionSet& extensions, std::int64_t limit,
                            SourceScanBudget& budget);

// What a search command found: the opened root and textSearch's hits.
struct SearchCommandHits {
  ConfinedRoot root;
  Json hits;
};

// Runs the search command "WORD QUERY [--limit N]" (the query is arguments[1]) over the
// files of `extensions` below `rootPath`. Fails, in this order, with "missing_query" and
// `missingQuery` when there is no query word, the "--limit" option's error (100 when
// absent, 1 to 10,000), ConfinedRoot::open's error, and textSearch's errors on the budget
// of `context`.
ToolResult<SearchCommandHits> searchCommandHits(const Words& arguments,
                                                std::string_view missingQuery,
                                                const std::string& rootPath,
                                                const ExtensionSet& extensions,
                                                const LocalToolsContext& context);

// Lines holding "TODO", "FIXME", "HACK" or "XXX" (in any case) together with a comment
// token ("//", "#", "/*", "<!--"), one textSearch pass per marker in that order against
// the one budget; each hit gains "marker". At most `limit` hits.
ToolResult<Json> markerSearch(const ConfinedRoot& root, std::int64_t limit,
                              const ExtensionSet& extensions, SourceScanBudget& budget);

}  // namespace orvanel::engine
