// Attachment to browsers the engine did not start, and the request checks of the
// extraction operations that answer before any page is reached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/browser/bounded_browser_file.h"
#include "engine/browser/tests/loopback_peer.h"
#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpEndpoint;
using testing::httpResponse;
using testing::simulatedDesktop;

const char* kBrowsers = R"({"apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true},
  {"pid": 901, "name": "Chromium", "bundle_id": "org.chromium.Chromium", "focused_window": "w",
   "children": [
     {"id": "w", "role": "AXWindow", "title": "Start", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
      "children": [
        {"id": "s", "role": "AXButton", "title": "Search", "actions": ["AXPress"]},
        {"id": "a", "role": "AXTextField", "description": "Address", "settable": ["AXValue"]}]}]},
  {"pid": 902, "name": "Knowledge Base", "bundle_id": "com.example.knowledge"},
  {"pid": 903, "name": "Notes"},
  {"pid": 904, "name": "Firefox", "bundle_id": "org.mozilla.firefox"},
  {"pid": 905, "name": "Old Safari", "bundle_id": "com.apple.Safari", "terminated": true}]})";

TEST(WebAttach, ListsSupportedBrowsersInTheSystemsOrder) {
  auto desktop = simulatedDesktop(kBrowsers);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json attached = engine.dispatch({{"op", "web_attach"}});
  ASSERT_EQ(attached["ok"], true) << attached.dump();
  EXPECT_EQ(attached["mode"], "accessibility");
  EXPECT_EQ(attached["advanced_extraction"], false);
  EXPECT_EQ(attached["apps"],
            Json::parse(R"([{"pid":901,"name":"Chromium","bundle_id":"org.chromium.Chromium"},
                            {"pid":902,"name":"Knowledge Base","bundle_id":"com.example.knowledge"},
                            {"pid":904,"name":"Firefox","bundle_id":"org.mozilla.firefox"}])"));
  EXPECT_EQ(attached["available_operations"],
            Json::array({"background", "snapshot", "targets", "act", "type", "key", "click_text"}));
  EXPECT_EQ(attached["background_capable"], true);
  EXPECT_EQ(attached["foreground_required"], false);

  auto plain = simulatedDesktop(R"({"apps": [{"pid": 3, "name": "Notes", "bundle_id": "org.example.notes"}]})");
  NativeEngine without(hermeticEngineEnvironment(), {.desktop = &*plain});
  EXPECT_EQ(without.dispatch({{"op", "web_attach"}})["error"],
            (Json{{"code", "browser_not_running"},
                  {"message", "no supported local browser is currently running"}}));
}

TEST(WebAttach, CountsPagesOfAnExplicitEndpoint) {
  FakeHttpEndpoint endpoint([](const std::string&) {
    return httpResponse(200, R"([{"id":"1","type":"page"},{"id":"2","type":"service_worker"},
                                 {"id":"3","type":"page"},{"id":"4","type":["page"]}])");
  });
  NativeEngine engine(hermeticEngineEnvironment());
  const Json attached = engine.dispatch({{"op", "web_attach"}, {"cdp_url", endpoint.url()}});
  ASSERT_EQ(attached["ok"], true) << attached.dump();
  EXPECT_EQ(attached["mode"], "cdp");
  EXPECT_EQ(attached["page_targets"], 2);
  EXPECT_EQ(attached["cdp_url"], endpoint.url());
  EXPECT_EQ(attached["advanced_extraction"], true);
  // The key's presence decides the mode, whatever its value.
  const Json nullProfile = engine.dispatch({{"op", "web_attach"}, {"profile_path", nullptr}});
  EXPECT_EQ(nullProfile["error"]["code"], "browser_attach_failed") << nullProfile.dump();
}

TEST(BrowserBackground, SnapshotsTheNamedBrowserWithoutRaisingIt) {
  auto desktop = simulatedDesktop(kBrowsers);
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &*desktop});
  const Json result =
      engine.dispatch({{"op", "browser_background"}, {"app", "chromium"}, {"intent", "search"}});
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["operation"], "browser_background");
  EXPECT_EQ(result["mode"], "accessibility");
  EXPECT_EQ(result["advanced_extraction"], false);
  EXPECT_EQ(result["source_owned"], true);
  EXPECT_EQ(result["remote"], false);
  EXPECT_EQ(result["foreground_unchanged"], true);
  EXPECT_EQ(result["foreground_before"]["pid"], 812);
  EXPECT_EQ(result["targets"][0]["label"], "Search");

  const Json missing = engine.dispatch({{"op", "browser_background"}, {"app", "nosuch"}});
  EXPECT_EQ(missing["error"]["code"], "app_not_found") << missing.dump();
  EXPECT_FALSE(missing.contains("mode"));
  for (const Json& app : {Json(" \n\t"), Json(), Json(5)}) {
    SCOPED_TRACE(app.dump());
    Json request = {{"op", "browser_background"}};
    if (!app.is_null()) request["app"] = app;
    EXPECT_EQ(engine.dispatch(request)["error"],
              (Json{{"code", "background_browser_app_required"},
                    {"message", "background browser control requires an explicit running application"}}));
  }
}

TEST(WebExtraction, RefusesBadBatchesPluginsAndRefetchesBeforeReachingAPage) {
  EngineTestHome home;
  NativeEngine engine(home.environment());
  const std::string dir = home.path();
  std::ofstream(dir + "/tools.json") << R"({"queries":[]})";
  std::ofstream(dir + "/list.json") << R"([{"name":"h","selector":"h1"}])";
  std::ofstream(dir + "/bad.json") << "{oops";
  std::ofstream(dir + "/big.json") << std::string(262'145, ' ');
  fs::create_symlink(dir + "/tools.json", dir + "/link.json");
  ::mkfifo((dir + "/fifo.json").c_str(), 0600);
  const Json q = {{"name", "h"}, {"selector", "h1"}};
  const auto with = [&](const char* key, Json value) {
    Json query = q;
    query[key] = std::move(value);
    return query;
  };
  const std::string kBatch = "batch requires between 1 and 64 structured queries";
  const std::string kQuery = "every query requires bounded name and selector";
  const std::string kAttribute = "query attribute must be text, html, or attr:NAME";
  const std::string kRead = "the local plugin could not be safely read";
  const struct {
    std::string label;
    Json request;
    std::string code;
    std::string message;
  } cases[] = {
      {"no queries", {{"op", "web_batch"}}, "invalid_browser_batch", kBatch},
      {"empty", {{"op", "web_batch"}, {"queries", Json::array()}}, "invalid_browser_batch", kBatch},
      {"65 queries", {{"op", "web_batch"}, {"queries", Json(std::vector<Json>(65, q))}}, "invalid_browser_batch", kBatch},
      {"not objects", {{"op", "web_batch"}, {"queries", Json::array({q, 3})}}, "invalid_browser_batch", kBatch},
      {"no name", {{"op", "web_batch"}, {"queries", Json::array({Json{{"selector", "h1"}}})}}, "invalid_browser_query", kQuery},
      {"name of 129 bytes", {{"op", "web_batch"}, {"queries", Json::array({with("name", std::string(129, 'n'))})}},
       "invalid_browser_query", kQuery},
      {"empty selector", {{"op", "web_batch"}, {"queries", Json::array({with("selector", "")})}}, "invalid_browser_query", kQuery},
      {"selector of 2049 bytes", {{"op", "web_batch"}, {"queries", Json::array({with("selector", std::string(2049, 'a'))})}},
       "invalid_browser_query", kQuery},
      {"attribute value", {{"op", "web_batch"}, {"queries", Json::array({with("attribute", "value")})}},
       "invalid_browser_query", kAttribute},
      {"first bad query wins", {{"op", "web_batch"}, {"queries", Json::array({with("attribute", "x"), Json{{"name", "n"}}})}},
       "invalid_browser_query", kAttribute},
      {"bodies without refetch", {{"op", "web_network"}, {"include_bodies", true}}, "browser_refetch_not_authorized",
       "include_bodies requires allow_refetch=true because bodies are collected with bounded same-origin GET requests"},
      {"relative plug-in", {{"op", "web_plugin"}, {"path", "tools.json"}}, "invalid_plugin_path", "plugin path must be absolute"},
      {"plug-in path missing", {{"op", "web_plugin"}}, "invalid_plugin_path", "plugin path must be absolute"},
      {"linked plug-in", {{"op", "web_plugin"}, {"path", dir + "/link.json"}}, "browser_plugin_read_failed", kRead},
      {"FIFO plug-in", {{"op", "web_plugin"}, {"path", dir + "/fifo.json"}}, "browser_plugin_read_failed", kRead},
      {"plug-in too large", {{"op", "web_plugin"}, {"path", dir + "/big.json"}}, "browser_plugin_read_failed", kRead},
      {"plug-in not JSON", {{"op", "web_plugin"}, {"path", dir + "/bad.json"}}, "browser_plugin_read_failed", kRead},
      {"plug-in missing", {{"op", "web_plugin"}, {"path", dir + "/none.json"}}, "browser_plugin_read_failed", kRead},
      {"plug-in a list", {{"op", "web_plugin"}, {"path", dir + "/list.json"}}, "invalid_browser_plugin",
       "plugin must contain a queries array"},
      {"plug-in without queries", {{"op", "web_plugin"}, {"path", dir + "/tools.json"}}, "invalid_browser_batch", kBatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json result = engine.dispatch(c.request);
    EXPECT_EQ(result["error"], (Json{{"code", c.code}, {"message", c.message}})) << result.dump();
  }
  const Json plugin = engine.dispatch({{"op", "web_plugin"}, {"path", dir + "/tools.json"}});
  EXPECT_EQ(plugin["operation"], "web_plugin");
  EXPECT_EQ(plugin["plugin_name"], "tools");
  const Json network = engine.dispatch({{"op", "web_network"}, {"cdp_url", "http://10.0.0.1:9"}});
  EXPECT_EQ(network["error"]["code"], "web_network_failed");
  EXPECT_EQ(network["capture_kind"], "performance_resource_timeline");
  EXPECT_EQ(network["refetch_performed"], false);
}

TEST(BoundedBrowserFile, ReadsOnlySmallRegularFilesOfTheUser) {
  EngineTestHome home;
  const std::string dir = home.path();
  std::ofstream(dir + "/exact") << std::string(10, 'x');
  fs::create_symlink(dir + "/exact", dir + "/link");
  fs::create_directory(dir + "/folder");
  EXPECT_EQ(readBoundedBrowserFile(dir + "/exact", 10).value(), std::string(10, 'x'));
  EXPECT_EQ(readBoundedBrowserFile(dir + "/exact", 9).error(), EACCES);
  EXPECT_EQ(readBoundedBrowserFile(dir + "/link", 10).error(), ELOOP);
  EXPECT_EQ(readBoundedBrowserFile(dir + "/folder", 10).error(), EACCES);
  EXPECT_EQ(readBoundedBrowserFile(dir + "/none", 10).error(), ENOENT);
}

}  // namespace
}  // namespace orvanel::engine
