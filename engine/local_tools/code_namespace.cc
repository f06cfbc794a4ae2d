// The code namespace's commands and its two lexical scans.
#include "engine/local_tools/code_namespace.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/local_tools/line_regex.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/local_tools/source_search.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {
namespace {

// Answers code queries by scanning source text line by line, without building an index. The entry
// point maps the command word to one of these values, opens the root, and then counts files,
// searches text, looks up declarations or collects edges. Both scans hand a callback to the same
// file walk, which returns true to go on, false to stop at the result cap, or an error when the
// budget's deadline check fails. Cheap substring tests run ahead of the regular expressions. The
// chain command runs both scans and joins their results in one document.
enum class CodeCommand { kSearch, kSymbols, kChain, kDeps, kRdeps, kStats };

std::optional<CodeCommand> commandFor(std::string_view word) {
  if (word == "search" || word == "s" || word == "grep" || word == "g") return CodeCommand::kSearch;
  if (word == "symbols") return CodeCommand::kSymbols;
  if (word == "chain" || word == "c") return CodeCommand::kChain;
  if (word == "deps") return CodeCommand::kDeps;
  if (word == "rdeps") return CodeCommand::kRdeps;
  // The index words map to stats as well: nothing is built, and the answer reports "indexed" as
  // false.
  if (word == "stats" || word == "metrics" || word == "index" || word == "i") {
    return CodeCommand::kStats;
  }
  return std::nullopt;
}

// Strips spaces and tabs only, from both ends, so that expressions anchored with ^ can match
// indented lines. A blank line gives an empty view; otherwise the result points into the caller's
// line and lives no longer than it.
std::string_view trimmedBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

// Clamps instead of failing: 0 becomes 1 and 50000 becomes 10000. The scans can therefore be
// called directly with an unchecked limit.
std::int64_t cappedLimit(std::int64_t limit) {
  return std::min<std::int64_t>(std::max<std::int64_t>(limit, 1), 10'000);
}

// True when an ASCII line cannot contain `needle` in any case; a cheap test that skips the
// regular expression for most lines. Non-ASCII lines are never skipped, since case
// folding can map a non-ASCII character onto an ASCII one.
bool asciiLineLacks(std::string_view line, std::string_view loweredNeedle) {
  // False means undecided here, not found: the caller then lets the regular expression settle the
  // line.
  if (!isAscii(line) || !isAscii(loweredNeedle)) return false;
  std::string lowered(line);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find(loweredNeedle) == std::string::npos;
}

// False when an ASCII line holds none of the function keywords (func, def, fn; "function"
// holds "func") in any case, so that the enclosing-function expression cannot match.
bool mayDeclareFunction(std::string_view trimmedLine) {
  if (!isAscii(trimmedLine)) return true;
  std::string lowered(trimmedLine);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find("def") != std::string::npos || lowered.find("fn") != std::string::npos ||
         lowered.find("func") != std::string::npos;
}

LocalToolError patternFailure(const std::string& message) {
  return LocalToolError{"local_tool_failed", message};
}

// The needle must already be lowercased, since only the line is folded here. An empty needle is
// found in every line.
bool containsIgnoringCase(std::string_view line, std::string_view loweredNeedle) {
  return lowercased(line).find(loweredNeedle) != std::string::npos;
}

}  // namespace

// The expression is anchored at the start and allows no leading blanks, so the caller must trim
// the line first. The symbol is inserted as a literal, so characters such as "." or "(" in it have
// no pattern meaning. An expression that fails to compile counts as no declaration.
bool isSymbolDeclaration(std::string_view trimmedLine, std::string_view symbol) {
  Result<LineRegex> regex = LineRegex::compile(
      "^(?:(?:public|private|internal|fileprivate|open|static|class|async|export)\\s+)*"
      "(?:func|def|fn|function)\\s+" +
          regexLiteral(symbol) + "\\s*\\(",
      true);
  return regex && regex.value().matches(trimmedLine);
}

ToolResult<Json> symbolDefinitions(std::string_view query, const ConfinedRoot& root,
                                   std::int64_t limit, const ExtensionSet& extensions,
                                   SourceScanBudget& budget) {
  // The expression is not anchored, so modifiers before the keyword need no listing. The closing
  // \b keeps the query "Run" from matching "class Runner".
  Result<LineRegex> regex = LineRegex::compile(
      "(?:func|class|struct|enum|protocol|actor|def|fn|function|interface|type|trait)\\s+" +
          regexLiteral(query) + "\\b",
      true);
  if (!regex) return patternFailure(regex.error());
  const std::string loweredQuery = lowercased(query);
  const std::int64_t cap = cappedLimit(limit);
  Json hits = Json::array();
  ToolStatus walked = forEachScannedText(
      root, extensions, budget, [&](const std::string& path, std::string_view text) -> ToolResult<bool> {
        LineCursor cursor(text);
        std::string_view line;
        while (cursor.next(line)) {
          // The deadline is tested on every line, so one very long file cannot hold the scan past
          // it until the next file.
          if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
          // The substring test comes first because it is the cheaper one; only lines that may hold
          // the query reach the expression.
          if (asciiLineLacks(line, loweredQuery) || !regex.value().matches(line)) continue;
          hits.push_back(Json{{"symbol", std::string(query)},
                              {"path", path},
                              {"line", cursor.number()},
                              {"declaration", quotedLine(line)}});
          // Returning false ends the whole walk, not just this file, and the hits gathered so far
          // are still returned as a success.
          if (static_cast<std::int64_t>(hits.size()) >= cap) return false;
        }
        return true;
      });
  if (!walked) return walked.error();
  return hits;
}

// Makes one pass that collects calls from every scanned file, in both directions. The direction
// only decides which other lines become edges: import-like lines of the queried file, or lines
// anywhere that mention the name.
ToolResult<Json> codeGraph(std::string_view query, const ConfinedRoot& root, bool reverse,
                           std::int64_t limit, const ExtensionSet& extensions,
                           SourceScanBudget& budget) {
  // The one capturing group is the function's name, which later becomes "caller_symbol".
  Result<LineRegex> enclosing = LineRegex::compile(
      "^(?:(?:public|private|internal|fileprivate|open|static|class|final|override|mutating|"
      "nonmutating|async|export|pub)\\s+)*(?:func|def|fn|function)\\s+([A-Za-z_][A-Za-z0-9_]*)"
      "\\s*\\(",
      true);
  if (!enclosing) return patternFailure(enclosing.error());
  // The query may be a symbol or a path. For "src/util.h" the name is "util.h", which is what
  // files and mentions are compared with, while calls are looked for with the full query.
  const std::string name(lastPathComponent(query));
  const std::string loweredName = lowercased(name);
  // Calls are found by plain text, with case respected and the parenthesis directly after the
  // query, so "load (" is not a call of "load".
  const std::string callText = std::string(query) + "(";
  const std::string nonCallKind = reverse ? "reverse_dependency" : "dependency";
  std::string queriedSuffix = "/";
  queriedSuffix += query;
  const std::int64_t cap = cappedLimit(limit);
  Json edges = Json::array();
  ToolStatus walked = forEachScannedText(
      root, extensions, budget, [&](const std::string& path, std::string_view text) -> ToolResult<bool> {
        const bool queriedFile =
            lastPathComponent(path) == name ||
            (path.size() >= queriedSuffix.size() &&
             path.compare(path.size() - queriedSuffix.size(), queriedSuffix.size(), queriedSuffix) == 0);
        // Starts empty for each file, so a call above the first declaration gets no caller, and
        // none is carried over from the file before.
        std::optional<std::string> enclosingFunction;
        LineCursor cursor(text);
        std::string_view line;
        while (cursor.next(line)) {
          if (ToolStatus status = budget.checkDeadline(); !status) return status.error();
          const std::string_view trimmed = trimmedBlanks(line);
          // The declaration is noted before the call test, so in "func a() { b() }" the call of b
          // is credited to a. The name then stays until another declaration replaces it; no block
          // ends are tracked.
          if (mayDeclareFunction(trimmed)) {
            if (std::optional<std::string_view> group = enclosing.value().firstGroup(trimmed)) {
              enclosingFunction = std::string(*group);
            }
          }
          // A declaration such as "func load(" also contains "load(", so it is ruled out as a
          // call. The right-hand test compiles an expression each time and runs only when the text
          // was found.
          const bool call =
              line.find(callText) != std::string_view::npos && !isSymbolDeclaration(trimmed, query);
          bool record = call;
          // For the query "src/util.h", the reverse direction takes an #include line naming util.h
          // in any file, while the forward direction takes the #include lines inside util.h
          // itself.
          if (reverse) {
            record = call || containsIgnoringCase(line, loweredName);
          } else if (queriedFile) {
            record = call || trimmed.starts_with("import ") || trimmed.starts_with("from ") ||
                     trimmed.starts_with("#include") ||
                     trimmed.find("require(") != std::string_view::npos;
          }
          if (!record) continue;
          Json edge{{"from", path},
                    {"to", std::string(query)},
                    {"line", cursor.number()},
                    {"kind", call ? "call" : nonCallKind},
                    {"evidence", quotedLine(line)}};
          // Only calls carry a caller; for import or mention lines the enclosing function is left
          // out.
          if (call && enclosingFunction) edge["caller_symbol"] = *enclosingFunction;
          edges.push_back(std::move(edge));
          if (static_cast<std::int64_t>(edges.size()) >= cap) return false;
        }
        return true;
      });
  if (!walked) return walked.error();
  return edges;
}

ToolResult<Json> code(const Words& arguments, const LocalToolsContext& context) {
  if (arguments.empty()) return LocalToolError{"missing_command", OrvanelLocalTools::help("code")};
  const std::string& word = arguments[0];
  const std::optional<CodeCommand> command = commandFor(word);
  if (!command) {
    return LocalToolError{"source_owned_command_unimplemented",
                          "Orvanel code does not yet implement '" + word + "'"};
  }
  // Stats is the one command that needs no second word, and past this check the code below can
  // read arguments[1].
  if (*command != CodeCommand::kStats && arguments.size() < 2) {
    if (*command == CodeCommand::kSearch) {
      return LocalToolError{"missing_query", "code search requires a query"};
    }
    if (*command == CodeCommand::kSymbols) {
      return LocalToolError{"missing_query", "code symbols requires a query"};
    }
    return LocalToolError{"missing_query", "code " + word + " requires a symbol or file"};
  }
  // Without --root the working directory is scanned, and a relative --root is resolved against it.
  ToolResult<ConfinedRoot> opened = ConfinedRoot::open(
      standardizedPath(stringOption(arguments, "--root").value_or(context.workingDirectory),
                       context.workingDirectory));
  if (!opened) return opened.error();
  const ConfinedRoot& root = opened.value();
  const ExtensionSet& extensions = sourceExtensions();
  // Stats returns before --limit is read, so that option has no effect on it.
  if (*command == CodeCommand::kStats) {
    SourceScanBudget budget = sourceScanBudget(context);
    ToolResult<std::vector<std::string>> found = files(root, extensions, budget);
    if (!found) return found.error();
    return OrvanelLocalTools::ok(Json{{"component", "code"},
                                      {"operation", "stats"},
                                      {"root", root.path()},
                                      {"files", static_cast<std::int64_t>(found.value().size())},
                                      {"indexed", false},
                                      {"live_scan", true}});
  }
  const bool searchLike = *command == CodeCommand::kSearch || *command == CodeCommand::kSymbols;
  ToolResult<std::int64_t> limit =
      intOption(arguments, "--limit", searchLike ? 100 : 200, 1, 10'000);
  if (!limit) return limit.error();
  const std::string& query = arguments[1];
  SourceScanBudget budget = sourceScanBudget(context);
  Json document{{"component", "code"}, {"root", root.path()}, {"query", query}};
  if (*command == CodeCommand::kSearch || *command == CodeCommand::kSymbols) {
    const bool search = *command == CodeCommand::kSearch;
    ToolResult<Json> hits = search
                                ? textSearch(query, root, extensions, limit.value(), budget)
                                : symbolDefinitions(query, root, limit.value(), extensions, budget);
    if (!hits) return hits.error();
    document["operation"] = search ? "search" : "symbols";
    // The count has to be read before the next line moves the array away.
    document["count"] = hits.value().size();
    document[search ? "hits" : "symbols"] = std::move(hits).value();
    return OrvanelLocalTools::ok(std::move(document));
  }
  ToolResult<Json> edges =
      codeGraph(query, root, *command == CodeCommand::kRdeps, limit.value(), extensions, budget);
  if (!edges) return edges.error();
  // This reports the word as typed, so "c" stays "c", whereas the search aliases above are all
  // reported as "search".
  document["operation"] = word;
  document["count"] = edges.value().size();
  document["edges"] = std::move(edges).value();
  if (*command == CodeCommand::kChain) {
    // The edge scan has already drawn on the first budget, so the definitions are looked up with a
    // new one.
    SourceScanBudget definitionBudget = sourceScanBudget(context);
    ToolResult<Json> definitions = symbolDefinitions(query, root, 32, extensions, definitionBudget);
    if (!definitions) return definitions.error();
    // Only exactly one declaration counts as resolved; none and several are treated alike. The cap
    // of 32 leaves room to tell one from many, and the edges themselves are not filtered by the
    // outcome.
    const bool unique = definitions.value().size() == 1;
    document["analysis_kind"] = "bounded_unique_definition_call_resolution";
    document["semantic_resolution"] = unique;
    document["resolution_confidence"] = unique ? "unique_declaration" : "ambiguous_or_missing";
    // The single definition is copied here before the array holding it is moved into the document
    // below.
    document["resolved_definition"] = unique ? definitions.value()[0] : Json(nullptr);
    document["definitions"] = std::move(definitions).value();
    document["limitations"] = Json::array({"language_agnostic_structural_scan", "no_type_inference",
                                           "no_dynamic_dispatch_resolution"});
  } else {
    document["analysis_kind"] = "lexical_dependency_candidates";
    document["semantic_resolution"] = false;
  }
  return OrvanelLocalTools::ok(std::move(document));
}

}  // namespace orvanel::engine
