// The one JSON parser of the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace orvanel {

// The deepest nesting accepted; the top-level container is level 1.
inline constexpr int kMaxJsonDepth = 512;

// Parses one JSON document whose top level is an object or an array. Fails (never
// throws) on any other top level, on syntax errors, on invalid UTF-8 and on nesting
// deeper than kMaxJsonDepth. A lone UTF-16 surrogate escape becomes U+FFFD.
Result<Json> parseJsonDocument(std::string_view text);

// parseJsonDocument for a text writeJsonKeepingBytes wrote: a lone escape \udc80 to \udcff
// is the byte 0x80 to 0xFF of a string that is not UTF-8, so strings keep every byte they
// were written with. Other lone surrogate escapes still become U+FFFD.
Result<Json> parseJsonDocumentKeepingBytes(std::string_view text);

// The string members a parse leaves undecoded, for texts that carry one large payload in a
// known member (Base64 in an envelope), so the payload is decoded once, where it lies. Every
// string value of a member named `key` in an object at nesting level `level` (the top-level
// container is level 1) is checked as any other string, but left an empty string in the
// document; its raw text between the quotes is listed in `found` with the value it belongs
// to, in the order read.
struct JsonSetAside {
  std::string_view key;
  int level = 1;
  std::vector<std::pair<const Json*, std::string_view>> found;

  // The raw text set aside for `value`, a member of the document just parsed (the last one
  // listed for it, as the last of duplicate keys wins); nothing when it was not set aside.
  std::optional<std::string_view> rawText(const Json* value) const;
};

// parseJsonDocument, with the members `setAside` names left undecoded and listed in it.
// The listed texts are views of `text` and live as long as it does. Accepts and refuses
// exactly the texts parseJsonDocument does.
Result<Json> parseJsonDocument(std::string_view text, JsonSetAside& setAside);

// Which object members a parse builds, for a reader that needs a few members of a large
// document: asked with the nesting level of the object (the top-level container is level 1)
// and the member's key. A member it answers false for is checked as any other value, but
// left out of the document.
using JsonMemberFilter = bool (*)(int level, std::string_view key);

// parseJsonDocument, building only the members `keep` answers true for. Accepts and refuses
// exactly the texts parseJsonDocument does, with the same errors.
Result<Json> parseJsonDocument(std::string_view text, JsonMemberFilter keep);

// Decodes the raw text of a JSON string that a parse has checked (as JsonSetAside lists
// it) into `dest` and returns the decoded length. Decoding never lengthens a string, so
// `dest` may be the text's own start or any place before it in the same buffer: the text is
// then decoded where it lies. Otherwise `dest` must not overlap the text.
std::size_t decodeJsonStringTo(std::string_view raw, char* dest);

// The string scanner of that parser, for readers of one fixed shape that scan the text
// themselves. Reads the JSON string whose opening quote is at `at` (before `end`), appends
// its decoded text to `out` and moves `at` past the closing quote. False on invalid UTF-8,
// an unescaped control character, an unknown escape or a missing quote; `at` and `out` are
// then unspecified. A lone UTF-16 surrogate escape becomes U+FFFD.
bool scanJsonString(const char*& at, const char* end, std::string& out);

}  // namespace orvanel
