// "table": the breadth-first search for a table and the reading of its rows.
#include <gtest/gtest.h>

#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

std::string wideRow() {
  std::string cells;
  for (int i = 0; i < 70; ++i) {
    if (i > 0) cells += ",";
    cells += R"({"id": "c)" + std::to_string(i) + R"(", "role": "AXCell", "value": 5})";
  }
  return R"({"id": "wide", "role": "AXRow", "children": [)" + cells + "]}";
}

std::string scene() {
  return R"({
  "apps": [
    {"pid": 3, "name": "Files", "bundle_id": "org.files", "frontmost": true, "children": [
      {"id": "w", "role": "AXWindow", "title": "Main", "children": [
        {"id": "group", "role": "AXGroup", "children": [
          {"id": "deep", "role": "AXTable", "title": "Deep", "children": [
            {"id": "d1", "role": "AXRow", "children": [{"id": "d1c1", "role": "AXStaticText", "value": "deep"}]}]}]},
        {"id": "shadow", "role": "AXTable", "title": "Shadow", "identity": "w"},
        {"id": "near", "role": "AXList", "title": "Near  Líst", "children": [)" + wideRow() + R"(]},
        {"id": "broken", "role": "AXOutline", "title": "Broken", "errors": {"AXRows": -25204}}]}]},
    {"pid": 4, "name": "Files Helper", "bundle_id": "org.files.helper"}]
})";
}

class TableReading : public ::testing::Test {
 protected:
  std::unique_ptr<platform::sim::SimDesktop> desktop = testing::simulatedDesktop(scene());
  NativeEngine engine{hermeticEngineEnvironment(), {.desktop = &*desktop}};

  Json table(Json request) {
    request["op"] = "table";
    return engine.dispatch(request);
  }
};

TEST_F(TableReading, FindsTheNearestMatchingTableSkippingCollidingIdentities) {
  struct Case {
    Json request;
    std::string title;  // empty: "table_not_found"
  };
  const Case cases[] = {
      {Json::object(), "Near  Líst"},           // the list one level up beats the deep table
      {Json{{"title", "  near list "}}, "Near  Líst"},  // folded and collapsed on both sides
      {Json{{"title", "   "}}, "Near  Líst"},
      {Json{{"title", "deep"}}, "Deep"},
      {Json{{"title", "shadow"}}, ""},          // its identity collides with the window's
      {Json{{"title", "deep"}, {"max_nodes", 4}}, ""},
      {Json{{"max_nodes", 1}}, ""},
      {Json{{"max_nodes", -5}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Json request = c.request;
    request["app"] = "Files";
    const Json reply = table(request);
    if (c.title.empty()) {
      EXPECT_EQ(reply["error"], (Json{{"code", "table_not_found"}, {"message", "no accessible table matched"}}));
    } else {
      ASSERT_EQ(reply["ok"], true) << reply;
      EXPECT_EQ(reply["title"], c.title);
    }
  }
}

TEST_F(TableReading, BoundsCellsAndRowsAndReadsOnlyTextValues) {
  const Json reply = table(Json{{"title", "near"}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["app"], "Files");
  ASSERT_EQ(reply["row_count"], 1);
  const Json& cells = reply["rows"][0]["cells"];
  ASSERT_EQ(cells.size(), 50u);
  EXPECT_EQ(cells[49]["cell_id"], "r1c50");
  EXPECT_EQ(cells[0]["value"], "");  // a number is no text
  EXPECT_EQ(table(Json{{"title", "near"}, {"max_columns", 500}})["rows"][0]["cells"].size(), 70u);
  EXPECT_EQ(table(Json{{"title", "near"}, {"max_rows", 1}})["truncated"], true);
  EXPECT_EQ(reply["truncated"], false);
}

TEST_F(TableReading, UnreadableRowsAreAnEmptySuccess) {
  const Json reply = table(Json{{"title", "broken"}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["rows"], Json::array());
  EXPECT_EQ(reply["row_count"], 0);
  EXPECT_EQ(reply["truncated"], false);
}

TEST_F(TableReading, TheApplicationMustMatchExactlyOne) {
  EXPECT_EQ(table(Json{{"app", "org.files"}})["ok"], true);  // exact beats containment
  // Containment picks the helper alone, which shows no table.
  EXPECT_EQ(table(Json{{"app", "FILES H"}})["error"]["code"], "table_not_found");
  EXPECT_EQ(table(Json{{"app", "org.fil"}})["error"],
            (Json{{"code", "app_ambiguous"}, {"message", "exactly one app must match"}}));
  EXPECT_EQ(table(Json{{"app", "nosuch"}})["error"],
            (Json{{"code", "app_not_found"}, {"message", "exactly one app must match"}}));
}

}  // namespace
}  // namespace orvanel::engine
