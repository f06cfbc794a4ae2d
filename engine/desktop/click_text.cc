// "click_text": clicks the centre of the one recognised line that names a text, preferring
// lines whose whole text is the requested one, and can confirm an expected text afterwards.
// The recognition, the click and the wait are direct calls, leaving no records of their own.
#include "base/json_members.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/wait_operations.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json clickText(OperationContext& context, const Json& request) {
  if (!request.is_object()) return clickText(context, Json::object());
  const std::optional<std::string> text = jsonString(request, "text");
  if (!text || text->empty()) return failure("invalid_request", "click-text requires text");

  Json read{{"op", "read_text"}, {"find", *text}, {"limit", 10}};
  if (const std::optional<std::string> region = jsonString(request, "region")) read["region"] = *region;
  const Json recognized = readText(context, read);
  if (!isOk(recognized)) return recognized;

  const Json& matches = recognized.value("matches", Json::array());
  const std::string key = collapsedSemanticText(*text);
  std::vector<const Json*> candidates;
  for (const Json& match : matches) {
    if (collapsedSemanticText(jsonStringOr(match, "text", "")) == key) candidates.push_back(&match);
  }
  if (candidates.empty()) {
    for (const Json& match : matches) candidates.push_back(&match);
  }
  if (candidates.size() != 1) {
    return failure(candidates.empty() ? "text_not_found" : "text_ambiguous", "exactly one OCR text match is required");
  }
  const Json& match = *candidates.front();
  const Json center = match.value("center", Json::object());
  const double x = center.value("x", Json(0)).is_number() ? center["x"].get<double>() : 0;
  const double y = center.value("y", Json(0)).is_number() ? center["y"].get<double>() : 0;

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
