// The observe-then-act road on the acceptance scene, through one engine as the service keeps
// it: snapshots, one act per snapshot, compact differences and the desktop's event log.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/native_engine.h"
#include "engine/tests/own_audit_log.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::engine {
namespace {

class ObserveThenAct : public ::testing::Test {
 protected:
  ObserveThenAct() {
    const char* source = std::getenv("ORVANEL_SOURCE_DIR");
    Result<platform::sim::SceneModel> scene = platform::sim::loadScene(
        std::string(source != nullptr ? source : ".") + "/tests/fixtures/desktop/editor.json");
    EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error());
    if (scene.ok())
      desktop_ = std::make_unique<platform::sim::SimDesktop>(std::move(scene).value());
    if (!desktop_)
      desktop_ = std::make_unique<platform::sim::SimDesktop>(platform::sim::SceneModel{});
    engine_ = std::make_unique<NativeEngine>(*desktop_);
  }

  Json run(Json request) { return engine_->dispatch(request); }

  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<NativeEngine> engine_;
};

TEST_F(ObserveThenAct, PressSetAndCompactDifferences) {
  const Json saved = run(Json{{"op", "targets"}, {"app", "editor"}, {"intent", "save"}});
  const std::string target = saved["targets"][0]["target_id"];
  const std::string snapshot = saved["snapshot_id"];
  Json press{{"op", "act"}, {"target_id", target}, {"snapshot_id", snapshot}};
  Json dryRun = press;
  dryRun["dry_run"] = true;
  EXPECT_EQ(run(dryRun)["status"], "planned");
  EXPECT_TRUE(desktop_->events().empty());
  const Json pressed = run(press);
  EXPECT_EQ(pressed["status"], "dispatched");
  EXPECT_EQ(pressed["verb"], "press");
  ASSERT_EQ(desktop_->events().size(), 1u);
  EXPECT_EQ(desktop_->events()[0], (Json{{"seq", 1},
                                         {"at_ms", desktop_->events()[0]["at_ms"]},
                                         {"kind", "ax_action"},
                                         {"action", "AXPress"},
                                         {"element", "save"},
                                         {"pid", 812},
                                         {"result", 0}}));
  EXPECT_EQ(run(press),
            (Json{{"ok", false},
                  {"protocol", "orvanel.local.v1"},
                  {"error",
                   {{"code", "stale_snapshot"},
                    {"message", "snapshot does not match the current target cache"}}}}));

  const Json c1 = run(Json{{"op", "targets"}, {"app", "editor"}, {"compact", true}});
  const Json c2 = run(Json{{"op", "targets"}, {"app", "editor"}, {"compact", true}});
  EXPECT_EQ(c2["diff"]["base_snapshot_id"], c1["snapshot_id"]);
  EXPECT_EQ(c2["diff"]["unchanged_count"], c2["cached"]);
  Json field;
  for (const Json& entry : c2["targets"]) {
    if (entry["role"] == "AXTextField") field = entry;
  }
  const Json set = run(Json{{"op", "act"},
                            {"target_id", field["target_id"]},
                            {"snapshot_id", c2["snapshot_id"]},
                            {"verb", "set"},
                            {"value", "xyz"}});
  EXPECT_EQ(set["status"], "verified");
  EXPECT_EQ(set["observed_value"], "xyz");
  EXPECT_EQ(run(Json{{"op", "focused"}})["value"], "xyz");
  const Json c3 = run(Json{{"op", "targets"}, {"app", "editor"}, {"compact", true}});
  EXPECT_EQ(c3["diff"]["changed"], Json::array({field["semantic_id"]}));
  EXPECT_EQ(c3["diff"]["added"], Json::array());
  EXPECT_EQ(c3["diff"]["removed"], Json::array());
  EXPECT_EQ(c3["diff"]["unchanged_count"], 3);
  EXPECT_EQ(desktop_->events().back()["kind"], "ax_set");
  EXPECT_EQ(desktop_->events().back()["value"], "xyz");
}

TEST_F(ObserveThenAct, SendingMailBringsMailToTheFront) {
  const Json mail = run(Json{{"op", "targets"}, {"app", "mail"}});
  const Json sent = run(Json{{"op", "act"},
                             {"target_id", mail["targets"][0]["target_id"]},
                             {"snapshot_id", mail["snapshot_id"]}});
  EXPECT_EQ(sent["status"], "dispatched_with_focus_side_effect");
  EXPECT_EQ(sent["foreground_after"]["pid"], 900);
  EXPECT_EQ(run(Json{{"op", "frontmost"}})["pid"], 900);
}

}  // namespace
}  // namespace orvanel::engine
