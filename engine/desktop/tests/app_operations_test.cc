// Listing, launching, activating and quitting applications and opening addresses through
// NativeEngine::dispatch on the simulated desktop, each checked against what the workspace
// saw, on the virtual clock.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/desktop/tests/scene_fixture.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/desktop/no_desktop.h"

namespace orvanel::engine {
namespace {

using testing::simulatedDesktop;

// Applications of every kind the operations meet; PREVIEW is replaced by a real folder.
const char* kWorkspaceScene = R"({
 "displays": [{"bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
 "apps": [
  {"pid": 812, "name": "Editor", "bundle_id": "org.example.editor", "frontmost": true, "focused_window": "w1",
   "children": [{"id": "w1", "role": "AXWindow", "title": "Doc 1",
                 "children": [{"id": "ok", "role": "AXButton", "title": "OK", "actions": ["AXPress"]}]}]},
  {"pid": 950, "name": "\u200eNotes", "bundle_id": "org.example.notes", "quit": {"delay_ms": 100},
   "children": [{"id": "nw", "role": "AXWindow", "title": "Notes",
                 "children": [{"id": "ndone", "role": "AXButton", "title": "Done", "actions": ["AXPress"]}]}]},
  {"pid": 900, "name": "Mail", "bundle_id": "org.example.mail", "activation": {"delay_ms": 60000},
   "quit": {"delay_ms": 60000}},
  {"pid": 1001, "name": "Terminal", "bundle_id": "org.example.terminal"},
  {"pid": 1002, "name": "Terminal", "bundle_id": "org.example.terminal", "hidden": true},
  {"pid": 1100, "name": "Keeper", "bundle_id": "org.example.keeper", "quit": {"refuse": true},
   "activation": {"refuse": true}}],
 "launchable": [
  {"app": {"pid": 1200, "name": "Calculator", "bundle_id": "org.example.calculator"}, "delay_ms": 200},
  {"app": {"pid": 1300, "name": "Preview", "bundle_id": "org.example.preview"}, "path": "PREVIEW", "delay_ms": 50},
  {"app": {"pid": 1400, "name": "Sloth", "bundle_id": "org.example.sloth"}, "delay_ms": 60000},
  {"app": {"pid": 1500, "name": "Viewer.app", "bundle_id": "org.example.viewer"}},
  {"app": {"pid": 1600, "name": "Big Editor", "bundle_id": "org.example.big"}},
  {"app": {"pid": 1700, "name": "Terminal", "bundle_id": "org.example.terminal"}, "path": "TERMINAL"},
  {"app": {"pid": 1800, "name": "zenity", "bundle_id": "org.example.greeter"}, "path": "GREETER", "delay_ms": 200}]})";

class AppOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preview_ = home_.path() + "/Apps/Preview.app";
    std::filesystem::create_directories(preview_);
    terminal_ = home_.path() + "/Apps/Terminal.app";
    std::filesystem::create_directories(terminal_);
    greeter_ = home_.path() + "/Apps/Greeter Dialog.app";
    std::filesystem::create_directories(greeter_);
    load(kWorkspaceScene);
  }
  void load(std::string scene) {
    scene.replace(scene.find("PREVIEW"), 7, preview_);
    scene.replace(scene.find("\"TERMINAL\""), 10, "\"" + terminal_ + "\"");
    scene.replace(scene.find("\"GREETER\""), 9, "\"" + greeter_ + "\"");
    engine_.reset();
    desktop_ = simulatedDesktop(scene);
    engine_ = std::make_unique<NativeEngine>(home_.environment(), EngineSeams{.desktop = desktop_.get()});
  }
  Json run(Json request) { return engine_->dispatch(request); }
  std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(desktop_->clock().monotonicNow()).count());
  }
  // The workspace lines of the event log as [kind, how or pid, result].
  std::vector<Json> workspaceEvents() {
    std::vector<Json> seen;
    for (const Json& event : desktop_->events()) {
      const std::string kind = event["kind"];
      if (kind == "app_launch") seen.push_back(Json::array({kind, event["how"], event["result"]}));
      if (kind == "app_quit" || kind == "app_activate")
        seen.push_back(Json::array({kind, event["pid"], event["result"]}));
      if (kind == "open") seen.push_back(Json::array({kind, event["url"], event["result"]}));
    }
    return seen;
  }
  static std::string outcome(const Json& reply) {
    return reply.contains("error") ? reply["error"]["code"] : reply["status"];
  }

  EngineTestHome home_;
  std::string preview_;
  std::string terminal_;
  std::string greeter_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<NativeEngine> engine_;
};

TEST_F(AppOperationsTest, ListsTheRunningApplicationsWithinTheLimit) {
  struct Case {
    Json limit;
    std::size_t rows;
  };
  const Case cases[] = {{nullptr, 6}, {0, 1}, {-5, 1}, {10000, 6}, {2.5, 6}, {"2", 6}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    Json request{{"op", "app_list"}};
    if (!c.limit.is_null()) request["limit"] = c.limit;
    const Json reply = run(request);
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["apps"].size(), c.rows);
    EXPECT_EQ(reply["count"], c.rows);
  }
  const Json first = run({{"op", "app_list"}})["apps"];
  EXPECT_EQ(first[0], (Json{{"active", true}, {"bundle_id", "org.example.editor"}, {"hidden", false},
                            {"name", "Editor"}, {"pid", 812}, {"terminated", false}}));
  EXPECT_EQ(first[4]["hidden"], true);
}

TEST_F(AppOperationsTest, LaunchChoosesHowToNameTheApplicationAndWaitsToSeeIt) {
  struct Case {
    std::string app;
    const char* how;  // nullptr: the launcher is never asked
    const char* outcome;
    Json pid;
  };
  const Case cases[] = {
      {"org.example.calculator", "bundle_id", "verified", 1200},
      {"Calculator", "name", "verified", 1200},
      {"big editor", "name", "verified", 1600},
      {"Big Editor.app x", "name", "app_launch_failed", nullptr},
      {"Viewer.app", "bundle_id", "app_launch_failed", nullptr},
      {"/no/such/App.app", nullptr, "app_not_found", nullptr},
      {"PREVIEW", "path", "verified", 1300},
      // Another instance of a running application: the one started is the answer.
      {"TERMINAL", "path", "verified", 1700},
      // The process the launcher started is seen, whatever name it gives itself.
      {"GREETER", "path", "verified", 1800},
      {"Editor", "name", "verified", 812},
      {"Sloth", "name", "dispatched_unverified", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    load(kWorkspaceScene);
    const std::string app = c.app == "PREVIEW"    ? preview_
                            : c.app == "TERMINAL" ? terminal_
                            : c.app == "GREETER"  ? greeter_
                                                  : c.app;
    const std::uint64_t started = nowMs();
    const Json reply = run({{"op", "app_launch"}, {"app", app}});
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    if (!c.pid.is_null()) {
      EXPECT_EQ(reply["pid"], c.pid) << reply;
    }
    const std::vector<Json> events = workspaceEvents();
    if (c.how == nullptr) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()[1], c.how);
    if (std::string(c.outcome) == "dispatched_unverified") {
      EXPECT_GE(nowMs() - started, 5000u);
    // An application that runs already is seen at the first poll.
    }
    if (c.app == "Editor") {
      EXPECT_LT(nowMs() - started, 10u);
    }
  }
  load(kWorkspaceScene);
  EXPECT_EQ(run({{"op", "app_launch"}, {"app", "Viewer.app"}})["error"]["message"],
            "the system application launcher did not succeed");
  EXPECT_EQ(run({{"op", "app_launch"}, {"app", "Anything"}, {"dry_run", true}})["status"], "planned");
  EXPECT_EQ(run({{"op", "app_launch"}, {"app", ""}})["error"]["code"], "invalid_request");
}

TEST_F(AppOperationsTest, ALauncherThatCannotStartReportsItsDescription) {
  std::string scene = kWorkspaceScene;
  load("{\"launcher_error\": \"spawn failed: No such file\"," + scene.substr(1));
  const Json reply = run({{"op", "app_launch"}, {"app", "Calculator"}});
  EXPECT_EQ(reply["error"], (Json{{"code", "app_launch_failed"}, {"message", "spawn failed: No such file"}}));
  EXPECT_EQ(workspaceEvents(), (std::vector<Json>{Json::array({"app_launch", "name", -1})}));
}

TEST_F(AppOperationsTest, ActivateAndQuitNeedExactlyOneRunningApplication) {
  struct Case {
    Json request;
    const char* outcome;
  };
  const Case cases[] = {
      {{{"op", "app_activate"}, {"app", "terminal"}}, "app_ambiguous"},
      {{{"op", "app_activate"}, {"app", "terminal"}, {"dry_run", true}}, "app_ambiguous"},
      {{{"op", "app_quit"}, {"app", "terminal"}, {"dry_run", true}}, "app_ambiguous"},
      {{{"op", "app_activate"}, {"app", "nosuch"}}, "app_not_found"},
      {{{"op", "app_activate"}, {"app", 3}}, "invalid_request"},
      {{{"op", "app_quit"}}, "invalid_request"},
      {{{"op", "app_activate"}, {"app", "notes"}, {"dry_run", true}}, "planned"},
      {{{"op", "app_activate"}, {"app", "keeper"}}, "app_activate_failed"},
      {{{"op", "app_quit"}, {"app", "keeper"}}, "app_quit_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(outcome(run(c.request)), c.outcome);
  }
  EXPECT_EQ(run({{"op", "app_quit"}, {"app", "keeper"}})["error"]["message"],
            "the application's windows could not be asked to close");
  EXPECT_EQ(workspaceEvents(),
            (std::vector<Json>{Json::array({"app_activate", 1100, -1}), Json::array({"app_quit", 1100, -1}),
                               Json::array({"app_quit", 1100, -1})}));
}

TEST_F(AppOperationsTest, ActivationIsVerifiedOrTimesOutWithoutRetry) {
  // A name behind a left-to-right mark is found by the plain name.
  const Json notes = run({{"op", "app_activate"}, {"app", "notes"}});
  EXPECT_EQ(notes, (Json{{"ok", true}, {"protocol", "orvanel.local.v1"}, {"operation", "app_activate"},
                         {"status", "verified"}, {"verified", true}, {"pid", 950}, {"exactly_once", true}}));
  const std::uint64_t started = nowMs();
  const Json mail = run({{"op", "app_activate"}, {"app", "mail"}});
  EXPECT_EQ(mail, (Json{{"ok", false},
                        {"protocol", "orvanel.local.v1"},
                        {"error", {{"code", "app_activation_timeout"},
                                   {"message", "application did not acquire foreground before the deadline"}}},
                        {"operation", "app_activate"},
                        {"status", "dispatched_unverified"},
                        {"verified", false},
                        {"pid", 900},
                        {"retry_safe", false}}));
  EXPECT_GE(nowMs() - started, 2000u);
  EXPECT_LT(nowMs() - started, 2100u);
}

TEST_F(AppOperationsTest, QuitWaitsForTheApplicationToEndButForcesNothing) {
  const std::uint64_t started = nowMs();
  const Json mail = run({{"op", "app_quit"}, {"app", "mail"}});
  EXPECT_EQ(mail["status"], "dispatched_unverified");
  EXPECT_EQ(mail["ok"], true);
  EXPECT_EQ(mail["pid"], 900);
  EXPECT_GE(nowMs() - started, 5000u);

  // A target of the application's snapshot is gone with it.
  const Json targets = run({{"op", "targets"}, {"app", "notes"}, {"role", "AXButton"}});
  ASSERT_EQ(targets["ok"], true) << targets;
  const std::string target = targets["targets"][0]["target_id"];
  const Json notes = run({{"op", "app_quit"}, {"app", "notes"}});
  EXPECT_EQ(notes["status"], "verified");
  EXPECT_EQ(notes["pid"], 950);
  const Json listed = run({{"op", "app_list"}});
  for (const Json& row : listed["apps"]) EXPECT_NE(row["pid"], 950);
  const Json acted = run({{"op", "act"}, {"target_id", target}, {"snapshot_id", targets["snapshot_id"]}});
  EXPECT_EQ(acted["error"]["code"], "target_app_closed") << acted;
}

TEST_F(AppOperationsTest, OpenAcceptsFourSchemesAndExistingPaths) {
  const std::string file = home_.path() + "/read me.txt";
  std::ofstream(file) << "x";
  struct Case {
    std::string resource;
    bool dryRun;
    const char* outcome;  // status or error code
    const char* scheme;
    std::string url;  // handed over, when not empty
  };
  const Case cases[] = {
      {"HTTPS://example.org/a", false, "dispatched_unverified", "HTTPS", "HTTPS://example.org/a"},
      {"mailto:someone@example.org", false, "dispatched_unverified", "mailto", "mailto:someone@example.org"},
      {"ftp://example.org", false, "unsupported_url_scheme", nullptr, ""},
      {"ftp://example.org", true, "unsupported_url_scheme", nullptr, ""},
      {"javascript:alert(1)", true, "unsupported_url_scheme", nullptr, ""},
      {file, false, "dispatched_unverified", "file", "file://" + home_.path() + "/read%20me.txt"},
      {home_.path() + "/missing.txt", true, "resource_not_found", nullptr, ""},
      {"file:///no/such/file", false, "dispatched_unverified", "file", "file:///no/such/file"},
      {"read me.txt", false, "dispatched_unverified", "file", "file://" + home_.path() + "/read%20me.txt"},
      {"", false, "invalid_request", nullptr, ""},
  };
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(home_.path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    load(kWorkspaceScene);
    const Json reply = run({{"op", "open_resource"}, {"resource", c.resource}, {"dry_run", c.dryRun}});
    EXPECT_EQ(outcome(reply), c.outcome) << reply;
    if (c.scheme != nullptr) {
      EXPECT_EQ(reply["scheme"], c.scheme);
    }
    const std::vector<Json> events = workspaceEvents();
    if (c.url.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_EQ(events, (std::vector<Json>{Json::array({"open", c.url, 0})}));
    }
  }
  ASSERT_EQ(::chdir(previous), 0);
  std::string scene = kWorkspaceScene;
  load("{\"refuse_open\": true," + scene.substr(1));
  EXPECT_EQ(run({{"op", "open_resource"}, {"resource", "https://example.org"}})["error"],
            (Json{{"code", "open_failed"}, {"message", "GIO's launcher rejected the resource"}}));
}

TEST(AppOperationsWithoutDesktop, AnswerTheirOwnFailures) {
  platform::NoDesktop none;
  NativeEngine engine(hermeticEngineEnvironment(), {.desktop = &none});
  EXPECT_EQ(engine.dispatch({{"op", "app_list"}}),
            (Json{{"ok", true}, {"protocol", "orvanel.local.v1"}, {"operation", "app_list"},
                  {"apps", Json::array()}, {"count", 0}}));
  EXPECT_EQ(engine.dispatch({{"op", "app_launch"}, {"app", "Foo"}})["error"]["code"], "app_launch_failed");
  EXPECT_EQ(engine.dispatch({{"op", "app_activate"}, {"app", "Foo"}})["error"]["code"], "app_not_found");
  EXPECT_EQ(engine.dispatch({{"op", "open_resource"}, {"resource", "https://example.org"}})["error"]["code"],
            "open_failed");
}

}  // namespace
}  // namespace orvanel::engine
