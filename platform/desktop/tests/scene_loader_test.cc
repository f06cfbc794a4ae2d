/*
 * Feeds scene texts to parseScene, and files to loadScene, and checks either the resulting
 * SceneModel or the exact error. Errors have the form "scene <path>: <place> <problem>", where the
 * place leads from the root of the scene to the value at fault. The path given to parseScene also
 * sets the folder from which relative paths in the scene are counted. Most tests therefore pass a
 * made-up path and need no file.
 */
#include "platform/desktop/sim/scene_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvanel::platform::sim {
namespace {

// Each scene holds one mistake, and the whole message is compared, so rewording an error in the
// loader means changing this table too.
TEST(SceneLoader, RefusesMistakesByTheirPlace) {
  struct Case {
    const char* scene;
    const char* message;
  };
  // List entries count from 0 and keys are joined by dots, even a key with dots of its own such as
  // public.utf8-plain-text. A repeated process id or element id is reported where it occurs the
  // second time: with two children called "a" the place is children[1].id. Launchable applications
  // share one set of process ids with each other, which is why the second pid 2 is refused
  // although the only running application is 1.
  const Case cases[] = {
      {R"({"apps": [{"pid": "812"}]})", "apps[0].pid must be an integer"},
      {R"({"apps": [{"pid": 1}, {"pid": 2, "children": [{"id": "a", "rolee": "AXButton"}]}]})",
       "apps[1].children[0].rolee is not a known key"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "role": 5}]}]})",
       "apps[0].children[0].role must be a text"},
      {R"({"apps": [{"pid": 1}], "colour": 1})", "colour is not a known key"},
      {R"({"permissions": {"accessibility": "yes"}})",
       "permissions.accessibility must be a boolean"},
      {R"({"apps": [{"pid": 0}]})", "apps[0].pid must be a process id from 1 to 2147483647"},
      {R"({"apps": [{"pid": 1}, {"pid": 1}]})", "apps[1].pid repeats the process id 1"},
      {R"({"apps": [{"pid": 1, "frontmost": true}, {"pid": 2, "frontmost": true}]})",
       "apps[1].frontmost is set on more than one application"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a"}, {"id": "a"}]}]})",
       "apps[0].children[1].id repeats the id a"},
      {R"({"apps": [{"pid": 1, "focused_element": "nope"}]})",
       "apps[0].focused_element names no element of the scene: nope"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "on": {"AXPress": [{"frontmost": 9}]}}]}]})",
       "apps[0].children[0].on.AXPress[0].frontmost names no application of the scene: 9"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "on": {"press": []}}]}]})",
       "apps[0].children[0].on.press is not an action name, \"set:\" and an attribute, or a click"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "on": {"AXPress": [{"explode": 1}]}}]}]})",
       "apps[0].children[0].on.AXPress[0].explode is not a known effect"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "frame": {"x": 1, "y": 2, "width": 3}}]}]})",
       "apps[0].children[0].frame.height is required"},
      {R"({"apps": [{"pid": 1, "children": [{"id": "a", "attributes": {"AXRows": [1, "x"]}}]}]})",
       "apps[0].children[0].attributes.AXRows must be a list of texts or a list of elements"},
      {R"({"windows": {}})", "windows must be a list"},
      {R"({"windows": [{"pid": 1, "owner": "x"}]})", "windows[0].owner is not a known key"},
      {R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": "1"}}]})",
       "displays[0].bounds.height must be a number"},
      {R"({"framebuffer": {"background": "white"}})",
       "framebuffer.background must be a colour written #rrggbb"},
      {R"({"timeline": [{"at_ms": -1, "effects": []}]})", "timeline[0].at_ms must not be negative"},
      {R"({"pasteboard": {"items": [{"public.utf8-plain-text": {"text": 1}}]}})",
       "pasteboard.items[0].public.utf8-plain-text.text must be a text"},
      {R"({"capture_fault": "blurry"})",
       "capture_fault must be \"no_image\" or \"oversized_image\""},
      {R"({"launcher_error": 1})", "launcher_error must be a text"},
      {R"({"refuse_open": "yes"})", "refuse_open must be a boolean"},
      {R"({"status_items": [{"title": "Mail"}]})", "status_items[0].id is required"},
      {R"({"status_items": [{"id": "a", "menu": [{"label": "Open", "items": [{"enabled": true}]}]}]})",
       "status_items[0].menu[0].items[0].label is required"},
      {R"({"notification_server": 0})", "notification_server must be a process id from 1 to 2147483647"},
      {R"({"apps": [{"pid": 1}], "launchable": [{"app": {"pid": 2}}, {"app": {"pid": 2}}]})",
       "launchable[1].app.pid repeats a running application's process id"},
      {R"([1])", "the scene must be a JSON object"},
      {R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "picture_options": []}]})",
       "displays[0].picture_options must be an object"},
      {R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "keep_picture": 1}]})",
       "displays[0].keep_picture must be a boolean"},
      {R"({"displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "picture_error": false}]})",
       "displays[0].picture_error must be a text"},
      {R"({"wallpaper_folders": "pictures"})", "wallpaper_folders must be a list"},
      {R"({"wallpaper_folders": ["a", 2]})", "wallpaper_folders[1] must be a text"},
      {R"({"screen_locked": "no"})", "screen_locked must be a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // The second argument is only a name here: the text comes from the first, and "/s.json"
    // returns in the message.
    Result<SceneModel> scene = parseScene(c.scene, "/s.json");
    ASSERT_FALSE(scene.ok());
    EXPECT_EQ(scene.error(), std::string("scene /s.json: ") + c.message);
  }
}

TEST(SceneLoader, UserEffectsHoldExactlyOneWellFormedAction) {
  // Places the given JSON, unescaped, as the user effect of a timeline with one entry at time 0.
  // Since it is inserted as it is, a case can also pass something that is not an object.
  const auto timeline = [](const std::string& user) {
    return R"({"timeline": [{"at_ms": 0, "effects": [{"user": )" + user + "}]}]}";
  };
  // Covers the named keys, one-character keys, each button, and both pointer and scroll actions.
  // Coordinates may be negative or fractional, while a scroll amount must be whole: -3 passes here
  // and 1.5 is refused below.
  const char* valid[] = {
      R"({"key_down": "right_cmd"})", R"({"key_up": "right_option"})", R"({"key_down": "cmd"})",
      R"({"key_down": "option"})",    R"({"key_down": "shift"})",      R"({"key_up": "control"})",
      R"({"key_down": "fn"})",        R"({"key_down": "a"})",          R"({"key_up": "/"})",
      R"({"button_down": "left", "x": 1, "y": 2.5})", R"({"button_up": "right", "x": 0, "y": 0})",
      R"({"button_down": "other", "x": -3, "y": 4})", R"({"move": {"x": 104.5, "y": 100}})",
      R"({"scroll": -3})",            R"({"tap_disabled": true})",
  };
  for (const char* user : valid) {
    SCOPED_TRACE(user);
    Result<SceneModel> scene = parseScene(timeline(user), "/s.json");
    EXPECT_TRUE(scene.ok()) << scene.error();
  }
  struct Case {
    const char* user;
    const char* message;
  };
  // The part each message below shares. A message starts with a dot when the fault is in a key
  // inside user, and with a space when it is the user value as a whole:
  // "timeline[0].effects[0].user.scroll must be an integer" against "timeline[0].effects[0].user
  // must hold one action".
  const char* place = "timeline[0].effects[0].user";
  // An action and its companions are checked together: a button needs both x and y and takes no
  // other key, while a key action takes nothing beside it. tap_disabled accepts only true, so
  // false is an error and not a way to say nothing.
  const Case invalid[] = {
      {R"("right_cmd")", " must be an object"},
      {R"({})", " must hold one action"},
      {R"({"key_down": "hyper"})",
       ".key_down must be right_cmd, right_option, cmd, option, shift, control, fn or a one-character key"},
      {R"({"key_down": "ab"})",
       ".key_down must be right_cmd, right_option, cmd, option, shift, control, fn or a one-character key"},
      {R"({"key_up": 54})", ".key_up must be a text"},
      {R"({"key_down": "a", "x": 1})", " must hold only key_down"},
      {R"({"button_down": "middle", "x": 1, "y": 1})", ".button_down must be \"left\", \"right\" or \"other\""},
      {R"({"button_up": "left", "x": 1})", ".y is required"},
      {R"({"button_down": "left", "x": "1", "y": 1})", ".x must be a number"},
      {R"({"button_down": "left", "x": 1, "y": 1, "clicks": 2})", ".clicks is not a known key"},
      {R"({"move": [1, 2]})", ".move must be an object"},
      {R"({"move": {"x": 1}})", ".move.y is required"},
      {R"({"move": {"x": 1, "y": 1, "z": 0}})", ".move.z is not a known key"},
      {R"({"scroll": 1.5})", ".scroll must be an integer"},
      {R"({"tap_disabled": false})", ".tap_disabled must be true"},
      {R"({"wave": 1})", ".wave is not a known user action"},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.user);
    Result<SceneModel> scene = parseScene(timeline(c.user), "/s.json");
    ASSERT_FALSE(scene.ok());
    EXPECT_EQ(scene.error(), std::string("scene /s.json: ") + place + c.message);
  }
}

TEST(SceneLoader, ElementsAddedByEffectsAreKnownToReferences) {
  // "row" is not in the element tree when the scene loads; it appears only when pressing "w" adds
  // it. The removal 5 ms later names it all the same, so ids in add effects, nested ones included,
  // must be gathered before references are checked. An id found in neither place is still an
  // error, as the focused_element case above shows.
  Result<SceneModel> scene = parseScene(R"({"apps": [{"pid": 1, "children": [
      {"id": "w", "on": {"AXPress": [{"add": {"parent": "w", "element": {"id": "row"}}},
                                     {"after_ms": 5, "effects": [{"remove": "row"}]}]},
       "actions": ["AXPress"]}]}]})",
                                        "/s.json");
  ASSERT_TRUE(scene.ok()) << scene.error();
}

TEST(SceneLoader, WindowEntriesKeepOnlyValuesOfTheExpectedType) {
  // Only pid and title have the expected type. The others are a text for a number, a number for a
  // text, a fraction for a whole layer and a list for the bounds.
  Result<SceneModel> scene = parseScene(
      R"({"windows": [{"window_id": "11", "pid": 5, "app": 3, "title": "T", "layer": 0.5, "bounds": [1]}]})",
      "/s.json");
  ASSERT_TRUE(scene.ok()) << scene.error();
  // Must hold before at(0), since the list is optional.
  ASSERT_TRUE(scene.value().windows.has_value());
  const WindowEntry& entry = scene.value().windows->at(0);
  // A value of the wrong type is dropped without an error, and "11" is not converted to 11. An
  // unknown key in a window entry, by contrast, fails the whole scene.
  EXPECT_FALSE(entry.windowId);
  EXPECT_EQ(entry.pid, 5);
  EXPECT_FALSE(entry.app);
  EXPECT_EQ(entry.title, "T");
  EXPECT_FALSE(entry.layer);
  EXPECT_FALSE(entry.bounds);

  // A null list and a missing one mean different things: null says that the list of windows cannot
  // be had, while leaving the key out gives a list with no windows in it.
  Result<SceneModel> noList = parseScene(R"({"windows": null})", "/s.json");
  ASSERT_TRUE(noList.ok());
  EXPECT_FALSE(noList.value().windows.has_value());
  Result<SceneModel> missing = parseScene(R"({})", "/s.json");
  ASSERT_TRUE(missing.ok());
  ASSERT_TRUE(missing.value().windows.has_value());
  EXPECT_TRUE(missing.value().windows->empty());
}

TEST(SceneLoader, AFramebufferPictureIsFoundBesideTheScene) {
  struct Case {
    const char* png;
    const char* expected;
  };
  // A relative path is joined to the folder of the scene file, here /scenes, and an absolute one
  // is kept.
  const Case cases[] = {{"pictures/desk.png", "/scenes/pictures/desk.png"},
                        {"/abs/desk.png", "/abs/desk.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    const std::string text = std::string(R"({"framebuffer": {"png": ")") + c.png + R"("}})";
    Result<SceneModel> scene = parseScene(text, "/scenes/s.json");
    // The test creates no picture, so the parse must succeed on the path alone, without opening
    // the file.
    ASSERT_TRUE(scene.ok()) << scene.error();
    EXPECT_EQ(scene.value().framebuffer["png"], c.expected);
  }
}

TEST(SceneLoader, PicturePathsAndFoldersCountFromTheSceneFolderAndAreStandardized) {
  // The three displays cover a relative picture with options, an absolute one that is kept, and a
  // refusal with no picture. The folders bring a trailing slash, a step up and an absolute path.
  const char* text = R"({
   "displays": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1},
                 "desktop_picture": "pics/./old/../a.png", "picture_options": {"scaling": "fit"}},
                {"bounds": {"x": 1, "y": 0, "width": 1, "height": 1},
                 "desktop_picture": "/abs//b.jpg", "keep_picture": true},
                {"bounds": {"x": 2, "y": 0, "width": 1, "height": 1}, "refuse_picture": true}],
   "wallpaper_folders": ["installed/", "../shared", "/usr/share/backgrounds"]})";
  Result<SceneModel> scene = parseScene(text, "/scenes/desk/s.json");
  ASSERT_TRUE(scene.ok()) << scene.error();
  const std::vector<SimDisplay>& displays = scene.value().displays;
  ASSERT_EQ(displays.size(), 3u);
  // Joined to /scenes/desk, then reduced: "./" disappears and "old/.." cancels out, leaving
  // pics/a.png. In the same way "../shared" below becomes /scenes/shared.
  EXPECT_EQ(displays[0].desktopPicture, "/scenes/desk/pics/a.png");
  EXPECT_EQ(displays[0].pictureOptions, (Json{{"scaling", "fit"}}));
  // An absolute path is tidied too: the double slash becomes one.
  EXPECT_EQ(displays[1].desktopPicture, "/abs/b.jpg");
  EXPECT_TRUE(displays[1].keepPicture);
  // Options that were left out read as an empty object, not as null, so a reader can treat them
  // like given ones.
  EXPECT_EQ(displays[1].pictureOptions, Json::object());
  EXPECT_EQ(displays[2].desktopPicture, std::nullopt);
  // refuse_picture is a short form: setting it to true fills pictureError with this fixed text,
  // the same field that tells a refusal from a display that merely has no picture.
  EXPECT_EQ(displays[2].pictureError, "the display refused the desktop picture");
  EXPECT_EQ(scene.value().wallpaperFolders,
            (std::vector<std::string>{"/scenes/desk/installed", "/scenes/shared",
                                      "/usr/share/backgrounds"}));
}

TEST(SceneLoader, FileProblemsNameTheFile) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("scene_loader_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string broken = (folder / "broken.json").string();
  // The stream is a temporary, destroyed at the end of this statement, so the text is written out
  // and the file closed before loadScene reads it.
  std::ofstream(broken) << "{not json";
  Result<SceneModel> parsed = loadScene(broken);
  ASSERT_FALSE(parsed.ok());
  // Only the prefix is compared, because the rest is the wording of the JSON parser.
  EXPECT_TRUE(parsed.error().starts_with("scene " + broken + ": ")) << parsed.error();

  Result<SceneModel> missing = loadScene((folder / "missing.json").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "scene " + (folder / "missing.json").string() + ": No such file or directory");

  // A path that exists but is a folder gets a message of its own, distinct from that for a missing
  // file.
  Result<SceneModel> directory = loadScene(folder.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "scene " + folder.string() + ": not a regular file");
  std::filesystem::remove_all(folder);
}

TEST(SceneLoader, TheAcceptanceFixtureIsValid) {
  const char* source = std::getenv("ORVANEL_SOURCE_DIR");
  // Has to stop the test here, because building a std::string from a null pointer is undefined.
  ASSERT_NE(source, nullptr);
  Result<SceneModel> scene = loadScene(std::string(source) + "/tests/fixtures/desktop/editor.json");
  ASSERT_TRUE(scene.ok()) << scene.error();
  // These counts belong to the fixtures: adding an application to editor.json or a launchable to
  // apps.json means changing them here.
  EXPECT_EQ(scene.value().apps.size(), 2u);
  Result<SceneModel> apps = loadScene(std::string(source) + "/tests/fixtures/desktop/apps.json");
  ASSERT_TRUE(apps.ok()) << apps.error();
  ASSERT_EQ(apps.value().launchables.size(), 1u);
  // The expected path is a full one below the folder of apps.json.
  EXPECT_EQ(apps.value().launchables[0].path,
            std::string(source) + "/tests/fixtures/desktop/Calculator.app");
  Result<SceneModel> periphery =
      loadScene(std::string(source) + "/tests/fixtures/desktop/periphery.json");
  ASSERT_TRUE(periphery.ok()) << periphery.error();
  EXPECT_EQ(periphery.value().wallpaperFolders,
            std::vector<std::string>{std::string(source) + "/tests/fixtures/desktop/installed"});
}

}  // namespace
}  // namespace orvanel::platform::sim
