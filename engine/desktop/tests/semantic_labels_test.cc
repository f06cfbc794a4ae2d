#include "engine/desktop/semantic_labels.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

TEST(SemanticElementLabel, TakesTitleDescriptionValueThenRole) {
  auto desktop = simulatedDesktop(R"({"apps": [{"pid": 1, "children": [
      {"id": "value", "role": "AXStaticText", "title": "", "value": "42"},
      {"id": "blank", "role": "AXButton", "title": " ", "description": "Close"},
      {"id": "number", "role": "AXSlider", "value": 3},
      {"id": "nothing"},
      {"id": "unreadable", "role": "AXButton", "title": "Hidden", "errors": {"AXTitle": -25204}}]}]})");
  struct Case {
    const char* id;
    const char* label;
  };
  const Case cases[] = {{"value", "42"},
                        {"blank", " "},
                        {"number", "AXSlider"},
                        {"nothing", ""},
                        {"unreadable", "AXButton"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(semanticElementLabel(*desktop, desktop->elementForId(c.id)), c.label);
  }
}

TEST(BoundedLabel, ClampsTheLimitAndCountsGraphemes) {
  const std::string forty(40, 'x');
  const std::string accented = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "e\u0301";
    return text;
  }();
  struct Case {
    std::string text;
    std::int64_t limit;
    std::size_t bytes;
    bool truncated;
  };
  const Case cases[] = {
      {forty, 5, 32, true},  // raised to 32
      {forty, -3, 32, true},
      {forty, 40, 40, false},
      {forty, 39, 39, true},
      {std::string(5000, 'y'), 10000, 4096, true},  // lowered to 4096
      {accented, 40, accented.size(), false},       // 40 clusters of 3 bytes
      {accented, 33, 33 * 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, limit " + std::to_string(c.limit));
    const BoundedText bounded = boundedLabel(c.text, c.limit);
    EXPECT_EQ(bounded.text.size(), c.bytes);
    EXPECT_EQ(bounded.truncated, c.truncated);
  }
}

TEST(SemanticTargetKey, HashesRoleCollapsedLabelAndRoundedFrame) {
  const Json frame{{"x", 10.4}, {"y", 20.6}, {"width", 80}, {"height", 24}};
  EXPECT_EQ(semanticTargetKey("AXButton", " Save  As ", frame),
            sha256("AXButton|save as|10|21|80|24"));
  struct Case {
    const char* name;
    std::optional<Json> frame;
    const char* keyText;
  };
  const Case cases[] = {
      {"no frame", std::nullopt, "AXButton|ok"},
      {"empty frame", Json::object(), "AXButton|ok|0|0|0|0"},
      {"halves go to even", Json{{"x", 0.5}, {"y", 1.5}, {"width", 2.5}, {"height", 3.5}},
       "AXButton|ok|0|2|2|4"},
      {"small negatives", Json{{"x", -0.4}, {"y", -0.5}, {"width", -1.5}, {"height", 9.6}},
       "AXButton|ok|-0|-0|-2|10"},
      {"non-numbers count as 0", Json{{"x", "5"}, {"width", 7}}, "AXButton|ok|0|0|7|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(semanticTargetKey("AXButton", "OK", c.frame), sha256(c.keyText));
  }
  const Json at104{{"x", 10.4}, {"y", 0}, {"width", 1}, {"height", 1}};
  const Json at96{{"x", 9.6}, {"y", 0}, {"width", 1}, {"height", 1}};
  EXPECT_EQ(semanticTargetKey("AXButton", "OK", at104), semanticTargetKey("AXButton", "OK", at96));
  EXPECT_NE(semanticTargetKey("AXButton", "OK", std::nullopt),
            semanticTargetKey("AXButton", "OK", Json::object()));
  EXPECT_EQ(semanticTargetKey("AXButton", "\u200E\u00C9DIT \n title", std::nullopt),
            semanticTargetKey("AXButton", "edit title", std::nullopt));
  EXPECT_EQ(semanticTargetKey("AXButton", "\uFF33\uFF41\uFF56\uFF45", std::nullopt),
            semanticTargetKey("AXButton", "save", std::nullopt));
  EXPECT_NE(semanticTargetKey("AXButton", "OK", std::nullopt),
            semanticTargetKey("axbutton", "OK", std::nullopt));
}

TEST(FocusedEditableElement, PrefersTheFocusedFieldAndRefusesToGuess) {
  struct Case {
    const char* name;
    const char* focused;  // the application's focused element, or empty
    const char* root;
    std::int64_t maxNodes;
    const char* expected;  // empty: none
  };
  const Case cases[] = {
      {"two unfocused fields", "", "sheet", 100, ""},
      {"the second field focused", "second", "sheet", 100, "second"},
      {"a focused root", "second", "second", 100, "second"},
      {"node limit 0 looks at the root only", "", "sheet", 0, ""},
      {"a budget that reaches only the first field", "", "sheet", 2, "first"},
      {"the only field", "", "single", 100, "lone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string focus =
        *c.focused ? std::string(R"(, "focused_element": ")") + c.focused + "\"" : "";
    auto desktop = simulatedDesktop(R"({"apps": [{"pid": 1)" + focus + R"(, "children": [
        {"id": "sheet", "role": "AXSheet", "children": [
           {"id": "first", "role": "AXTextField"}, {"id": "label", "role": "AXStaticText"},
           {"id": "second", "role": "AXTextArea"}]},
        {"id": "single", "role": "AXGroup", "children": [{"id": "box", "children": [{"id": "lone", "role": "AXTextField"}]}]}]}]})");
    const std::optional<Element> found =
        focusedEditableElement(*desktop, desktop->elementForId(c.root), c.maxNodes);
    if (*c.expected == '\0') {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->identity(), desktop->elementForId(c.expected).identity());
    }
  }
}

TEST(SharedSemanticContainer, FindsTheNearestCommonAncestorThatIsNoWindow) {
  auto desktop = simulatedDesktop(R"({"apps": [{"pid": 1, "children": [
      {"id": "window", "role": "AXWindow", "children": [
        {"id": "thread", "role": "AXGroup", "children": [
          {"id": "bubble", "role": "AXGroup", "children": [{"id": "text", "role": "AXStaticText"}]},
          {"id": "input", "role": "AXTextArea"}]},
        {"id": "side", "role": "AXGroup"}]}]}]})");
  auto id = [&](const char* name) { return desktop->elementForId(name); };
  struct Case {
    const char* a;
    const char* b;
    const char* excluding;
    const char* expected;
  };
  const Case cases[] = {
      {"text", "input", "side", "thread"},
      {"text", "text", "side", "text"},
      {"text", "text", "text", "bubble"},
      {"text", "side", "input", ""},  // only the window is shared
      {"window", "window", "side", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b + " without " + c.excluding);
    const std::optional<Element> found =
        sharedSemanticContainer(*desktop, id(c.a), id(c.b), id(c.excluding));
    if (*c.expected == '\0') {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->identity(), id(c.expected).identity());
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
