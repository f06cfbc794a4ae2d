// Desktop status, switching and input-device status, and the tray and notification walks,
// on the simulated desktop and without one.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json_reader.h"
#include "engine/desktop/tests/sim_engine_test.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::engine {
namespace {

std::string fixtureScene() {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  std::ifstream in(std::string(source ? source : "") + "/tests/fixtures/desktop/periphery.json");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PeripheryTest : public testing::SimEngineTest {
 protected:
  void SetUp() override { load(fixtureScene()); }

  std::vector<std::string> auditedOperations() {
    std::vector<std::string> seen;
    std::ifstream in(home_.path() + "/.local/state/orvanel/audit.jsonl");
    for (std::string line; std::getline(in, line);) {
      Result<Json> record = parseJsonDocument(line);
      if (record.ok())
        seen.push_back(record.value()["operation"].get<std::string>() + ":" +
                       record.value()["phase"].get<std::string>());
    }
    return seen;
  }
};

TEST_F(PeripheryTest, DesktopStatusListsTheWorkspacesWhateverTheRequestHolds) {
  const Json expected{{"ok", true},
                      {"protocol", "orvanel.local.v1"},
                      {"operation", "desktop_status"},
                      {"platform", "linux"},
                      {"switch_supported", true},
                      {"enumeration_supported", true},
                      {"workspaces", {"Main", "Mail", ""}},
                      {"current_workspace", 1},
                      {"note", "workspaces are the window manager's desktops"}};
  EXPECT_EQ(run(Json{{"op", "desktop_status"}}), expected);
  EXPECT_EQ(run(Json{{"op", "desktop_status"}, {"platform", "macos"}, {"note", 1}}), expected);
  load(R"({"workspaces": {"names": ["Only"]}})");
  const Json one = run(Json{{"op", "desktop_status"}});
  EXPECT_EQ(one["switch_supported"], false);
  EXPECT_EQ(one["current_workspace"], 0);
  load(R"({})");
  EXPECT_EQ(run(Json{{"op", "desktop_status"}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "desktop_status"},
                  {"platform", "linux"},
                  {"switch_supported", false},
                  {"enumeration_supported", false},
                  {"note", "this desktop keeps no workspaces"}}));
}

TEST_F(PeripheryTest, DesktopSwitchShowsTheNeighbouringWorkspaceAndPressesNoKey) {
  for (const Json& direction : {Json("Left"), Json("up"), Json(""), Json(1), Json()}) {
    SCOPED_TRACE(direction.dump());
    Json request{{"op", "desktop_switch"}};
    if (!direction.is_null()) request["direction"] = direction;
    EXPECT_EQ(run(request),
              (Json{{"ok", false},
                    {"protocol", "orvanel.local.v1"},
                    {"error",
                     {{"code", "invalid_desktop_direction"},
                      {"message", "desktop switch direction must be left or right"}}}}));
  }
  EXPECT_EQ(run(Json{{"op", "desktop_switch"}, {"direction", "right"}, {"dry_run", true}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "desktop_switch"},
                  {"status", "planned"},
                  {"dry_run", true},
                  {"workspace", 2},
                  {"workspace_name", ""}}));
  EXPECT_TRUE(eventsOf("workspace").empty());

  EXPECT_EQ(run(Json{{"op", "desktop_switch"}, {"direction", "left"}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "desktop_switch"},
                  {"status", "verified"},
                  {"verified", true},
                  {"exactly_once", true},
                  {"workspace", 0},
                  {"workspace_name", "Main"}}));
  EXPECT_EQ(run(Json{{"op", "desktop_status"}})["current_workspace"], 0);
  // At the edge there is nowhere to go; a dry run given as a text is no dry run.
  EXPECT_EQ(run(Json{{"op", "desktop_switch"}, {"direction", "left"}})["error"],
            (Json{{"code", "no_workspace_in_direction"},
                  {"message", "there is no workspace to the left of the current one"}}));
  EXPECT_EQ(
      run(Json{{"op", "desktop_switch"}, {"direction", "right"}, {"dry_run", "true"}})["status"],
      "verified");
  const std::vector<Json> switches = eventsOf("workspace");
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0]["index"], 0);
  EXPECT_EQ(switches[1]["index"], 1);
  EXPECT_TRUE(eventsOf("key_down").empty());

  // The expected-application guard answers for the switch, dry run or not.
  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun);
    const Json refused = run(Json{{"op", "desktop_switch"},
                                  {"direction", "left"},
                                  {"expect_app", "Mail"},
                                  {"dry_run", dryRun}});
    EXPECT_EQ(refused["error"]["code"], "frontmost_mismatch") << refused;
    EXPECT_EQ(refused["operation"], "desktop_switch");
  }
  EXPECT_EQ(eventsOf("workspace").size(), 2u);
  for (const std::string& record : auditedOperations())
    EXPECT_EQ(record.rfind("desktop_switch:", 0), 0u) << record;
  EXPECT_FALSE(auditedOperations().empty());

  // A desktop without workspaces says so and switches nothing.
  load(R"({})");
  EXPECT_EQ(run(Json{{"op", "desktop_switch"}, {"direction", "right"}}),
            (Json{{"ok", false},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "desktop_switch"},
                  {"error",
                   {{"code", "workspaces_unavailable"},
                    {"message", "this desktop keeps no workspaces to switch between"}}}}));
}

TEST_F(PeripheryTest, HidStatusReportsTheAccessibilityTrust) {
  const Json trusted{{"ok", true},
                     {"protocol", "orvanel.local.v1"},
                     {"operation", "hid_status"},
                     {"accessibility_event_injection", true},
                     {"cg_event_available", true},
                     {"real_hid_daemon", false},
                     {"source_owned", true}};
  EXPECT_EQ(run(Json{{"op", "hid_status"}}), trusted);
  load(R"({"permissions": {"accessibility": false}})");
  Json untrusted = trusted;
  untrusted["accessibility_event_injection"] = false;
  EXPECT_EQ(run(Json{{"op", "hid_status"}}), untrusted);
}

TEST_F(PeripheryTest, TrayListsTheStatusProcessesMenuBarItemsBreadthFirst) {
  EXPECT_EQ(run(Json{{"op", "tray"}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "tray"},
                  {"count", 5},
                  {"items",
                   {{{"label", "Wi-Fi"}, {"role", "AXMenuBarItem"}},
                    {{"label", "Battery 80%"}, {"role", "AXMenuBarItem"}},
                    {{"label", "AXMenuBarItem"}, {"role", "AXMenuBarItem"}},
                    {{"label", "10:42"}, {"role", "AXMenuExtra"}},
                    {{"label", "Input"}, {"role", "AXButton"}}}},
                  // No StatusNotifierWatcher: the items come from the walk alone, and the
                  // reply says that no tray host answered.
                  {"host", false},
                  {"reason",
                   "this desktop has no tray host: nothing owns org.kde.StatusNotifierWatcher "
                   "on the session bus"}}));
  struct Case {
    Json limit;
    std::size_t count;
  };
  const Case cases[] = {{2, 2}, {0, 1}, {-4, 1}, {1000, 5}, {"2", 5}, {2.0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    const Json reply = run(Json{{"op", "tray"}, {"limit", c.limit}});
    EXPECT_EQ(reply["count"], c.count);
    EXPECT_EQ(reply["items"].size(), c.count);
  }
  EXPECT_EQ(run(Json{{"op", "tray"}, {"limit", 2}})["items"][1]["label"], "Battery 80%");
}

// Each window of a notification process is one notification: its first text its title,
// the others its body; the roles of its parts are nothing a person reads.
TEST_F(PeripheryTest, NotificationsPairEachWindowsTitleWithItsBody) {
  const Json all = run(Json{{"op", "notifications"}});
  EXPECT_EQ(all,
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "notifications"},
                  {"count", 2},
                  {"items",
                   {{{"title", "Build finished"}, {"body", "3 new messages"}},
                    {{"title", "Build finished"}, {"body", ""}}}},
                  {"source", "accessibility_visible_notifications"},
                  {"complete", false},
                  {"readable", true}}));
  EXPECT_EQ(run(Json{{"op", "notifications"}, {"limit", 1}})["items"],
            (Json{{{"title", "Build finished"}, {"body", "3 new messages"}}}));
  // A bubble as a daemon draws it: an icon, the texts inside groups, a close button; a
  // window without text is no notification, and a notification shown twice is listed once.
  load(R"({"apps": [{"pid": 5, "name": "Notification Daemon", "children": [
    {"id": "w1", "role": "AXWindow", "title": "Notification", "children": [
      {"id": "icon", "role": "AXImage", "description": "dialog-information"},
      {"id": "g", "role": "AXGroup", "children": [
        {"id": "s", "role": "AXStaticText", "value": "Backup done"},
        {"id": "b1", "role": "AXStaticText", "value": "42 files"},
        {"id": "b2", "role": "AXStaticText", "title": "in 3 s"}]},
      {"id": "close", "role": "AXButton", "title": "Close"}]},
    {"id": "w2", "role": "AXWindow", "children": [{"id": "i2", "role": "AXImage"}]},
    {"id": "w3", "role": "AXWindow", "children": [
      {"id": "s3", "role": "AXStaticText", "value": "Backup done"},
      {"id": "b3", "role": "AXStaticText", "value": "42 files\nin 3 s"}]}]}]})");
  EXPECT_EQ(run(Json{{"op", "notifications"}})["items"],
            (Json{{{"title", "Backup done"}, {"body", "42 files\nin 3 s"}}}));
}

// A desktop with a tray host (StatusNotifierItems on Linux) and a notification server that
// runs as an accessible application under a name that says nothing about notifications.
constexpr const char* kTrayHostScene = R"({
  "apps": [{"pid": 7, "name": "Panel", "bundle_id": "org.example.panel", "children": [
             {"id": "toast", "role": "AXStaticText", "value": "New mail"}]},
           {"pid": 8, "name": "Editor", "bundle_id": "org.example.editor"}],
  "notification_server": 7,
  "status_items": [
    {"id": ":1.42/StatusNotifierItem", "title": "Mail", "icon": "mail-unread", "pid": 42,
     "menu": [{"label": "Open"}, {"label": "Mute", "checked": true},
              {"label": "More", "items": [{"label": "Quit", "enabled": false}]}]},
    {"id": "org.example.Clock", "icon": "clock"},
    {"id": ":1.9/item"}]})";

TEST_F(PeripheryTest, TrayListsTheTrayHostsItemsAfterTheWalk) {
  load(kTrayHostScene);
  const Json items{{{"label", "Mail"}, {"role", "AXMenuExtra"}, {"id", ":1.42/StatusNotifierItem"},
                    {"icon", "mail-unread"}, {"pid", 42}},
                   {{"label", "clock"}, {"role", "AXMenuExtra"}, {"id", "org.example.Clock"},
                    {"icon", "clock"}, {"pid", nullptr}},
                   {{"label", ":1.9/item"}, {"role", "AXMenuExtra"}, {"id", ":1.9/item"},
                    {"icon", ""}, {"pid", nullptr}}};
  EXPECT_EQ(run(Json{{"op", "tray"}}), (Json{{"ok", true},
                                            {"protocol", "orvanel.local.v1"},
                                            {"operation", "tray"},
                                            {"count", 3},
                                            {"items", items},
                                            {"host", true}}));
  EXPECT_EQ(run(Json{{"op", "tray"}, {"limit", 2}})["items"], (Json{items[0], items[1]}));
  // The status processes' walk comes first; the limit counts both.
  load(R"({"apps": [{"pid": 1, "name": "Centre", "bundle_id": "com.apple.controlcenter", "children": [
             {"id": "clock", "role": "AXMenuExtra", "title": "10:42"}]}],
           "status_items": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}]})");
  const Json both = run(Json{{"op", "tray"}, {"limit", 2}});
  EXPECT_EQ(both["items"][0], (Json{{"label", "10:42"}, {"role", "AXMenuExtra"}}));
  EXPECT_EQ(both["items"][1]["label"], "A");
  EXPECT_EQ(both["count"], 2);
  // A tray host without items is a host still.
  load(R"({"status_items": []})");
  EXPECT_EQ(run(Json{{"op", "tray"}}), (Json{{"ok", true},
                                            {"protocol", "orvanel.local.v1"},
                                            {"operation", "tray"},
                                            {"count", 0},
                                            {"items", Json::array()},
                                            {"host", true}}));
}

TEST_F(PeripheryTest, TrayOpensAnItemsMenuByIdOrLabel) {
  load(kTrayHostScene);
  const Json menu{{{"id", 1}, {"label", "Open"}, {"enabled", true}},
                  {{"id", 2}, {"label", "Mute"}, {"enabled", true}, {"checked", true}},
                  {{"id", 3},
                   {"label", "More"},
                   {"enabled", true},
                   {"items", {{{"id", 4}, {"label", "Quit"}, {"enabled", false}}}}}};
  struct Case {
    const char* name;
    Json menu;
    std::optional<std::string> code;
    std::string message;
  };
  const Case cases[] = {
      {"by id", ":1.42/StatusNotifierItem", std::nullopt, ""},
      {"by label", "Mail", std::nullopt, ""},
      {"an item without a menu", "clock", "tray_menu_unavailable",
       "the tray item org.example.Clock has no menu"},
      {"no such item", "Calendar", "tray_item_not_found", "no tray item is called Calendar"},
      {"not a text", 5, "invalid_request", "menu requires a tray item's id or label"},
      {"empty", "", "invalid_request", "menu requires a tray item's id or label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = run(Json{{"op", "tray"}, {"menu", c.menu}});
    if (c.code) {
      EXPECT_EQ(reply["error"], (Json{{"code", *c.code}, {"message", c.message}}));
      continue;
    }
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["item"]["id"], ":1.42/StatusNotifierItem");
    EXPECT_EQ(reply["menu"], menu);
  }
  // Without a tray host no item's menu opens, and the answer says why.
  load(R"({"apps": []})");
  EXPECT_EQ(run(Json{{"op", "tray"}, {"menu", "Mail"}})["error"],
            (Json{{"code", "tray_item_not_found"},
                  {"message",
                   "no tray item is called Mail: this desktop has no tray host: nothing owns "
                   "org.kde.StatusNotifierWatcher on the session bus"}}));
}

TEST_F(PeripheryTest, NotificationsReadTheServerOrSayTheyCannot) {
  struct Case {
    const char* name;
    std::string scene;
    Json items;
    bool readable;
  };
  const Case cases[] = {
      {"the server's windows are accessible", kTrayHostScene,
       Json{{{"title", "New mail"}, {"body", ""}}}, true},
      {"the server is not an accessible application",
       R"({"apps": [{"pid": 8, "name": "Editor"}], "notification_server": 9})", Json::array(), false},
      {"no server and no notification process", R"({"apps": [{"pid": 8, "name": "Editor"}]})",
       Json::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.scene);
    const Json reply = run(Json{{"op", "notifications"}});
    EXPECT_EQ(reply["items"], c.items);
    EXPECT_EQ(reply["readable"], c.readable);
    if (c.readable) {
      EXPECT_FALSE(reply.contains("reason"));
    } else {
      EXPECT_EQ(reply["reason"],
                "this desktop offers no way to read its notifications: no notification process "
                "shows its windows to accessibility");
    }
  }
}

TEST_F(PeripheryTest, RepeatedElementsAndLabelsAcrossProcesses) {
  load(R"({"apps": [
    {"pid": 1, "name": "Centre", "bundle_id": "com.apple.controlcenter", "children": [
      {"id": "a", "role": "AXMenuExtra", "title": "Same"},
      {"id": "copy", "role": "AXGroup", "identity": "a", "children": [
        {"id": "under", "role": "AXButton", "title": "Under the copy"}]},
      {"id": "b", "role": "AXMenuExtra", "title": "Same"}]},
    {"pid": 2, "name": "NOTIFICATIONS daemon", "bundle_id": "org.example.Notification", "children": [
      {"id": "n", "role": "AXStaticText", "value": "Hello"},
      {"id": "twice", "role": "AXGroup", "identity": "n", "children": [
        {"id": "deep", "role": "AXStaticText", "value": "Deep"}]}]},
    {"pid": 3, "name": "Shell", "bundle_id": "org.example.notificationd", "children": [
      {"id": "m", "role": "AXStaticText", "value": "Hello"}]},
    {"pid": 4, "name": "Notes", "bundle_id": "org.example.Notification.Notes"}]})");
  // An element reached twice in one tray walk is listed and walked once; equal items of
  // different elements are both listed.
  EXPECT_EQ(run(Json{{"op", "tray"}})["items"],
            (Json{{{"label", "Same"}, {"role", "AXMenuExtra"}},
                  {{"label", "Same"}, {"role", "AXMenuExtra"}}}));
  // The notification walk reads a repeated element again, but lists each notification
  // once, across processes too; "Notification" in a bundle identifier counts only in lower
  // case.
  EXPECT_EQ(run(Json{{"op", "notifications"}})["items"],
            (Json{{{"title", "Hello"}, {"body", ""}}, {{"title", "Deep"}, {"body", ""}}}));
}

TEST_F(PeripheryTest, EachProcessWalkStopsAfterItsElementBudget) {
  // A status process whose 1,500 groups each hold a button: the queue fills at 2,000
  // elements, so 499 buttons are reached; the next process is still walked.
  Json groups = Json::array();
  for (int i = 0; i < 1500; ++i) {
    const Json button{
        {"id", "b" + std::to_string(i)}, {"role", "AXButton"}, {"title", "B" + std::to_string(i)}};
    groups.push_back(Json{
        {"id", "g" + std::to_string(i)}, {"role", "AXGroup"}, {"children", Json::array({button})}});
  }
  const Json next{{"id", "next"}, {"role", "AXMenuExtra"}, {"title", "Next"}};
  const Json centre{{"pid", 1},
                    {"name", "Centre"},
                    {"bundle_id", "com.apple.controlcenter"},
                    {"children", groups}};
  const Json server{{"pid", 2},
                    {"name", "Server"},
                    {"bundle_id", "com.apple.systemuiserver"},
                    {"children", Json::array({next})}};
  const Json scene{{"apps", Json::array({centre, server})}};
  load(scene.dump());
  const Json reply = run(Json{{"op", "tray"}, {"limit", 500}});
  ASSERT_EQ(reply["count"], 500);
  EXPECT_EQ(reply["items"][498]["label"], "B498");
  EXPECT_EQ(reply["items"][499]["label"], "Next");
}

TEST(PeripheryWithoutDesktop, AnswersEmptyWalksAndNoWorkspaces) {
  EngineTestHome home;
  platform::NoDesktop none;
  NativeEngine engine(home.environment(), EngineSeams{.desktop = &none});
  EXPECT_EQ(engine.dispatch(Json{{"op", "tray"}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "tray"},
                  {"count", 0},
                  {"items", Json::array()},
                  {"host", false},
                  {"reason",
                   "this desktop has no tray host: nothing owns org.kde.StatusNotifierWatcher on "
                   "the session bus"}}));
  EXPECT_EQ(engine.dispatch(Json{{"op", "notifications"}})["items"], Json::array());
  EXPECT_EQ(engine.dispatch(Json{{"op", "hid_status"}})["accessibility_event_injection"], false);
  EXPECT_EQ(engine.dispatch(Json{{"op", "wallpaper_set"}, {"path", "/a.png"}})["error"]["code"],
            "wallpaper_screen_unavailable");
  EXPECT_EQ(
      engine.dispatch(Json{{"op", "desktop_switch"}, {"direction", "left"}}),
      (Json{{"ok", false},
            {"protocol", "orvanel.local.v1"},
            {"operation", "desktop_switch"},
            {"error",
             {{"code", "workspaces_unavailable"},
              {"message", "this desktop keeps no workspaces to switch between"}}}}));
}

}  // namespace
}  // namespace orvanel::engine
