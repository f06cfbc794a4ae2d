// Line search. ASCII files are searched as one lowered buffer and the line of each match
// is found afterwards; other files are lowered line by line through ICU.
#include "engine/local_tools/source_search.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "engine/local_tools/bounded_file_read.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kQuotedCharacters = 500;

void lowerAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The end of a line's content: a "\r" just before the "\n" at `end` is not content.
std::size_t contentEnd(std::string_view text, std::size_t start, std::size_t end) {
  if (end < text.size() && end > start && text[end - 1] == '\r') return end - 1;
  return end;
}

class FileSearch {
 public:
  FileSearch(const std::string& path, std::string_view loweredQuery, std::int64_t limit,
             SourceScanBudget& budget, Json& hits)
      : path_(path), query_(loweredQuery), limit_(limit), budget_(budget), hits_(hits) {}

  ToolStatus run(std::string_view text) {
    if (!query_.empty() && query_.find('\n') == std::string_view::npos && isAscii(text)) {
      return runOnLoweredBuffer(text);
    }
    return runLineByLine(text);
  }

 private:
  bool full() const { return static_cast<std::int64_t>(hits_.size()) >= limit_; }

  ToolStatus record(std::int64_t number, std::string_view line) {
    if (ToolStatus status = budget_.checkDeadline(); !status) return status;
    hits_.push_back(searchHit(path_, number, line));
    return toolSuccess();
  }

  ToolStatus runLineByLine(std::string_view text) {
    LineCursor cursor(text);
    std::string_view line;
    while (!full() && cursor.next(line)) {
      std::string lowered;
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

  ToolStatus runOnLoweredBuffer(std::string_view text) {
    std::string lowered(text);
    lowerAsciiInPlace(lowered);
    std::size_t lineStart = 0;
    std::int64_t number = 1;
    std::size_t from = 0;
    while (!full() && from <= lowered.size()) {
      const void* found =
          ::memmem(lowered.data() + from, lowered.size() - from, query_.data(), query_.size());
      if (found == nullptr) break;
      const std::size_t match = static_cast<const char*>(found) - lowered.data();
      // Move the line start up to the line holding the match.
      while (const void* newline = ::memchr(lowered.data() + lineStart, '\n', match - lineStart)) {
        lineStart = static_cast<const char*>(newline) - lowered.data() + 1;
        ++number;
      }
      const void* newline = ::memchr(lowered.data() + match, '\n', lowered.size() - match);
      const std::size_t lineEnd =
          newline == nullptr ? lowered.size() : static_cast<const char*>(newline) - lowered.data();
      const std::size_t end = contentEnd(text, lineStart, lineEnd);
      if (match + query_.size() <= end) {
        if (ToolStatus status = record(number, text.substr(lineStart, end - lineStart)); !status) {
          return status;
        }
      }
      if (newline == nullptr) break;
      lineStart = lineEnd + 1;
      ++number;
      from = lineStart;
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
  ToolResult<std::vector<std::string>> candidates = files(root, extensions, budget);
  if (!candidates) return candidates.error();
  for (const std::string& path : candidates.value()) {
    if (static_cast<std::int64_t>(hits.size()) >= limit) break;
    ToolResult<std::optional<std::string>> text = boundedText(root, path, budget, kScanFileByteLimit);
    if (!text) return text.error();
    if (!text.value()) continue;
    FileSearch search(path, loweredQuery, limit, budget, hits);
    if (ToolStatus status = search.run(*text.value()); !status) return status.error();
  }
  return hits;
}

ToolResult<SearchCommandHits> searchCommandHits(const Words& arguments,
                                                std::string_view missingQuery,
                                                const std::string& rootPath,
                                                const ExtensionSet& extensions,
                                                const LocalToolsContext& context) {
  if (arguments.size() < 2) return LocalToolError{"missing_query", std::string(missingQuery)};
  ToolResult<std::int64_t> limit = intOption(arguments, "--limit", 100, 1, 10'000);
  if (!limit) return limit.error();
  ToolResult<ConfinedRoot> root = ConfinedRoot::open(rootPath);
  if (!root) return root.error();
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
    const std::int64_t held = static_cast<std::int64_t>(markers.size());
    ToolResult<Json> hits =
        textSearch(marker, root, extensions, std::max<std::int64_t>(1, limit - held), budget);
    if (!hits) return hits.error();
    for (Json& hit : hits.value()) {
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
