// The parser against nlohmann's own parser behind the surrogate-repairing pre-scan it
// replaced: the same acceptance, the same values with the same number types, the same
// error texts, on a table of tricky documents and on deterministic mutations of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "base/json_reader.h"

namespace orvanel {
namespace {

// --- The reference: a pre-scan that checks nesting and repairs lone surrogate escapes,
// then nlohmann::json::parse. ---

std::optional<unsigned> hexQuad(std::string_view text, std::size_t at) {
  // Four characters must remain from at, so the loop stays in bounds: a text of size 10 allows at
  // = 6 and refuses at = 7.
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// The scan covers the whole text before the parser sees any of it, so excessive nesting wins over
// a syntax error that comes earlier: "[1,," followed by 600 brackets reports the depth.
Result<Json> referenceParse(std::string_view text) {
  const auto isHigh = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto isLow = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string repaired;
  int depth = 0;
  bool inString = false;
  // Everything before this index is already in repaired. Zero also means that nothing was
  // replaced, since a replacement sets it to at least 6, and the original text is then parsed
  // without a copy.
  std::size_t copiedUpTo = 0;
  const auto replaceEscape = [&](std::size_t at, std::size_t length) {
    repaired.append(text.substr(copiedUpTo, at - copiedUpTo));
    repaired.append("\\uFFFD");
    copiedUpTo = at + length;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        if (++depth > kMaxJsonDepth) return Error{"JSON nesting is deeper than 512 levels"};
      } else if (c == ']' || c == '}') {
        // A surplus closer can take the depth below zero, as in "[1]]". That is left for the
        // parser to reject.
        --depth;
      }
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    // A backslash that ends the text has nothing to escape, and the parser rejects the unfinished
    // string.
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;
      continue;
    }
    const std::optional<unsigned> unit = hexQuad(text, i + 2);
    // Bad hex digits are not repaired, so the parser still sees the broken escape and refuses the
    // document.
    if (!unit) continue;
    if (isHigh(*unit)) {
      // The escape at i fills i to i + 5, so a partner has its backslash at i + 6, its u at i + 7
      // and its digits from i + 8.
      const bool pairFollows = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u';
      const std::optional<unsigned> next = pairFollows ? hexQuad(text, i + 8) : std::nullopt;
      if (next && isLow(*next)) {
        i += 11;
        continue;
      }
      replaceEscape(i, 6);
    } else if (isLow(*unit)) {
      replaceEscape(i, 6);
    }
    i += 5;
  }
  if (copiedUpTo > 0) repaired.append(text.substr(copiedUpTo));
  const std::string_view input = copiedUpTo > 0 ? std::string_view(repaired) : text;
  Json value = Json::parse(input, nullptr, /*allow_exceptions=*/false);
  // This test must come before the type test, because a discarded value is neither an object nor
  // an array and would otherwise get the wrong error text.
  if (value.is_discarded()) return Error{"the text is not valid JSON"};
  if (!value.is_object() && !value.is_array()) {
    return Error{"the top level of a JSON document must be an object or an array"};
  }
  return value;
}

// A text that tells apart every value and number type (1, 1u and 1.0 differ).
std::string typed(const Json& value) {
  // nlohmann's own equality treats 1, 1u and 1.0 as equal, so comparing the values directly would
  // miss a parser that picks another number type.
  switch (value.type()) {
    case Json::value_t::object: {
      std::string text = "{";
      for (auto it = value.begin(); it != value.end(); ++it) {
        // Dumping the key quotes and escapes it, so a key holding a quote or a NUL cannot blur
        // into the text around it.
        text += Json(it.key()).dump() + ":" + typed(it.value()) + ",";
      }
      return text + "}";
    }
    case Json::value_t::array: {
      std::string text = "[";
      for (const Json& element : value) text += typed(element) + ",";
      return text + "]";
    }
    case Json::value_t::number_integer:
      return "i" + value.dump();
    case Json::value_t::number_unsigned:
      return "u" + value.dump();
    case Json::value_t::number_float: {
      char buffer[40];
      // Seventeen significant digits tell any two finite doubles apart, and the sign of -0.0 is
      // kept as well.
      std::snprintf(buffer, sizeof buffer, "f%.17g", value.get<double>());
      return buffer;
    }
    default:
      return value.dump();
  }
}

void expectSameAsReference(std::string_view text) {
  const Result<Json> expected = referenceParse(text);
  const Result<Json> actual = parseJsonDocument(text);
  // Must stop here on a mismatch, since the lines below read value() or error() from both results
  // on the strength of one check. The message shows the error of whichever side failed.
  ASSERT_EQ(actual.ok(), expected.ok()) << (actual.ok() ? expected.error() : actual.error());
  if (expected.ok()) {
    EXPECT_EQ(typed(actual.value()), typed(expected.value()));
  } else {
    EXPECT_EQ(actual.error(), expected.error());
  }
}

// For example, nested("[", 2, "]") gives [[1]].
std::string nested(const std::string& open, int levels, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += "1";
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

const std::vector<std::string>& trickyDocuments() {
  // Documents with a raw NUL are built with an explicit length, because a plain literal would be
  // cut at that byte. The nested ones sit just below, at and just above the depth limit, and
  // brackets inside strings must not count toward it.
  static const std::vector<std::string> documents = {
      // Escapes and surrogates.
      R"({"a":"\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20AC"})",
      R"(["\ud83d\ude00", "\uD83D\uDE00", "\ud800", "\udc00", "\ud800\u0041", "\ud800\ud800"])",
      R"(["\ud800\udc00\udc00", "\\ud800", "\ud800\\", "\ud800\u", "\ud800\uzzzz"])",
      R"(["\u", "\u12", "\u12g4", "\x", "\'"])",
      R"(["\ud800)",
      R"(["\udbff\udfff", "\ud800\u00"])",
      // NUL and control characters.
      R"({"t":"abc\u0000zebra"})",
      std::string("{\"t\":\"a\0b\"}", 11),
      "{\"t\":\"a\tb\"}",
      "{\"t\":\"a\x7f"
      "b\"}",
      std::string("{\"a\":1}\0", 8),
      std::string("{}\0x", 4),
      std::string("{} \0 [", 6),
      std::string("[1,2\0]", 7),
      std::string("\0{}", 3),
      std::string("[1\0", 4),
      // UTF-8, well formed and not.
      "{\"t\":\"R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}",
      "{\"t\":\"\xff\"}",
      "{\"t\":\"\xC3\"}",
      "{\"t\":\"\xC0\xAF\"}",
      "{\"t\":\"\xE0\x80\xAF\"}",
      "{\"t\":\"\xED\xA0\x80\"}",
      "{\"t\":\"\xF4\x90\x80\x80\"}",
      "{\"t\":\"\xF0\x8F\xBF\xBF\"}",
      "{\"t\":\"\xF5\x80\x80\x80\"}",
      "{\"t\":\"\xE2\x82\"}",
      "{\"\xC3\xA9\":1}",
      "[\xC3\xA9]",
      "\xEF\xBB\xBF{\"bom\":true}",
      "\xEF\xBB{}",
      " \xEF\xBB\xBF{}",
      // Numbers.
      "[0, -0, 1, -1, 1.0, -0.0, 1e2, 1E2, 1e+2, 1e-2, 0.5, 123.456e-7]",
      "[9223372036854775807, 9223372036854775808, -9223372036854775808, -9223372036854775809]",
      "[18446744073709551615, 18446744073709551616, 1e308, 1e309, -1e309, 1e-400, 2e-310]",
      "[99999999999999999999999999999999999999]",
      "[-99999999999999999999999999999999999999]",
      "[01]",
      "[-]",
      "[-01]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[1e+]",
      "[+1]",
      "[0x10]",
      "[1.5e3.2]",
      "[1 2]",
      "[NaN]",
      "[Infinity]",
      "[-Infinity]",
      "[00]",
      "[0.1, 0.30000000000000004, 3.141592653589793238462643383279]",
      // Literals and structure.
      "[true, false, null]",
      "[tru]",
      "[True]",
      "[nul]",
      "[falsey]",
      "[truefalse]",
      R"({"forked_from_ordinal_exclusive":true,"n":false})",
      "{}",
      "[]",
      " { } ",
      "\t[\r\n]\n",
      "{\"a\":1,}",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "{'a':1}",
      "{\"a\":1 \"b\":2}",
      "[1]]",
      "[[1]",
      "{\"a\":[}]",
      "{} {}",
      "{}x",
      "[] ",
      "",
      " ",
      "1",
      "\"s\"",
      "null",
      "true",
      "-5",
      R"({"b":1,"a":2,"b":3})",
      R"({"a":{"x":1},"a":[2]})",
      R"({"":0,"\u0000":1})",
      R"({"a\u0000b":1,"a":2})",
      "// comment\n{}",
      "{}/**/",
      "[1,2,3]\x01",
      // Nesting.
      nested("[", 511, "]"),
      nested("[", 512, "]"),
      nested("[", 513, "]"),
      nested("{\"k\":", 511, "}"),
      nested("{\"k\":", 512, "}"),
      nested("{\"k\":", 513, "}"),
      "[" + nested("[", 520, "]") + ",",
      "[1,," + std::string(600, '['),
      "[\"" + std::string(600, '[') + "\"]",
      "[\"\\\"" + std::string(600, '{') + "\"]",
  };
  return documents;
}

TEST(JsonReaderEquivalence, MatchesTheReferenceOnTrickyDocuments) {
  for (const std::string& text : trickyDocuments()) {
    // The deeply nested documents run to thousands of characters, so the trace shows only the
    // start.
    SCOPED_TRACE(text.substr(0, 120));
    expectSameAsReference(text);
  }
}

TEST(JsonReaderEquivalence, MatchesTheReferenceOnMutatedDocuments) {
  // Transcript-shaped seeds; each mutation cuts, repeats, swaps or replaces a few bytes
  // with characters that matter to JSON syntax.
  const std::vector<std::string> seeds = {
      R"({"type":"user","message":{"content":[{"type":"text","text":"hi \u00e9\ud83d\ude00"},5,{"type":"tool_use","id":"t1","input":{"cmd":"ls -1","n":-12.5e3}}]},"uuid":"u1","parentUuid":null})",
      R"({"type":"response_item","timestamp":"2026-01-01T10:00:00Z","payload":{"type":"function_call","arguments":"{\"cmd\":\"ls\"}","call_id":"c1","big":18446744073709551616,"ok":true}})",
      "{\"t\":\"caf\xC3\xA9 \\ud800 tab\\t nul\\u0000 "
      "\xE2\x82\xAC\",\"a\":[[[],{}],[0.0,-0,1E-5]]}",
  };
  // The stray high bytes let a mutation break the UTF-8 as well as the syntax. The NUL is appended
  // separately because it would end the literal.
  const std::string alphabet =
      std::string("{}[]\",:\\u0123456789.eE+-tfnrlsa \t\n\x80\xC3\xA9\xFF") + std::string(1, '\0');
  // The fixed seed and plain remainders in place of library distributions make the same mutations
  // come up on every run, so a failure can be repeated.
  std::mt19937 random(6);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 2000; ++round) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(random() % 3);
      // Cutting at position 0 can empty the text, and the remainder by its size would then divide
      // by zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
          case 0:
            text[at] = alphabet[random() % alphabet.size()];
            break;
          case 1:
            // Removes one to four bytes, or fewer near the end, where erase stops at the last
            // byte.
            text.erase(at, 1 + random() % 4);
            break;
          case 2:
            text.insert(at, 1, alphabet[random() % alphabet.size()]);
            break;
          default:
            text.resize(at);
            break;
        }
      }
      SCOPED_TRACE(text);
      expectSameAsReference(text);
      // A fatal assertion in the helper leaves only the helper, so the loop checks for itself and
      // stops at the first text that differs.
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace orvanel
