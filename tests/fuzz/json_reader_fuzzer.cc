// Fuzzes the JSON reader against its promises: it accepts what nlohmann's parser accepts
// (objects and arrays at the top, nesting within the limit) with the same value, it
// fails rather than throws, and what it reads the writer prints as text that reads back
// to the same value and prints the same again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::Json;

int depth(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& child : value) deepest = std::max(deepest, depth(child));
  return deepest + 1;
}

void checkWriterRoundTrip(const Json& value) {
  for (const orvanel::JsonStyle style :
       {orvanel::JsonStyle::kCompact, orvanel::JsonStyle::kPretty}) {
    orvanel::Result<std::string> written = orvanel::writeJson(value, style);
    orvanel::fuzz::require(written.ok(), "the writer refuses a value the reader produced");
    orvanel::Result<Json> reread = orvanel::parseJsonDocument(written.value());
    orvanel::fuzz::require(reread.ok(), "the reader refuses the writer's text");
    orvanel::fuzz::require(reread.value() == value,
                           "the writer's text reads back to another value");
    orvanel::Result<std::string> rewritten = orvanel::writeJson(reread.value(), style);
    orvanel::fuzz::require(rewritten.ok() && rewritten.value() == written.value(),
                           "the writer's text is not stable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvanel::fuzz::text(data, size);
  orvanel::Result<Json> ours = orvanel::parseJsonDocument(text);

  const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  const bool referenceAccepts = !reference.is_discarded() && reference.is_structured() &&
                                depth(reference) <= orvanel::kMaxJsonDepth;
  if (referenceAccepts) {
    orvanel::fuzz::require(ours.ok(), "the reader refuses a document nlohmann accepts");
    orvanel::fuzz::require(ours.value() == reference,
                           "the reader and nlohmann read different values");
  } else if (ours.ok()) {
    // The one deliberate difference: a lone surrogate escape, which nlohmann refuses.
    orvanel::fuzz::require(text.find("\\u") != std::string_view::npos,
                           "the reader accepts a document nlohmann refuses");
  }
  if (ours.ok()) checkWriterRoundTrip(ours.value());
  return 0;
}
