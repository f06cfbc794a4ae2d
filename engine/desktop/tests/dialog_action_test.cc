// Dialog state, dialog actions and exact file selection through NativeEngine::dispatch on
// the simulated desktop, on its virtual clock.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/desktop/tests/sim_engine_test.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/desktop/sim/scene_model.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

// One application per kind of dialog, chosen with "app".
const char* kDialogScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
 "apps": [
  {"pid": 100, "name": "Sheets", "bundle_id": "org.example.sheets", "frontmost": true, "focused_window": "sheet",
   "children": [
    {"id": "sheet", "role": "AXSheet", "title": "Confirm", "frame": {"x": 0, "y": 0, "width": 400, "height": 300},
     "children": [
      {"id": "cafe", "role": "AXButton", "title": "Café  Crème", "actions": ["AXPress"], "frame": {"x": 0, "y": 0, "width": 50, "height": 20},
       "on": {"AXPress": [{"remove": "sheet"}]}},
      {"id": "delete", "role": "AXButton", "title": "Delete", "enabled": false, "actions": ["AXPress"], "frame": {"x": 50, "y": 0, "width": 50, "height": 20}},
      {"id": "retry1", "role": "AXButton", "title": "Retry", "actions": ["AXPress"], "frame": {"x": 100, "y": 0, "width": 50, "height": 20}},
      {"id": "retry2", "role": "AXButton", "title": "RETRY", "actions": ["AXPress"], "frame": {"x": 150, "y": 0, "width": 50, "height": 20}},
      {"id": "skip", "role": "AXButton", "title": "Skip", "actions": ["AXShowMenu"], "frame": {"x": 200, "y": 0, "width": 50, "height": 20}},
      {"id": "ignore", "role": "AXButton", "title": "Ignore", "actions": ["AXPress"], "frame": {"x": 250, "y": 0, "width": 50, "height": 20}},
      {"id": "break", "role": "AXButton", "title": "Break", "actions": ["AXPress"], "frame": {"x": 300, "y": 0, "width": 50, "height": 20},
       "on": {"AXPress": [{"fail": -25204}]}},
      {"id": "f1", "role": "AXTextField", "value": "", "settable": ["AXValue"], "frame": {"x": 0, "y": 40, "width": 100, "height": 20}},
      {"id": "f2", "role": "AXTextField", "value": "", "settable": ["AXValue"], "frame": {"x": 0, "y": 70, "width": 100, "height": 20}}]}]},
  {"pid": 200, "name": "Docs", "bundle_id": "org.example.docs", "focused_window": "dw",
   "children": [
    {"id": "dw", "role": "AXWindow", "title": "Doc", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [{"id": "dsheet", "role": "AXSheet", "title": "Save changes?", "subrole": "AXStandard", "frame": {"x": 10, "y": 10, "width": 300, "height": 100}}]}]},
  {"pid": 300, "name": "Twins", "bundle_id": "org.example.twins", "focused_window": "tw",
   "children": [
    {"id": "tw", "role": "AXWindow", "title": "Twin windows", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [{"id": "td1", "role": "AXWindow", "subrole": "AXDialog", "frame": {"x": 0, "y": 0, "width": 10, "height": 10}},
                  {"id": "td2", "role": "AXWindow", "subrole": "AXSystemDialog", "frame": {"x": 0, "y": 0, "width": 10, "height": 10}}]}]},
  {"pid": 400, "name": "Nested", "bundle_id": "org.example.nested", "focused_window": "nw",
   "children": [
    {"id": "nw", "role": "AXWindow", "title": "Outer", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [{"id": "nzero", "role": "AXSheet", "title": "Zero", "frame": {"x": 0, "y": 0, "width": 0, "height": 100},
                   "children": [{"id": "ninner", "role": "AXGroup", "subrole": "AXDialog", "title": "Inner",
                                 "frame": {"x": 0, "y": 0, "width": 100, "height": 100}}]}]}]},
  {"pid": 500, "name": "Blank", "bundle_id": "org.example.blank", "focused_window": "bsheet",
   "children": [{"id": "bsheet", "role": "AXSheet"}]},
  {"pid": 600, "name": "Plain", "bundle_id": "org.example.plain", "focused_window": "pw",
   "children": [{"id": "pw", "role": "AXWindow", "title": "Plain",
                 "children": [{"id": "pgo", "role": "AXButton", "title": "Go", "actions": ["AXPress"],
                               "frame": {"x": 0, "y": 0, "width": 50, "height": 20},
                               "on": {"AXPress": [{"set": {"element": "pw", "attribute": "AXTitle", "value": "Gone"}}]}}]}]}]})";

class DialogActionTest : public testing::SimEngineTest {
 protected:
  void SetUp() override { load(kDialogScene); }
};

TEST_F(DialogActionTest, StatusFindsTheOneSheetOrDialog) {
  struct Case {
    const char* app;
    const char* role;
    const char* title;
    bool dialog;
  };
  const Case cases[] = {
      {"sheets", "AXSheet", "Confirm", true},        // the focused window itself
      {"docs", "AXSheet", "Save changes?", true},    // found by the search
      {"twins", "AXWindow", "Twin windows", false},  // two dialogs: the window
      {"nested", "AXGroup", "Inner", true},          // inside a dialog of zero size
      {"plain", "AXWindow", "Plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    const Json reply = run({{"op", "dialog_status"}, {"app", c.app}});
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["state"]["role"], c.role);
    EXPECT_EQ(reply["state"]["title"], c.title);
    EXPECT_EQ(reply["state"]["dialog"], c.dialog);
    EXPECT_EQ(reply["state"].size(), 8u);
    EXPECT_EQ(run({{"op", "dialog_status"}, {"app", c.app}})["state"]["token"], reply["state"]["token"]);
  }
  const Json blank = run({{"op", "dialog_status"}, {"app", "blank"}})["state"];
  EXPECT_EQ(blank["title"], "");
  EXPECT_EQ(blank["subrole"], "");
  EXPECT_EQ(blank["token"],
            sha256("500|" + std::to_string(platform::sim::identityForId("bsheet")) + "||"));
  EXPECT_EQ(run({{"op", "dialog_status"}})["state"]["app"], "Sheets");
  EXPECT_EQ(run({{"op", "dialog_status"}, {"app", "nosuch"}})["error"],
            (Json{{"code", "dialog_unavailable"}, {"message", "no focused or main application window is available"}}));
}

TEST_F(DialogActionTest, LabelKeysMatchWholeFoldedLabelsOnly) {
  struct Case {
    Json action;
    const char* outcome;
  };
  const Case cases[] = {
      {"café crème", "planned"},
      {"Cafe Creme", "planned"},
      {"\uff23\uff21\uff26\uff25 CREME", "planned"},
      {"  Café   Crème ", "planned"},
      {"\u200fCafé Crème", "planned"},
      {"Café Crème Now", "dialog_action_not_found"},
      {"Café", "dialog_action_not_found"},
      {"Delete", "dialog_action_not_found"},
      {"retry", "dialog_action_ambiguous"},
      {"Skip", "dialog_action_not_found"},
      {"", "invalid_request"},
      {5, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.dump());
    const Json reply = run({{"op", "dialog_action"}, {"action", c.action}, {"app", "sheets"}, {"dry_run", true}});
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
  }
  EXPECT_TRUE(eventsOf("ax_action").empty());
  const Json planned = run({{"op", "dialog_action"}, {"action", "cafe creme"}, {"app", "sheets"}, {"dry_run", true}});
  EXPECT_EQ(planned["selected_path_sha256"], nullptr);
  EXPECT_EQ(planned["before"]["title"], "Confirm");
  EXPECT_FALSE(planned.contains("after"));
}

TEST_F(DialogActionTest, APressIsProvedByTheTokenChanging) {
  struct Case {
    const char* app;
    const char* action;
    bool allowWindow;
    const char* outcome;
    std::uint64_t leastMs;  // virtual time the verification took at least
  };
  const Case cases[] = {
      {"sheets", "Café Crème", false, "verified", 0},        // the sheet closes: no state
      {"sheets", "Ignore", false, "dispatched_unverified", 5000},
      {"sheets", "Break", false, "ax_write_failed", 0},      // the press's own failure
      {"plain", "Go", false, "not_a_dialog", 0},
      {"plain", "Go", true, "verified", 0},                  // the window's title changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " " + c.action);
    load(kDialogScene);
    const std::uint64_t started = nowMs();
    const Json reply =
        run({{"op", "dialog_action"}, {"action", c.action}, {"app", c.app}, {"allow_window", c.allowWindow}});
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    EXPECT_GE(nowMs() - started, c.leastMs);
    if (std::string(c.outcome) == "ax_write_failed") {
      EXPECT_LT(nowMs() - started, 5000u);
    }
    if (reply.contains("error")) continue;
    EXPECT_EQ(reply["exactly_once"], true);
    EXPECT_EQ(reply["selected_path_sha256"], nullptr);
    EXPECT_EQ(eventsOf("ax_action").size(), 1u);
    if (std::string(c.outcome) == "dispatched_unverified") {
      EXPECT_EQ(reply["retry_safe"], false);
      EXPECT_EQ(reply["after"], reply["before"]);
    }
  }
  load(kDialogScene);
  EXPECT_EQ(run({{"op", "dialog_action"}, {"action", "Café Crème"}, {"app", "sheets"}})["after"], nullptr);
}

TEST_F(DialogActionTest, ItsSnapshotReplacesTheTargetCacheEvenInADryRun) {
  const Json earlier = run({{"op", "targets"}, {"app", "docs"}});
  ASSERT_EQ(earlier["ok"], true) << earlier;
  EXPECT_EQ(run({{"op", "dialog_action"}, {"action", "Ignore"}, {"app", "sheets"}, {"dry_run", true}})["status"],
            "planned");
  const Json acted = run({{"op", "act"}, {"target_id", "t1"}, {"snapshot_id", earlier["snapshot_id"]}});
  EXPECT_EQ(acted["error"]["code"], "stale_snapshot") << acted;
}

TEST_F(DialogActionTest, AValueNeedsOneUnambiguousField) {
  const Json reply =
      run({{"op", "dialog_action"}, {"action", "Ignore"}, {"app", "sheets"}, {"value", "x"}, {"dry_run", true}});
  EXPECT_EQ(reply["error"], (Json{{"code", "dialog_field_ambiguous"},
                                  {"message", "the dialog does not expose one unambiguous editable field"}}));
}

// An open panel with the files of a folder, and a picker that opens on double-click.
class FileSelectionTest : public DialogActionTest {
 protected:
  void SetUp() override {
    folder_ = home_.path() + "/docs";
    std::filesystem::create_directories(folder_ + "/sub");
    for (const char* name : {"a.txt", "b.txt", "résumé.txt", "z.txt", "c.txt", "hidden.txt"})
      std::ofstream(folder_ + "/" + name) << "x";
    load(R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
 "apps": [
  {"pid": 700, "name": "Files", "bundle_id": "org.example.files", "frontmost": true, "focused_window": "dlg",
   "children": [
    {"id": "main", "role": "AXWindow", "title": "Files", "frame": {"x": 0, "y": 0, "width": 600, "height": 400}},
    {"id": "dlg", "role": "AXWindow", "subrole": "AXDialog", "title": "Open", "frame": {"x": 200, "y": 150, "width": 500, "height": 400},
     "children": [
      {"id": "rowa", "role": "AXRow", "settable": ["AXSelected"], "attributes": {"AXSelected": false}, "frame": {"x": 210, "y": 160, "width": 480, "height": 20},
       "children": [{"id": "a", "role": "AXStaticText", "title": "a.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 160, "width": 480, "height": 20},
                     "on": {"click": [{"set": {"element": "open", "attribute": "AXEnabled", "value": true}}]}}]},
      {"id": "rowb", "role": "AXRow", "settable": ["AXSelected"], "attributes": {"AXSelected": false}, "frame": {"x": 210, "y": 180, "width": 480, "height": 20},
       "children": [{"id": "b1", "role": "AXStaticText", "title": "b.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 180, "width": 240, "height": 20}},
                    {"id": "b2", "role": "AXCell", "title": "b.txt", "frame": {"x": 450, "y": 180, "width": 240, "height": 20}}]},
      {"id": "rowr1", "role": "AXRow", "settable": ["AXSelected"], "frame": {"x": 210, "y": 200, "width": 480, "height": 20},
       "children": [{"id": "r1", "role": "AXStaticText", "title": "résumé.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 200, "width": 480, "height": 20}}]},
      {"id": "rowr2", "role": "AXRow", "settable": ["AXSelected"], "frame": {"x": 210, "y": 220, "width": 480, "height": 20},
       "children": [{"id": "r2", "role": "AXStaticText", "title": "RESUME.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 220, "width": 480, "height": 20}}]},
      {"id": "rowz", "role": "AXRow", "settable": ["AXSelected"], "frame": {"x": 210, "y": 240, "width": 480, "height": 20},
       "children": [{"id": "z", "role": "AXStaticText", "title": "z.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 240, "width": 0, "height": 20}}]},
      {"id": "rowc", "role": "AXRow", "settable": ["AXSelected"], "frame": {"x": 210, "y": 260, "width": 480, "height": 20},
       "on": {"set:AXSelected": [{"frontmost": 710}]},
       "children": [{"id": "c", "role": "AXStaticText", "title": "c.txt", "actions": ["AXOpen"], "frame": {"x": 210, "y": 260, "width": 480, "height": 20}}]},
      {"id": "cancel", "role": "AXButton", "title": "Cancel", "actions": ["AXPress"], "frame": {"x": 500, "y": 500, "width": 80, "height": 24}},
      {"id": "open", "role": "AXButton", "title": "Open", "enabled": false, "actions": ["AXPress"], "frame": {"x": 600, "y": 500, "width": 80, "height": 24},
       "on": {"AXPress": [{"remove": "dlg"}, {"focus_window": "main"}]}}]}]},
  {"pid": 710, "name": "Picker", "bundle_id": "org.example.picker", "focused_window": "pdlg",
   "children": [
    {"id": "pdlg", "role": "AXWindow", "subrole": "AXDialog", "title": "Choose", "frame": {"x": 200, "y": 150, "width": 500, "height": 400},
     "children": [
      {"id": "prowa", "role": "AXRow", "settable": ["AXSelected"], "frame": {"x": 210, "y": 160, "width": 480, "height": 20},
       "children": [{"id": "pa", "role": "AXStaticText", "title": "a.txt", "actions": ["AXConfirm"], "frame": {"x": 210, "y": 160, "width": 480, "height": 20},
                     "on": {"double_click": [{"remove": "pdlg"}]}}]},
      {"id": "popen", "role": "AXButton", "title": "Open", "enabled": false, "actions": ["AXPress"], "frame": {"x": 600, "y": 500, "width": 80, "height": 24}}]}]}]})");
  }
  Json select(const std::string& path, const char* action = "Open", const char* app = "files", bool dryRun = false) {
    return run({{"op", "dialog_action"}, {"action", action}, {"app", app}, {"select_path", path}, {"dry_run", dryRun}});
  }
  std::string folder_;
};

TEST_F(FileSelectionTest, ResolvesExactlyOneVisibleRowAndItem) {
  struct Case {
    std::string path;
    const char* outcome;
  };
  const Case cases[] = {
      {folder_ + "/sub", "select_path_not_found"},
      {folder_ + "/missing.txt", "select_path_not_found"},
      {folder_ + "/hidden.txt", "dialog_file_not_visible"},
      {folder_ + "/résumé.txt", "dialog_file_ambiguous"},
      {folder_ + "/z.txt", "dialog_file_not_visible"},    // a label of zero width
      {folder_ + "/b.txt", "planned"},                    // two cells, one row
      {folder_ + "/sub/../a.txt", "planned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Json reply = select(c.path, "Open", "files", true);
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    if (reply["ok"] == true) {
      EXPECT_EQ(reply["selected_path_sha256"], sha256(std::filesystem::path(c.path).lexically_normal().string()));
    }
    EXPECT_EQ(reply.dump().find(folder_), std::string::npos);
  }
  EXPECT_TRUE(eventsOf("ax_set").empty());
  EXPECT_TRUE(eventsOf("mouse_down").empty());
}

TEST_F(FileSelectionTest, SelectsClicksAndPressesTheEnabledButton) {
  const Json reply = select(folder_ + "/a.txt");
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_FALSE(reply.contains("commit_method"));
  EXPECT_EQ(reply["after"]["title"], "Files");
  EXPECT_EQ(reply["selected_path_sha256"], sha256(folder_ + "/a.txt"));
  EXPECT_EQ(reply.dump().find(folder_), std::string::npos);
  ASSERT_EQ(eventsOf("ax_set").size(), 1u);
  EXPECT_EQ(eventsOf("ax_set")[0]["element"], "rowa");
  ASSERT_EQ(eventsOf("mouse_up").size(), 1u);
  EXPECT_EQ(eventsOf("mouse_up")[0]["x"], 450);
  EXPECT_EQ(eventsOf("mouse_up")[0]["y"], 170);
  ASSERT_EQ(eventsOf("ax_action").size(), 1u);
  EXPECT_EQ(eventsOf("ax_action")[0]["element"], "open");
}

TEST_F(FileSelectionTest, DoubleClicksOnlyToOpenAndOnlyAfterThePointerSelected) {
  run({{"op", "app_activate"}, {"app", "picker"}});
  const Json chose = select(folder_ + "/a.txt", "Choose", "picker");
  EXPECT_EQ(chose["error"]["code"], "dialog_action_not_found") << chose;
  SetUp();
  run({{"op", "app_activate"}, {"app", "picker"}});
  const std::uint64_t started = nowMs();
  const Json opened = select(folder_ + "/a.txt", " OPEN ", "picker");
  EXPECT_EQ(opened["status"], "verified") << opened;
  EXPECT_EQ(opened["commit_method"], "exact_file_double_click");
  EXPECT_EQ(opened["after"], nullptr);
  EXPECT_GE(nowMs() - started, 2000u);  // the button wait ran out first
  std::vector<std::int64_t> states;
  for (const Json& up : eventsOf("mouse_up")) states.push_back(up["click_state"]);
  EXPECT_EQ(states, (std::vector<std::int64_t>{1, 1, 2}));
  // A dry run selects nothing, so it never double-clicks.
  SetUp();
  run({{"op", "app_activate"}, {"app", "picker"}});
  EXPECT_EQ(select(folder_ + "/a.txt", "Open", "picker", true)["status"], "planned");
  EXPECT_TRUE(eventsOf("mouse_down").empty());
}

TEST_F(FileSelectionTest, AFrontmostChangeBeforeTheClickStopsTheSelection) {
  const Json reply = select(folder_ + "/c.txt");
  EXPECT_EQ(reply["error"], (Json{{"code", "dialog_changed"},
                                  {"message", "the dialog or frontmost application changed before exact file selection"}}));
  EXPECT_TRUE(eventsOf("mouse_down").empty());
  ASSERT_EQ(eventsOf("ax_set").size(), 1u);  // the row stays selected
}

}  // namespace
}  // namespace orvanel::engine
