// The docs namespace's commands and its link scan.
#include "engine/local_tools/docs_namespace.h"

#include <algorithm>

#include "engine/local_tools/confined_read.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/markdown_links.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {
namespace {

// Answers the docs commands by reading files below one root and returning JSON documents. The docs
// function resolves the root, picks the command from the first argument, checks its options and
// then calls the search, read, listing or link scan. The scanning branches open the root once and
// share one budget for the whole scan. Links are matched by text alone, in documentLinks, whose
// mode decides whether the source file, the destination or the whole line has to match the query.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Json rootedDocument(std::string_view operation, const ConfinedRoot& root) {
  return Json{{"component", "docs"}, {"operation", std::string(operation)}, {"root", root.path()}};
}

}  // namespace

// Walks the scanned files line by line and collects links in the order they are met. The query is
// compared in lower case, while the answer keeps paths and destinations as written. An empty query
// is contained in every text, so the incoming and bridge modes then accept each link they reach.
ToolResult<Json> documentLinks(std::string_view query, const ConfinedRoot& root,
                               DocumentLinkMode mode, std::int64_t limit,
                               const ExtensionSet& extensions, SourceScanBudget& budget) {
  const std::string loweredQuery = lowercased(query);
  const std::string loweredName = lowercased(lastPathComponent(query));
  // Holds the cap between 1 and 10000 for any caller: 0 becomes 1 and 50000 becomes 10000.
  const std::int64_t cap = std::min<std::int64_t>(std::max<std::int64_t>(limit, 1), 10'000);
  Json links = Json::array();
  ToolStatus walked = forEachScannedText(
      root, extensions, budget, [&](const std::string& path, std::string_view text) -> ToolResult<bool> {
        if (mode == DocumentLinkMode::kOutgoing) {
          const std::string loweredPath = lowercased(path);
          // Either test is enough. By name, the query "guide/intro.md" also selects
          // "api/Intro.md". In the suffix test, the added "/" makes the match start at a
          // component, so "myguide/intro.md" does not pass it.
          const bool queried = lowercased(lastPathComponent(path)) == loweredName ||
                               endsWith(loweredPath, "/" + loweredQuery);
          if (!queried) {
            // Only the queried document's links count, but its lines still pass the deadline.
            if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
            return true;
          }
        }
        LineCursor cursor(text);
        std::string_view line;
        while (cursor.next(line)) {
          // Checked on each line, so that one very long file cannot outlast the deadline.
          if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
          // A cheap test that spares lines without a bracket the lowercasing and link parsing.
          if (line.find('[') == std::string_view::npos) continue;
          // In bridge mode the query may stand anywhere on the line, and then all links of that
          // line count, even those whose destination does not contain it.
          const bool lineMentions = mode == DocumentLinkMode::kBridge &&
                                    lowercased(line).find(loweredQuery) != std::string::npos;
          if (mode == DocumentLinkMode::kBridge && !lineMentions) continue;
          bool full = false;
          forEachMarkdownLink(line, [&](std::string_view destination) {
            // The callback returns nothing and so cannot end the iteration; once the cap is
            // reached, this turns the remaining calls for the line into no-ops and keeps the cap
            // exact.
            if (full) return;
            if (mode == DocumentLinkMode::kIncoming &&
                lowercased(destination).find(loweredQuery) == std::string::npos) {
              return;
            }
            links.push_back(Json{{"source", path},
                                 {"destination", std::string(destination)},
                                 {"line", cursor.number()}});
            full = static_cast<std::int64_t>(links.size()) >= cap;
          });
          // Reaching the cap is reported as false, not as an error, so the links found so far can
          // still be the answer.
          if (full) return false;
        }
        return true;
      });
  if (!walked) return walked.error();
  return links;
}

ToolResult<Json> docs(const Words& arguments, const LocalToolsContext& context) {
  if (arguments.empty()) return LocalToolError{"missing_command", OrvanelLocalTools::help("docs")};
  // Without --root the working directory is the root; a relative --root is resolved against it.
  const std::string rootPath =
      standardizedPath(stringOption(arguments, "--root").value_or(context.workingDirectory),
                       context.workingDirectory);
  const std::string& word = arguments[0];
  const ExtensionSet& extensions = documentExtensions();
  if (word == "search") {
    ToolResult<SearchCommandHits> found =
        searchCommandHits(arguments, "docs search requires a query", rootPath, extensions, context);
    if (!found) return found.error();
    Json document = rootedDocument("search", found.value().root);
    // Indexing here relies on searchCommandHits having failed when no query was given.
    document["query"] = arguments[1];
    // The count has to be taken before the next line moves the hits away.
    document["count"] = found.value().hits.size();
    document["hits"] = std::move(found.value().hits);
    return OrvanelLocalTools::ok(std::move(document));
  }
  if (word == "read" || word == "peek") {
    if (arguments.size() < 2) return LocalToolError{"missing_path", "docs read requires a path"};
    ToolResult<std::int64_t> maxBytes =
        intOption(arguments, "--max-bytes", 1'048'576, 1, 25'000'000);
    if (!maxBytes) return maxBytes.error();
    // No root is opened here, because readFile takes the path and does its own confinement.
    return readFile(arguments[1], rootPath, "docs", maxBytes.value(), context.workingDirectory);
  }
  if (word == "tree" || word == "stats" || word == "index") {
    const bool tree = word == "tree";
    // Only tree has a limit; for stats and index the option is not even parsed, so a bad value
    // there goes unreported.
    std::int64_t limit = 0;
    if (tree) {
      ToolResult<std::int64_t> limitOption = intOption(arguments, "--limit", 500, 1, 10'000);
      if (!limitOption) return limitOption.error();
      limit = limitOption.value();
    }
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<std::vector<std::string>> found = files(root.value(), extensions, budget);
    if (!found) return found.error();
    std::vector<std::string>& paths = found.value();
    if (!tree) {
      // "index" is answered as "stats" too: it builds nothing and counts the files found by this
      // scan.
      Json document = rootedDocument("stats", root.value());
      document["files"] = paths.size();
      document["live_scan"] = true;
      return OrvanelLocalTools::ok(std::move(document));
    }
    // The cut comes after the full listing, so a small limit shortens the answer but not the scan.
    // With 800 files and a limit of 500, "count" below is 500, not the total.
    if (static_cast<std::int64_t>(paths.size()) > limit)
      paths.resize(static_cast<std::size_t>(limit));
    Json document = rootedDocument("tree", root.value());
    document["count"] = paths.size();
    document["paths"] = paths;
    return OrvanelLocalTools::ok(std::move(document));
  }
  if (word == "deps" || word == "rdeps" || word == "bridge") {
    if (arguments.size() < 2) {
      return LocalToolError{"missing_query", "docs " + word + " requires a path or query"};
    }
    ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 200, 1, 10'000);
    if (!limit) return limit.error();
    // deps asks what the named document links to, rdeps which links point at it, and bridge which
    // links share a line with the query.
    const DocumentLinkMode mode = word == "deps"    ? DocumentLinkMode::kOutgoing
                                  : word == "rdeps" ? DocumentLinkMode::kIncoming
                                                    : DocumentLinkMode::kBridge;
    ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
    if (!root) return root.error();
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<Json> links =
        documentLinks(arguments[1], root.value(), mode, limit.value(), extensions, budget);
    if (!links) return links.error();
    Json document = rootedDocument(word, root.value());
    document["query"] = arguments[1];
    // Read before the links are moved out on the next line. It equals the limit when the scan
    // stopped early, so it is not necessarily the total.
    document["count"] = links.value().size();
    document["links"] = std::move(links).value();
    // Tells the reader that destinations were compared as text and not resolved to files.
    document["semantic_resolution"] = false;
    document["analysis_kind"] =
        mode == DocumentLinkMode::kOutgoing   ? "direct_outgoing_markdown_links"
        : mode == DocumentLinkMode::kIncoming ? "direct_incoming_markdown_links"
                                              : "markdown_link_context_cooccurrence";
    return OrvanelLocalTools::ok(std::move(document));
  }
  return LocalToolError{"source_owned_command_unimplemented",
                        "Orvanel docs does not yet implement '" + word + "'"};
}

}  // namespace orvanel::engine
