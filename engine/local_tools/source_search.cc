// Line search. An ASCII query is sought in the text as it is, ignoring ASCII case, and
// the line of each match is found afterwards; only lines holding bytes outside ASCII are
// lowered, one by one, through ICU. Other queries lower every line.
#include "engine/local_tools/source_search.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <optional>

#include "engine/local_tools/bounded_file_read.h"
#include "engine/local_tools/folded_needle.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {
namespace {

// Cuts only what a hit quotes. The search looks at the whole line, so a match beyond this point is
// still a hit although its "text" does not show it.
constexpr std::size_t kQuotedCharacters = 500;

// Changes only the bytes of A to Z, whatever the locale, so the length stays the same and "FooBar"
// becomes "foobar".
void lowerAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The end of a line's content: a "\r" just before the "\n" at `end` is not content.
std::size_t contentEnd(std::string_view text, std::size_t start, std::size_t end) {
  // `end < text.size()` holds only when a line feed stands at `end`, so a last line without one
  // keeps its trailing "\r". `end > start` guards the empty line: for a text that begins with
  // "\n", `end` is 0 and `end - 1` would wrap around.
  if (end < text.size() && end > start && text[end - 1] == '\r') return end - 1;
  return end;
}

// Searches one file and appends to the hit array shared by the whole search. It keeps references
// and a view, not copies, so the path, lowered query, budget and array must outlive it.
class FileSearch {
 public:
  FileSearch(const std::string& path, std::string_view loweredQuery, std::int64_t limit,
             SourceScanBudget& budget, Json& hits)
      : path_(path), query_(loweredQuery), limit_(limit), budget_(budget), hits_(hits) {}

  // `folded` is the query's finder when the lowered query is non-empty ASCII without a
  // line feed, else nothing.
  ToolStatus run(std::string_view text, const FoldedNeedle* folded) {
    if (folded != nullptr) return runFolded(text, *folded);
    return runLineByLine(text);
  }

 private:
  // `hits_` also holds the hits of earlier files, which makes the limit one for the whole search
  // and not one per file.
  bool full() const { return static_cast<std::int64_t>(hits_.size()) >= limit_; }

  ToolStatus record(std::int64_t number, std::string_view line) {
    if (ToolStatus status = budget_.checkDeadline(); !status) return status;
    hits_.push_back(searchHit(path_, number, line));
    return toolSuccess();
  }

  // Serves the queries that get no finder: those that are empty, hold a line feed or stay outside
  // ASCII once lowered. An empty query makes a hit of each line up to the limit, while one with a
  // line feed finds nothing, because a line never contains its separator.
  ToolStatus runLineByLine(std::string_view text) {
    LineCursor cursor(text);
    std::string_view line;
    while (!full() && cursor.next(line)) {
      std::string lowered;
      // Lowering an ASCII line byte by byte gives the same text as ICU would and spares the call.
      if (isAscii(line)) {
        lowered.assign(line);
        lowerAsciiInPlace(lowered);
      } else {
        lowered = lowercased(line);
      }
      if (lowered.find(query_) == std::string::npos) continue;
      if (ToolStatus status = record(cursor.number(), line); !status) return status;
    }
    return toolSuccess();
  }

  // A line with a match as written (ignoring ASCII case) is a hit whatever else it holds,
  // since Unicode lowering maps every ASCII letter as ASCII lowering does; a line with a
  // byte outside ASCII and no such match before it is lowered through ICU; every other
  // line holds no match.
  ToolStatus runFolded(std::string_view text, const FoldedNeedle& folded) {
    // At the top of the loop `from` is the start of a line and `number` is that line's number. For
    // "a\nb\nfoo\nc" and the query "foo", the first stop is at position 4 with two line feeds
    // passed, so `number` becomes 3. The line ends at 7, the hit is recorded, and the next round
    // starts at 8 with `number` 4.
    std::size_t from = 0;
    std::int64_t number = 1;
    while (!full()) {
      const FoldedScanStop stop = folded.next(text, from);
      if (stop.kind == FoldedScanStop::Kind::kEnd) break;
      number += stop.lineFeeds;
      // Searching from the stop and not from the line's start is enough, since `lineStart` already
      // marks the last line break before the stop.
      const void* newline = ::memchr(text.data() + stop.position, '\n', text.size() - stop.position);
      const std::size_t lineEnd =
          newline == nullptr ? text.size() : static_cast<const char*>(newline) - text.data();
      const std::size_t end = contentEnd(text, stop.lineStart, lineEnd);
      const std::string_view line = text.substr(stop.lineStart, end - stop.lineStart);
      // A match that takes in the carriage return of the line end is none.
      const bool hit = stop.kind == FoldedScanStop::Kind::kMatch
                           ? stop.position + folded.size() <= end
                           : lowercased(line).find(query_) != std::string::npos;
      if (hit) {
        if (ToolStatus status = record(number, line); !status) return status;
      }
      // The last line has no line feed after it, and `lineEnd + 1` would lie beyond the text.
      if (newline == nullptr) break;
      // Goes on behind the whole line, hit or not, so a line with several matches is recorded once
      // and no line is lowered twice.
      from = lineEnd + 1;
      ++number;
    }
    return toolSuccess();
  }

  const std::string& path_;
  std::string_view query_;
  std::int64_t limit_;
  SourceScanBudget& budget_;
  Json& hits_;
};

}  // namespace

// Without a further line feed the rest of the text is the last line, and `done_` ends the next
// call. "a\r\nb\n" gives "a", "b" and "" with numbers 1, 2 and 3; an empty text gives one empty
// line. `number_` rises before the return, so `number()` belongs to the line just handed out.
bool LineCursor::next(std::string_view& line) {
  if (done_) return false;
  const std::size_t newline = text_.find('\n', position_);
  ++number_;
  if (newline == std::string_view::npos) {
    line = text_.substr(position_);
    done_ = true;
    return true;
  }
  line = text_.substr(position_, contentEnd(text_, position_, newline) - position_);
  position_ = newline + 1;
  return true;
}

ToolStatus forEachScannedText(
    const ConfinedRoot& root, const ExtensionSet& extensions, SourceScanBudget& budget,
    const std::function<ToolResult<bool>(const std::string& path, std::string_view text)>& visit) {
  // The whole list is built before the first file is read, so an entry or depth limit struck in
  // the walk fails the scan before `visit` is called at all.
  ToolResult<std::vector<std::string>> candidates = files(root, extensions, budget);
  if (!candidates) return candidates.error();
  for (const std::string& path : candidates.value()) {
    ToolResult<std::optional<std::string>> text = boundedText(root, path, budget, kScanFileByteLimit);
    if (!text) return text.error();
    // An empty optional is a file passed over, not an error, and the scan goes on with the next
    // path.
    if (!text.value()) continue;
    ToolResult<bool> goOn = visit(path, *text.value());
    if (!goOn) return goOn.error();
    // An answer of false ends the scan early but successfully; only an error fails it.
    if (!goOn.value()) break;
  }
  return toolSuccess();
}

std::string quotedLine(std::string_view line) { return firstCharacters(line, kQuotedCharacters); }

Json searchHit(const std::string& path, std::int64_t line, std::string_view text) {
  return Json{{"path", path}, {"line", line}, {"text", quotedLine(text)}};
}

ToolResult<Json> textSearch(std::string_view query, const ConfinedRoot& root,
                            const ExtensionSet& extensions, std::int64_t limit,
                            SourceScanBudget& budget) {
  Json hits = Json::array();
  if (limit < 1) return hits;
  const std::string loweredQuery = lowercased(query);
  std::optional<FoldedNeedle> folded;
  // The test looks at the lowered query, not the typed one. The Kelvin sign (U+212A), for example,
  // lowers to an ASCII "k" and can use the finder, which still leaves lines with bytes outside
  // ASCII to ICU.
  if (!loweredQuery.empty() && isAscii(loweredQuery) &&
      loweredQuery.find('\n') == std::string::npos) {
    folded.emplace(loweredQuery);
  }
  ToolStatus walked = forEachScannedText(
      root, extensions, budget, [&](const std::string& path, std::string_view text) -> ToolResult<bool> {
        FileSearch search(path, loweredQuery, limit, budget, hits);
        if (ToolStatus status = search.run(text, folded ? &*folded : nullptr); !status) {
          return status.error();
        }
        // Stops the scan as soon as the limit is reached, so no further file is read or charged to
        // the budget.
        return static_cast<std::int64_t>(hits.size()) < limit;
      });
  if (!walked) return walked.error();
  return hits;
}

ToolResult<SearchCommandHits> searchCommandHits(const Words& arguments,
                                                std::string_view missingQuery,
                                                const std::string& rootPath,
                                                const ExtensionSet& extensions,
                                                const LocalToolsContext& context) {
  // `arguments[0]` is the command word, so a query needs at least two words.
  if (arguments.size() < 2) return LocalToolError{"missing_query", std::string(missingQuery)};
  ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 100, 1, 10'000);
  if (!limit) return limit.error();
  ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
  if (!root) return root.error();
  // Made only after the arguments and the root have passed, so the deadline starts with the scan
  // itself.
  SourceScanBudget budget = sourceScanBudget(context);
  ToolResult<Json> hits = textSearch(arguments[1], root.value(), extensions, limit.value(), budget);
  if (!hits) return hits.error();
  return SearchCommandHits{std::move(root).value(), std::move(hits).value()};
}

ToolResult<Json> markerSearch(const ConfinedRoot& root, std::int64_t limit,
                              const ExtensionSet& extensions, SourceScanBudget& budget) {
  static constexpr std::array<std::string_view, 4> kMarkers = {"TODO", "FIXME", "HACK", "XXX"};
  static constexpr std::array<std::string_view, 4> kCommentTokens = {"//", "#", "/*", "<!--"};
  Json markers = Json::array();
  for (std::string_view marker : kMarkers) {
    // What is already held lowers the next pass's limit: with a limit of 100 and 30 markers held,
    // the next pass asks for at most 70 hits.
    const std::int64_t held = static_cast<std::int64_t>(markers.size());
    ToolResult<Json> hits =
        textSearch(marker, root, extensions, std::max<std::int64_t>(1, limit - held), budget);
    if (!hits) return hits.error();
    for (Json& hit : hits.value()) {
      // A reference into `hit`, so it is read before `hit` gains a key and is moved away.
      const std::string& text = hit["text"].get_ref<const std::string&>();
      const bool commented = std::any_of(
          kCommentTokens.begin(), kCommentTokens.end(),
          [&](std::string_view token) { return text.find(token) != std::string::npos; });
      if (!commented) continue;
      hit["marker"] = std::string(marker);
      markers.push_back(std::move(hit));
      if (static_cast<std::int64_t>(markers.size()) >= limit) return markers;
    }
  }
  return markers;
}

}  // namespace orvanel::engine
