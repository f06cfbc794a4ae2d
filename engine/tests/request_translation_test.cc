// What every verb shares: looking the verb up, operand counts, "--socket", lenient
// integers, JSON operands, the kinds of numbers, and the index of all verbs.
#include "engine/verbs/request_translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <variant>

#include "base/json_writer.h"
#include "engine/tests/translation_table.h"
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine::testing {
namespace {

// N nested objects: {"a":{"a":…{}…}}.
std::string nestedObjects(int levels) {
  std::string text;
  for (int i = 1; i < levels; ++i) text += R"({"a":)";
  text += "{}";
  text.append(static_cast<std::size_t>(levels - 1), '}');
  return text;
}

TEST(RequestTranslation, FindsTheVerbByItsExactWord) {
  const TranslationCase cases[] = {
      {{}, kUsageError},
      {{""}, kUsageError},
      {{"scrollx"}, kUsageError},
      {{"Ping"}, kUsageError},
      {{"read_text"}, kUsageError},
      {{"help"}, kUsageError},
      {{"help", "now"}, kUsageError},
      {{"serve"}, kUsageError},
      {{"computer", "ping"}, kUsageError},
      {{" ping"}, kUsageError},
      // Word 0 is the verb; "--socket" belongs to the engine's entry and leaves no key.
      {{"--socket", "/tmp/s", "ping"}, kUsageError},
      {{"ping", "--socket", "/tmp/s"}, R"({"op":"ping"})"},
      {{"windows", "--socket", "/tmp/s", "--limit", "4"}, R"({"limit":4,"op":"windows"})"},
      {{"open", "x"}, R"({"dry_run":false,"op":"open_resource","resource":"x"})"},
      {{"read-text"}, R"({"limit":100,"op":"read_text"})"},
      {{"web-profile-start", "--name", "n"},
       R"({"headless":false,"op":"web_profile_start","profile_name":"n","start_url":"about:blank","timeout_ms":8000})"},
  };
  expectTranslations(cases);
}

TEST(RequestTranslation, IntegersWithADefaultFallBackSilently) {
  const TranslationCase cases[] = {
      {{"windows", "--limit", "abc"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "-5"}, R"({"limit":-5,"op":"windows"})"},
      {{"windows", "--limit", "+5"}, R"({"limit":5,"op":"windows"})"},
      {{"windows", "--limit", "0"}, R"({"limit":0,"op":"windows"})"},
      {{"windows", "--limit", "5.0"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "1e3"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "0x10"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", " 5"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "5 "}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "1,000"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "-"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", ""}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "\xD9\xA3"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "9223372036854775807"},
       R"({"limit":9223372036854775807,"op":"windows"})"},
      {{"windows", "--limit", "9223372036854775808"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "-9223372036854775808"},
       R"({"limit":-9223372036854775808,"op":"windows"})"},
      {{"windows", "--limit", "-9223372036854775809"}, R"({"limit":100,"op":"windows"})"},
      {{"windows", "--limit", "7", "--limit", "8"}, R"({"limit":7,"op":"windows"})"},
  };
  expectTranslations(cases);
}

// JSON operands are read with the system's one parser: nesting to 512 levels, no deeper, and
// a lone surrogate escape repaired rather than refused.
TEST(RequestTranslation, JsonOperandsKeepToTheParsersLimits) {
  const std::string deepestAccepted = nestedObjects(512);
  const std::string tooDeep = nestedObjects(513);
  const std::string deepArrays =
      R"({"a":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
  const TranslationCase cases[] = {
      {{"effect-trace", deepestAccepted},
       R"({"op":"effect_trace","step":)" + deepestAccepted + "}"},
      {{"effect-trace", tooDeep}, kUsageError},
      {{"effect-trace", deepArrays}, kUsageError},
      {{"effect-trace", R"({"a":"\ud800"})"},
       "{\"op\":\"effect_trace\",\"step\":{\"a\":\"\uFFFD\"}}"},
      {{"effect-trace", R"({"a":1} {"b":2})"}, kUsageError},
      {{"effect-trace", R"({"a":)"}, kUsageError},
      {{"input-plan", "[" + nestedObjects(511) + "]"},
       R"({"dry_run":false,"op":"input_plan","steps":[)" + nestedObjects(511) + "]}"},
      {{"input-plan", "[" + nestedObjects(512) + "]"}, kInputPlanFailure},
      {{"web-batch", "[" + tooDeep + "]", "--cdp", "c"}, kUsageError},
  };
  expectTranslations(cases);
}

// Coordinates, distances and amounts travel as doubles even when integral; defaults of
// integer form stay integers.
TEST(RequestTranslation, NumbersKeepTheirKinds) {
  struct Case {
    Words words;
    std::string key;
    bool floating;
  };
  const Case cases[] = {
      {{"scroll", "--dy", "10"}, "dy", true},
      {{"scroll", "--dy", "10"}, "dx", true},
      {{"scroll", "--dy", "1", "--x", "5", "--y", "6"}, "x", true},
      {{"coordinate-click", "--x", "1", "--y", "2"}, "y", true},
      {{"window-resize", "--width", "8", "--height", "6"}, "width", true},
      {{"drag", "--from", "1,2", "--to", "3,4"}, "to_y", true},
      {{"drag", "--from", "1,2", "--to", "3,4"}, "duration_ms", false},
      {{"drag", "--from", "1,2", "--to", "3,4", "--duration-ms", "400"}, "duration_ms", true},
      {{"gesture", "magnify"}, "amount", true},
      {{"windows", "--limit", "3"}, "limit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.key);
    const Translation translation = requestFromArguments(c.words, {});
    ASSERT_TRUE(std::holds_alternative<Json>(translation));
    const Json& value = std::get<Json>(translation).at(c.key);
    EXPECT_EQ(value.is_number_float(), c.floating);
    EXPECT_TRUE(value.is_number());
  }
}

TEST(RequestTranslation, InputPlanFailureExplainsThePlanShape) {
  EXPECT_EQ(
      writeJson(invalidInputPlanFailure()).value(),
      R"({"error":{"code":"invalid_input_plan","message":"use input-plan JSON_ARRAY; each step needs op, not kind; do not wrap the array in steps"},"ok":false,"protocol":"orvanel.local.v1"})");
}

std::vector<std::string> verbsOf(std::span<const VerbRule> family) {
  std::vector<std::string> verbs;
  for (const VerbRule& rule : family) verbs.emplace_back(rule.verb);
  std::sort(verbs.begin(), verbs.end());
  return verbs;
}

std::vector<std::string> sorted(std::vector<std::string> verbs) {
  std::sort(verbs.begin(), verbs.end());
  return verbs;
}

TEST(RequestTranslation, TheVerbTablesHoldEachVerbOfTheIndexOnce) {
  struct Family {
    const char* name;
    std::span<const VerbRule> rules;
    std::vector<std::string> verbs;
  };
  const Family families[] = {
      {"observation",
       observationVerbRules(),
       {"ping",           "doctor",         "frontmost", "focused",       "route",
        "windows",        "targets",        "snapshot",  "capture",       "read-text",
        "read-barcodes",  "table",          "ax-watch",  "dialog-status", "app-list",
        "clipboard-read", "desktop-status", "tray",      "notifications", "hid-status",
        "audit-read",     "shortcut-list"}},
      {"input",
       inputVerbRules(),
       {"act", "focus-input", "type", "key", "paste", "coordinate-click", "scroll", "drag",
        "pointer-move", "right-click", "double-click", "mouse-button", "gesture"}},
      {"app and window",
       appWindowVerbRules(),
       {"app-launch", "app-activate", "app-quit", "open", "window-move", "window-resize",
        "window-tile", "dialog-action", "clipboard-write", "clipboard-clear", "notify", "say",
        "shortcut-run", "wallpaper-set", "desktop-switch"}},
      {"reliability",
       reliabilityVerbRules(),
       {"settle", "await-target", "wait", "click-text", "input-plan", "undo",
        "trajectory-record-start", "trajectory-record-stop", "trajectory-replay", "effect-trace",
        "profile-list", "profile-show", "profile-run", "message-send", "file-copy", "file-move",
        "file-trash"}},
      {"browser",
       browserVerbRules(),
       {"web-targets", "web-profile", "web-profile-start", "web-profile-stop", "web-snapshot",
        "web-act", "web-eval", "web-attach", "browser-background", "web-harvest", "web-network",
        "web-media", "web-batch", "web-plugin"}},
      {"chat",
       chatVerbRules(),
       {"chat-ingest", "chat-list", "chat-read", "chat-search", "chat-stats", "chat-timeline",
        "chat-export"}},
  };
  std::multiset<std::string> all;
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    EXPECT_EQ(verbsOf(family.rules), sorted(family.verbs));
    for (const VerbRule& rule : family.rules) all.emplace(rule.verb);
  }
  EXPECT_EQ(all.size(), 88u);
  for (const std::string& verb : all) {
    EXPECT_EQ(all.count(verb), 1u) << verb;
  }
}

}  // namespace
}  // namespace orvanel::engine::testing
