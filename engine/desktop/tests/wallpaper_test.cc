// "wallpaper_set" on the simulated desktop: choosing the picture, the files it refuses, the
// displays that refuse or never show it, the rollback, and the installed pictures' order.
#include "engine/desktop/wallpaper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_directory.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

// Two displays, the first showing an installed picture, the second one of its own.
Json twoDisplays() {
  // Builds a new value on each call, so a test can change its scene freely. The relative names are
  // resolved against the scene file's folder, which run() places in the temporary folder. The two
  // displays have different options, so a mix-up between them would show.
  return Json::parse(R"({
   "displays": [
    {"bounds": {"x": 0, "y": 0, "width": 1280, "height": 800},
     "desktop_picture": "installed/9.png", "picture_options": {"scaling": "fill"}},
    {"bounds": {"x": 1280, "y": 0, "width": 1024, "height": 768},
     "desktop_picture": "pics/old2.jpg", "picture_options": {"fill_color": "#000000", "scaling": "fit"}}],
   "wallpaper_folders": ["installed"]})");
}

class WallpaperTest : public ::testing::Test {
 protected:
  // The files are empty, so what matters about them is their name, place and kind. Writing
  // folder.png/inside.png also makes a folder whose own name looks like a picture.
  void SetUp() override {
    for (const char* file :
         {"installed/9.png", "installed/10.png", "installed/a.PNG", "installed/b.jpg",
          "installed/.hidden.png", "installed/x.gif", "installed/sub/c.heic", "pics/old2.jpg",
          "new.png", "new.gif", "NEW.PNG", "folder.png/inside.png"}) {
      folder_.write(file, "");
    }
    // The link's target is relative to the folder that holds the link, so it leads to
    // installed/9.png, a picture that would be accepted under its own name.
    folder_.link("9.png", "installed/link.png");
  }

  // Loads the scene (written beside the pictures) and answers the request.
  Json run(const Json& scene, const Json& request) {
    // The path passed here is the base for the scene's relative names, which is why replies and
    // events show them as paths inside folder_.
    Result<platform::sim::SceneModel> model =
        platform::sim::parseScene(scene.dump(), folder_ / "scene.json");
    EXPECT_TRUE(model.ok()) << model.error();
    // Kept in the fixture, while the engine lives only for this call, so a test can read the
    // events and pictures afterwards. Each run starts with a new desktop, so events of an earlier
    // run are gone.
    desktop_ = std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
    NativeEngine engine(home_.environment(), EngineSeams{.desktop = desktop_.get()});
    Json full = request;
    full["op"] = "wallpaper_set";
    return engine.dispatch(full);
  }

  // [display, picture, result] of every picture set.
  Json sets() {
    // A result of 0 means the display accepted the picture, -1 that it refused. Events of other
    // kinds are left out, and the order is the order of the calls.
    Json found = Json::array();
    for (const Json& event : desktop_->events()) {
      if (event["kind"] == "desktop_picture")
        found.push_back(Json{event["display"], event["picture"], event["result"]});
    }
    return found;
  }

  std::string path(const std::string& relative) { return folder_ / relative; }

  EngineTestHome home_;
  TempDirectory folder_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
};

TEST_F(WallpaperTest, PutsThePictureOnEveryDisplayWithItsOwnOptions) {
  Json reply = run(twoDisplays(), Json{{"path", path("new.png")}});
  ASSERT_TRUE(reply.contains("elapsed_ms")) << reply;
  EXPECT_TRUE(reply["elapsed_ms"].is_number());
  // The elapsed time is checked for its type and then removed, so that the rest of the reply can
  // be compared exactly.
  reply.erase("elapsed_ms");
  EXPECT_EQ(reply, (Json{{"ok", true},
                         {"protocol", "orvanel.local.v1"},
                         {"operation", "wallpaper_set"},
                         {"selection", "explicit"},
                         {"wallpaper", path("new.png")},
                         {"wallpaper_name", "new"},
                         {"previous_wallpaper", path("installed/9.png")},
                         {"previous_wallpapers", {path("installed/9.png"), path("pics/old2.jpg")}},
                         {"display_count", 2},
                         {"changed", true},
                         {"status", "verified"},
                         {"verified", true},
                         {"exactly_once", true},
                         {"commit_dispatched", true}}));
  ASSERT_EQ(desktop_->events().size(), 2u);
  // Each display gets the new picture with the options it already had; the first one's options are
  // not copied to the second.
  EXPECT_EQ(desktop_->events()[0]["options"], (Json{{"scaling", "fill"}}));
  EXPECT_EQ(desktop_->events()[1]["options"],
            (Json{{"fill_color", "#000000"}, {"scaling", "fit"}}));
  EXPECT_EQ(desktop_->desktopPicture(1), path("new.png"));
}

TEST_F(WallpaperTest, ChecksTheChosenPathBeforeChangingAnything) {
  struct Case {
    Json request;
    std::string outcome;  // error code, or the "wallpaper" of a plan
  };
  const std::string badFile = "invalid_wallpaper_file";
  // The path must be absolute, and "~" is not expanded. A link is refused even though its target
  // is a proper picture, and so is a folder named like one. Upper-case extensions pass. Dots are
  // resolved before the path is reported: pics/./../installed/sub/../10.png comes back as
  // installed/10.png.
  const Case cases[] = {
      {{{"path", "rel.png"}}, "invalid_wallpaper_path"},
      {{{"path", "~/new.png"}}, "invalid_wallpaper_path"},
      {{{"path", ""}}, "invalid_wallpaper_path"},
      {{{"path", path("new.gif")}}, badFile},
      {{{"path", path("installed/link.png")}}, badFile},
      {{{"path", path("missing.png")}}, badFile},
      {{{"path", path("folder.png")}}, badFile},
      {{{"path", path("NEW.PNG")}, {"dry_run", true}}, path("NEW.PNG")},
      {{{"path", path("pics/./../installed/sub/../10.png")}, {"dry_run", true}},
       path("installed/10.png")},
      // A number is no path: the engine chooses.
      {{{"path", 5}, {"dry_run", true}}, path("installed/10.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Json reply = run(twoDisplays(), c.request);
    // A row expects either an error code or the path planned, and the reply shows which of the two
    // to compare.
    EXPECT_EQ(reply.contains("error") ? reply["error"]["code"] : reply["wallpaper"], c.outcome)
        << reply;
    // Holds for the refusals and for the dry runs alike.
    EXPECT_TRUE(desktop_->events().empty());
  }
  const Json refused = run(twoDisplays(), Json{{"path", path("new.gif")}});
  EXPECT_EQ(refused["error"]["message"],
            "wallpaper must be an existing regular png, jpg, jpeg, or heic file");
  // A request refused this early names no operation, unlike a failure while the pictures are being
  // set, which does.
  EXPECT_FALSE(refused.contains("operation"));
}

TEST_F(WallpaperTest, PlansWithoutChangingAndChoosesAnInstalledPictureNoDisplayShows) {
  // The candidates start with 9.png and 10.png. The first display shows 9.png, so 10.png is the
  // first that no display shows.
  const Json plan = run(twoDisplays(), Json{{"dry_run", true}});
  EXPECT_EQ(plan, (Json{{"ok", true},
                        {"protocol", "orvanel.local.v1"},
                        {"operation", "wallpaper_set"},
                        {"selection", "automatic_installed"},
                        {"wallpaper", path("installed/10.png")},
                        {"wallpaper_name", "10"},
                        {"previous_wallpaper", path("installed/9.png")},
                        {"previous_wallpapers", {path("installed/9.png"), path("pics/old2.jpg")}},
                        {"display_count", 2},
                        {"changed", true},
                        {"status", "planned"},
                        {"dry_run", true},
                        {"verified", false}}));
  EXPECT_TRUE(desktop_->events().empty());

  // Only the boolean true plans.
  EXPECT_EQ(run(twoDisplays(), Json{{"dry_run", "true"}})["status"], "verified");
  EXPECT_EQ(sets().size(), 2u);

  // Two displays showing different installed pictures: the choice differs from both.
  Json scene = twoDisplays();
  // Now 9.png and 10.png are both on a display, so the choice moves on to the third candidate,
  // a.PNG.
  scene["displays"][1]["desktop_picture"] = "installed/10.png";
  EXPECT_EQ(run(scene, Json{{"dry_run", true}})["wallpaper"], path("installed/a.PNG"));

  // Every candidate shown somewhere.
  scene = twoDisplays();
  // This folder holds c.heic alone, and the second display is made to show it, so no candidate is
  // left.
  scene["wallpaper_folders"] = Json{"installed/sub"};
  scene["displays"][1]["desktop_picture"] = "installed/sub/c.heic";
  EXPECT_EQ(run(scene, Json::object())["error"],
            (Json{{"code", "wallpaper_candidate_unavailable"},
                  {"message", "no different installed desktop picture was available"}}));
}

TEST_F(WallpaperTest, ThePictureAlreadyShownIsSetAgainButChangesNothing) {
  Json scene = twoDisplays();
  scene["displays"][1]["desktop_picture"] = "installed/9.png";
  // The path resolves to the picture that both displays already show.
  const Json reply = run(scene, Json{{"path", path("installed/../installed/9.png")}});
  EXPECT_EQ(reply["status"], "verified") << reply;
  EXPECT_EQ(reply["changed"], false);
  // This is false although both displays were set again, as the list below shows: with the same
  // picture everywhere, nothing was changed. It does not mean that no call was made.
  EXPECT_EQ(reply["commit_dispatched"], false);
  EXPECT_EQ(sets(), (Json{{0, path("installed/9.png"), 0}, {1, path("installed/9.png"), 0}}));
}

TEST_F(WallpaperTest, FailsWithoutDisplaysOrWithoutEveryCurrentPicture) {
  for (const char* path : {"", "rel.png"}) {
    SCOPED_TRACE(path);
    Json request = Json::object();
    if (*path != '\0') request["path"] = path;
    // A relative path normally fails with invalid_wallpaper_path. Here the missing display is
    // reported instead, so displays are checked before the path.
    EXPECT_EQ(run(Json::object(), request)["error"],
              (Json{{"code", "wallpaper_screen_unavailable"},
                    {"message", "the X server reports no display"}}));
  }
  Json scene = twoDisplays();
  // One display without a known picture is enough to stop the request, even with a good path:
  // there would be nothing to put back on that display if a later step failed.
  scene["displays"][1].erase("desktop_picture");
  EXPECT_EQ(run(scene, Json{{"path", path("new.png")}})["error"],
            (Json{{"code", "wallpaper_state_unavailable"},
                  {"message", "this desktop offers no picture setting that names every display's current picture"}}));
}

TEST_F(WallpaperTest, ARefusingDisplayPutsThePreviousPicturesBack) {
  Json second = twoDisplays();
  // The first display accepts the new picture and the second refuses it, so a rollback is needed
  // for the first alone.
  second["displays"][1]["refuse_picture"] = true;
  second["displays"][1]["picture_error"] = "display 2 is locked";
  EXPECT_EQ(run(second, Json{{"path", path("new.png")}}),
            (Json{{"ok", false},
                  {"protocol", "orvanel.local.v1"},
                  {"error", {{"code", "wallpaper_set_failed"}, {"message", "display 2 is locked"}}},
                  {"operation", "wallpaper_set"},
                  {"commit_dispatched", true},
                  {"rollback_attempted", true},
                  {"rollback_verified", true},
                  {"retry_safe", true}}));
  // The second display is not set again in the rollback, because it never took the new picture.
  EXPECT_EQ(
      sets(),
      (Json{{0, path("new.png"), 0}, {1, path("new.png"), -1}, {0, path("installed/9.png"), 0}}));
  EXPECT_EQ(desktop_->desktopPicture(0), path("installed/9.png"));

  Json first = twoDisplays();
  // The refusal comes at the very first display, so the second is not tried and there is nothing
  // to undo. That is why the rollback counts as verified though none was attempted. With no
  // picture_error in the scene, the message is a general one.
  first["displays"][0]["refuse_picture"] = true;
  const Json reply = run(first, Json{{"path", path("new.png")}});
  EXPECT_EQ(reply["error"], (Json{{"code", "wallpaper_set_failed"},
                                  {"message", "the display refused the desktop picture"}}));
  EXPECT_EQ(reply["commit_dispatched"], false);
  EXPECT_EQ(reply["rollback_attempted"], false);
  EXPECT_EQ(reply["rollback_verified"], true);
  EXPECT_EQ(reply["retry_safe"], true);
  EXPECT_EQ(sets(), (Json{{0, path("new.png"), -1}}));
}

TEST_F(WallpaperTest, AReadBackThatNeverMatchesRollsBackAndReadsBackAgain) {
  Json sticky = twoDisplays();
  // This display accepts the call with 0 but goes on showing its old picture, so the failure comes
  // to light only when the setting is read back.
  sticky["displays"][1]["keep_picture"] = true;
  const Json reply = run(sticky, Json{{"path", path("new.png")}});
  EXPECT_EQ(
      reply["error"],
      (Json{{"code", "wallpaper_verification_failed"},
            {"message", "the desktop's picture setting did not read back the requested picture on every display"}}));
  EXPECT_EQ(reply["commit_dispatched"], true);
  EXPECT_EQ(reply["rollback_attempted"], true);
  EXPECT_EQ(reply["rollback_verified"], true);
  EXPECT_EQ(reply["retry_safe"], true);
  // Both displays accepted the new picture, so both are set back, each to its own previous one.
  // The second still shows old2.jpg, so the rollback's read-back matches.
  EXPECT_EQ(sets(), (Json{{0, path("new.png"), 0},
                          {1, path("new.png"), 0},
                          {0, path("installed/9.png"), 0},
                          {1, path("pics/old2.jpg"), 0}}));
  // The read-back waited its 1.5 s on the desktop's clock, never on the real one.
  EXPECT_GE(desktop_->events().back()["at_ms"].get<std::int64_t>(), 1500);
}

TEST_F(WallpaperTest, InstalledPicturesComeInCollationOrderWithoutHiddenFilesOrLinks) {
  folder_.write("installed/Zeta/2.jpg", "");
  folder_.write("installed/alpha/11.jpeg", "");
  folder_.write("installed/alpha/2.jpeg", "");
  folder_.write("installed/.git/hidden.png", "");
  folder_.write("elsewhere/far.png", "");
  // A link to a folder that holds a picture: far.png must not turn up through it.
  folder_.link(path("elsewhere"), "installed/linked");
  Json scene = twoDisplays();
  // The folder "missing" does not exist; it adds nothing and causes no failure.
  scene["wallpaper_folders"] = Json{"installed", "missing"};
  (void)run(scene, Json{{"dry_run", true}});
  // The dry run above serves to load the scene into desktop_. Numbers sort by value, so 9 comes
  // before 10 and 2 before 11, and case is ignored, so Zeta comes last and not ahead of the
  // lower-case names. Files and folders are sorted together: a.PNG, the folder alpha, then b.jpg.
  EXPECT_EQ(installedWallpaperCandidates(*desktop_),
            (std::vector<std::string>{path("installed/9.png"), path("installed/10.png"),
                                      path("installed/a.PNG"), path("installed/alpha/2.jpeg"),
                                      path("installed/alpha/11.jpeg"), path("installed/b.jpg"),
                                      path("installed/sub/c.heic"), path("installed/Zeta/2.jpg")}));
}

TEST(WallpaperFiles, OnlyRegularPicturesOfTheFourTypesAreSafe) {
  TempDirectory folder;
  for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.HeIc", "e.gif", "f", "g.png.txt"})
    folder.write(name, "");
  folder.folder("h.png");
  folder.link(folder / "a.png", "i.png");
  struct Case {
    const char* name;
    bool safe;
  };
  // The last extension decides, in any case: d.HeIc passes and g.png.txt does not. h.png is a
  // folder, i.png is a link to the accepted a.png, and none.png does not exist; each of them gives
  // false.
  const Case cases[] = {{"a.png", true},      {"b.JPG", true},  {"c.jpeg", true},
                        {"d.HeIc", true},     {"e.gif", false}, {"f", false},
                        {"g.png.txt", false}, {"h.png", false}, {"i.png", false},
                        {"none.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wallpaperFileIsSafe(folder / c.name), c.safe);
  }
}

}  // namespace
}  // namespace orvanel::engine
