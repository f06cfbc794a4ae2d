// Shortcuts: which files of the folder are Shortcuts, the listing's byte cap, the folder's
// trust checks, and runs that succeed, fail, overrun or name something outside the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/temp_directory.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/desktop/shortcut_folder.h"
#include "engine/dispatch/native_engine.h"
#include "engine/testing/engine_test_home.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

// Fills a temporary home's shortcut folder with scripts that should and should not count as
// Shortcuts, then sends list and run requests and compares the JSON replies. SetUp writes the
// files afresh for each test; a test then varies modes, owners or environment to reach a refusal.
// Requests go through run() and a new engine, except in the limits test, which calls
// shortcutRunWith with a runner of its own. The name rules are checked last, without files.
class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = home_.path() + "/.local/share/orvanel/shortcuts";
    std::filesystem::create_directories(folder_);
    // The mode is set outright because create_directories follows the umask. With umask 002 the
    // folder would be 0775, and a group-writable folder is refused.
    ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
    script("hello", "printf 'hi there\\n'", 0700);
    script("fail", "exit 3", 0700);
    script(".hidden", "exit 0", 0700);
    // This one lacks the execute bit, and "shared" on the next line is writable by the group. Each
    // is a working script otherwise, so the mode alone keeps it out of the listing.
    script("plain", "exit 0", 0600);
    script("shared", "exit 0", 0770);
    script("line\nbreak", "exit 0", 0700);
    script("sep\xE2\x80\xA8rator", "exit 0", 0700);
    script("bad\xFFutf8", "exit 0", 0700);
    script(" spaced ", "printf spaced", 0700);
    // The target is relative and resolves to the valid "hello" beside it, so a refusal of "link"
    // is about being a link, not about where it leads.
    std::filesystem::create_symlink("hello", folder_ + "/link");
    std::filesystem::create_directories(folder_ + "/sub.d");
    ::chmod((folder_ + "/sub.d").c_str(), 0700);
  }

  void script(const std::string& name, const std::string& body, mode_t mode) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream closes at the end of this statement. The text is then on disk before a
    // run, and no open writer makes exec fail with "text file busy".
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // New files get no execute bit and lose bits to the umask, hence the explicit chmod. A failed
    // assertion here returns from this helper only; the calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // A new engine for each request means that only the files on disk carry over between requests.
  Json run(const Json& request, const Environment& environment) {
    NativeEngine engine(environment);
    return engine.dispatch(request);
  }
  Json run(const Json& request) { return run(request, home_.environment()); }

  EngineTestHome home_;
  std::string folder_;
};

TEST_F(ShortcutsTest, ListsOnlyTheUsersOwnExecutableFilesInByteOrder) {
  // Three of the eleven entries from SetUp remain. Byte order puts the space (0x20) before "f" and
  // "h", and the spaces in the name are kept.
  const Json listed = run(Json{{"op", "shortcut_list"}});
  EXPECT_EQ(listed, (Json{{"ok", true},
                          {"protocol", "orvanel.local.v1"},
                          {"operation", "shortcut_list"},
                          {"shortcuts", {" spaced ", "fail", "hello"}},
                          {"count", 3}}));
  struct Case {
    // Held as Json so that a case can send a wrong type. "5" and 2.5 still get the full listing,
    // so neither acts as a cap, while 19 fails outright instead of shortening the list.
    Json maxBytes;
    bool fits;
  };
  // " spaced \nfail\nhello\n" is 20 bytes.
  const Case cases[] = {{0, false},         {19, false}, {20, true},
                        {10'000'000, true}, {"5", true}, {2.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxBytes.dump());
    const Json reply = run(Json{{"op", "shortcut_list"}, {"max_bytes", c.maxBytes}});
    if (c.fits) {
      EXPECT_EQ(reply["count"], 3) << reply;
    } else {
      EXPECT_EQ(reply["error"], (Json{{"code", "shortcut_list_failed"},
                                      {"message", "Shortcuts did not return a bounded list"}}));
    }
  }
}

TEST_F(ShortcutsTest, RunsOnlyAListedShortcutByName) {
  EXPECT_EQ(run(Json{{"op", "shortcut_run"}, {"name", "hello"}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "shortcut_run"},
                  {"status", "completed"},
                  {"verified", true},
                  {"output", "hi there\n"},
                  {"exactly_once", true}}));
  EXPECT_EQ(run(Json{{"op", "shortcut_run"}, {"name", " spaced "}})["output"], "spaced");

  // Outside the folder, a script that would leave a mark.
  const std::string mark = home_.path() + "/ran";
  // Four steps up from the shortcut folder is the home itself, so "../../../../evil" below names
  // exactly this file.
  const std::string evil = home_.path() + "/evil";
  std::ofstream(evil) << "#!/bin/sh\ntouch '" << mark << "'\n";
  ::chmod(evil.c_str(), 0700);
  const Json failed{{"code", "shortcut_failed"},
                    {"message", "the named Shortcut failed or exceeded its bounds"}};
  // "../shortcuts/hello" leads back to a listed file and is still refused. The seven-byte name
  // holds a NUL: cut there, it would become "hello" and run.
  for (const std::string& name : std::vector<std::string>{
           "fail", ".hidden", "plain", "shared", "link", "sub.d", "nosuch", "line\nbreak",
           "../shortcuts/hello", "../../../../evil", evil, std::string("hello\0x", 7), "."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(Json{{"op", "shortcut_run"}, {"name", name}})["error"], failed);
  }
  // An error reply alone would not show that the outside script stayed unrun; the absent mark
  // does.
  EXPECT_FALSE(std::filesystem::exists(mark));

  // The same name fails in a real run above, so a dry run answers without requiring that the
  // Shortcut exists.
  EXPECT_EQ(run(Json{{"op", "shortcut_run"}, {"name", "nosuch"}, {"dry_run", true}}),
            (Json{{"ok", true},
                  {"protocol", "orvanel.local.v1"},
                  {"operation", "shortcut_run"},
                  {"status", "planned"},
                  {"dry_run", true}}));
  for (const Json& name : {Json(""), Json(3), Json()}) {
    SCOPED_TRACE(name.dump());
    Json request{{"op", "shortcut_run"}};
    // A null case stands for a request without the key, not for one that sends null.
    if (!name.is_null()) request["name"] = name;
    EXPECT_EQ(run(request)["error"],
              (Json{{"code", "invalid_request"}, {"message", "shortcut run requires a name"}}));
  }
}

TEST_F(ShortcutsTest, ARunPastItsTimeLimitOrOutputCapFails) {
  script("slow", "sleep 30", 0700);
  script("loud", "head -c 100000 /dev/zero", 0700);
  const Environment environment = home_.environment();
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  // The engine's limits scaled down, so nothing waits a real minute.
  const ProgramRunner runner = [&environment](const ProgramRun& run) {
    // The limits carried in `run` are ignored here. The 30-second sleep and the 100000 bytes of
    // output both lie far beyond the values passed instead.
    return BoundedProcess::run(run.executable, run.arguments, environment, 200, 1'000);
  };
  for (const char* name : {"slow", "loud"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shortcutRunWith(environment, folders, Json{{"name", name}}, runner)["error"]["code"],
              "shortcut_failed");
  }
  // A quick, quiet script passes under the same limits, so the failures above come from the
  // overrun and not from this runner.
  EXPECT_EQ(shortcutRunWith(environment, folders, Json{{"name", "hello"}}, runner)["status"], "completed");
}

TEST_F(ShortcutsTest, AFolderThatCannotBeTrustedIsAFailureAndAMissingOneIsEmpty) {
  TempDirectory other;
  const std::string file = other.write("file", "x");
  // The link points at the valid folder, so its refusal can only come from being a link.
  other.link(folder_, "linked");
  struct Case {
    const char* name;
    std::optional<std::string> root;  // nothing: the default folder
    mode_t mode;
    std::string message;  // empty: an empty listing
  };
  const Case cases[] = {
      {"missing", other / "none", 0700, ""},
      {"open to all", std::nullopt, 0777, "Permission denied"},
      {"group-writable", std::nullopt, 0770, "Permission denied"},
      {"relative root", "shortcuts", 0700, "Invalid argument"},
      {"empty root", "", 0700, "Invalid argument"},
      {"a link", other / "linked", 0700, "Not a directory"},
      {"a file", file, 0700, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, including those with another root, so that a loose mode from an earlier
    // row does not carry over.
    ASSERT_EQ(::chmod(folder_.c_str(), c.mode), 0);
    Environment environment = home_.environment();
    // An empty string is still set in the environment and gives "Invalid argument"; only nullopt
    // leaves the variable alone.
    if (c.root) environment["ORVANEL_SHORTCUTS_ROOT"] = *c.root;
    const Json listed = run(Json{{"op", "shortcut_list"}}, environment);
    const Json ran = run(Json{{"op", "shortcut_run"}, {"name", "hello"}}, environment);
    if (c.message.empty()) {
      EXPECT_EQ(listed["shortcuts"], Json::array()) << listed;
      EXPECT_EQ(listed["count"], 0);
      EXPECT_EQ(ran["error"]["code"], "shortcut_failed");
    } else {
      EXPECT_EQ(listed["error"], (Json{{"code", "shortcut_list_failed"}, {"message", c.message}}));
      // A folder error keeps its own text in a run's reply too, instead of the general message for
      // a failed Shortcut.
      EXPECT_EQ(ran["error"], (Json{{"code", "shortcut_failed"}, {"message", c.message}}));
    }
  }
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  // Giving files to another user needs root, so other accounts skip these checks.
  if (::geteuid() == 0) {
    // A folder of another user is not the user's own, whatever its mode.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(run(Json{{"op", "shortcut_list"}})["error"]["message"], "Permission denied");
    ASSERT_EQ(::chown(folder_.c_str(), 0, 0), 0);
    // With the folder owned by root again, one foreign file drops out of the listing without
    // failing it.
    ASSERT_EQ(::chown((folder_ + "/hello").c_str(), 65534, 65534), 0);
    EXPECT_EQ(run(Json{{"op", "shortcut_list"}})["shortcuts"], (Json{" spaced ", "fail"}));
  }
}

TEST(ShortcutNames, RefusesHiddenBrokenAndMultiLineNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The split literals stop the hex escape from taking the following "b" as another digit. They
  // spell U+0085 and U+2029, which break lines just as "\n" does.
  const Case cases[] = {
      {"hello", true},
      {" spaced ", true},
      {"caf\xC3\xA9", true},
      {"", false},
      {".hidden", false},
      {"a/b", false},
      {"a\nb", false},
      {"a\vb", false},
      {"a\fb", false},
      {"a\rb", false},
      {"a\xC2\x85"
       "b",
       false},
      {"a\xE2\x80\xA9"
       "b",
       false},
      {"a\xFF", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isShortcutName(c.name), c.valid);
  }
}

}  // namespace
}  // namespace orvanel::engine
