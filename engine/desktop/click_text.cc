// "click_text": clicks the one recognised line that names a text, preferring lines whose
// whole text is the requested one, and can confirm an expected text afterwards. It clicks
// the middle of the words that hold the text where the recognizer places words (a line may
// join level labels, such as a dialog's buttons), else the middle of the line. The
// recognition, the click and the wait are direct calls, leaving no records of their own.
#include <algorithm>

#include "base/json_members.h"
#include "base/unicode_text.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/screen_image.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/wait_operations.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"
#include "platform/recognition/line_of_words.h"

namespace orvanel::engine {
namespace {

// The most lines of the screen that may hold the text before it counts as ambiguous.
constexpr std::size_t kMostMatches = 10;

// The box around the words of `line` that hold the first occurrence of `find` (lowercased),
// or the line's own box when the line has no words or they do not reach it.
platform::NormalizedBox aimedBox(const platform::RecognizedLine& line, const std::string& find) {
  const std::string text = lowercased(line.text);
  const std::size_t start = text.find(find);
  if (start == std::string::npos) return line.box;
  const std::size_t end = start + find.size();
  // The words [first, last) that overlap the occurrence.
  std::size_t first = line.words.size(), last = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    const std::string folded = lowercased(line.words[i].text);
    const std::size_t at = text.find(folded, from);
    if (at == std::string::npos || folded.empty()) break;
    from = at + folded.size();
    if (from <= start || at >= end) continue;
    first = std::min(first, i);
    last = i + 1;
  }
  if (last <= first) return line.box;
  return platform::boxAroundWords(std::span(line.words).subspan(first, last - first));
}

}  // namespace

Json clickText(OperationContext& context, const Json& request) {
  if (!request.is_object()) return clickText(context, Json::object());
  const std::optional<std::string> text = jsonString(request, "text");
  if (!text || text->empty()) return failure("invalid_request", "click-text requires text");

  Json read{{"op", "read_text"}};
  if (const std::optional<std::string> region = jsonString(request, "region")) read["region"] = *region;
  const Result<ScreenText, Json> screen = readScreenText(context, read);
  if (!screen.ok()) return screen.error();

  // The lines holding the text, ignoring case, as read_text finds them.
  const std::string find = lowercased(*text);
  std::vector<const platform::RecognizedLine*> matches;
  for (const platform::RecognizedLine& line : screen.value().lines) {
    if (matches.size() >= kMostMatches) break;
    if (lowercased(line.text).find(find) != std::string::npos) matches.push_back(&line);
  }
  const std::string key = collapsedSemanticText(*text);
  std::vector<const platform::RecognizedLine*> candidates;
  for (const platform::RecognizedLine* line : matches) {
    if (collapsedSemanticText(line->text) == key) candidates.push_back(line);
  }
  if (candidates.empty()) candidates = matches;
  if (candidates.size() != 1) {
    return failure(candidates.empty() ? "text_not_found" : "text_ambiguous", "exactly one OCR text match is required");
  }
  const platform::RecognizedLine& line = *candidates.front();
  const platform::Rect aimed = screenRectOfBox(aimedBox(line, find), screen.value().bounds);
  const Json match = textMatch(line, screen.value().bounds);
  const double x = aimed.x + aimed.width / 2;
  const double y = aimed.y + aimed.height / 2;

  if (request.value("dry_run", Json()) == Json(true)) {
    return ok(Json{{"operation", "click_text"}, {"status", "planned"}, {"dry_run", true}, {"x", x}, {"y", y}, {"match", match}});
  }

  Json click{{"op", "coordinate_click"}, {"x", x}, {"y", y}, {"dry_run", false}};
  if (request.contains("expect_app")) click["expect_app"] = request["expect_app"];
  const Json clicked = coordinateClick(context, click);
  if (!isOk(clicked)) return clicked;

  const std::optional<std::string> expected = jsonString(request, "expect_text");
  if (!expected) {
    return ok(Json{{"operation", "click_text"}, {"status", "dispatched_unverified"}, {"verified", false}, {"exactly_once", true}});
  }
  const Json postcondition = waitForState(
      context, Json{{"op", "wait"}, {"text", *expected}, {"timeout_ms", wholeNumberOption(request, "timeout_ms").value_or(5000)}});
  if (isOk(postcondition)) {
    return ok(Json{{"operation", "click_text"},
                   {"status", "verified"},
                   {"verified", true},
                   {"exactly_once", true},
                   {"postcondition", postcondition}});
  }
  return ok(Json{{"operation", "click_text"},
                 {"status", "dispatched_unverified"},
                 {"verified", false},
                 {"exactly_once", true},
                 {"retry_safe", false},
                 {"postcondition", postcondition}});
}

}  // namespace orvanel::engine
