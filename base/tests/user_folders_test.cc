/*
 * Pins down how a role, an environment map and a home path turn into a folder, and when an older
 * folder below Library is chosen over the XDG one. Tests of pure path rules use made-up roots such
 * as "/h", while those that depend on what exists first plant files, links and modes in a scratch
 * folder. Later tests create and open folders, then resolve the full set for the engine and the
 * app from one environment. Where older folders are carried over, that has to happen before
 * resolving, because the answer depends on what is on disk at that moment.
 */
#include "base/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/former_folders.h"
#include "base/private_directory.h"
#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::TempDirectory;

// A variable counts only when it holds an absolute path; unset, empty and relative values all lead
// to the default below the home.
TEST(UserFolders, EachRoleLivesInItsXdgFolderOrItsDefaultBelowHome) {
  using R = UserFolderRole;
  struct Case {
    const char* name;
    UserFolderRole role;
    Environment environment;
    // With a usable variable the root is that folder and only the program's own folder name
    // follows. Without one the root is the home, and the dotted default folders belong to the
    // relative part.
    std::string root;
    std::string relative;
  };
  // Roots come out normalized: in "/d/./x/.." the dot drops out, x cancels against "..", and the
  // slash left at the end goes too, leaving "/d".
  const Case cases[] = {
      {"engine data, unset", R::kEngineData, {}, "/h", ".local/share/orvanel"},
      {"engine data, set", R::kEngineData, {{"XDG_DATA_HOME", "/d/"}}, "/d", "orvanel"},
      {"engine data, relative", R::kEngineData, {{"XDG_DATA_HOME", "d"}}, "/h", ".local/share/orvanel"},
      {"engine data, empty", R::kEngineData, {{"XDG_DATA_HOME", ""}}, "/h", ".local/share/orvanel"},
      {"engine data, not normal", R::kEngineData, {{"XDG_DATA_HOME", "/d/./x/.."}}, "/d", "orvanel"},
      {"engine logs, unset", R::kEngineLogs, {{"XDG_DATA_HOME", "/d"}}, "/h", ".local/state/orvanel"},
      {"engine logs, set", R::kEngineLogs, {{"XDG_STATE_HOME", "/s"}}, "/s", "orvanel"},
      {"engine logs, relative", R::kEngineLogs, {{"XDG_STATE_HOME", "s"}}, "/h", ".local/state/orvanel"},
      {"app data, unset", R::kAppData, {}, "/h", ".local/share/orvanel-corvantis"},
      {"app data, set", R::kAppData, {{"XDG_DATA_HOME", "/d"}}, "/d", "orvanel-corvantis"},
      {"app logs, unset", R::kAppLogs, {}, "/h", ".local/state/orvanel-corvantis"},
      {"app logs, set", R::kAppLogs, {{"XDG_STATE_HOME", "/s"}}, "/s", "orvanel-corvantis"},
      {"app logs, empty", R::kAppLogs, {{"XDG_STATE_HOME", ""}}, "/h", ".local/state/orvanel-corvantis"},
      {"preferences, unset", R::kAppPreferences, {{"XDG_DATA_HOME", "/d"}}, "/h", ".config/orvanel-corvantis"},
      {"preferences, set", R::kAppPreferences, {{"XDG_CONFIG_HOME", "/c"}}, "/c", "orvanel-corvantis"},
      {"preferences, relative", R::kAppPreferences, {{"XDG_CONFIG_HOME", "./c"}}, "/h", ".config/orvanel-corvantis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UserFolder folder = userFolder(c.role, c.environment, "/h");
    EXPECT_EQ(folder.root, c.root);
    EXPECT_EQ(folder.relative, c.relative);
    EXPECT_EQ(folder.path(), c.root + "/" + c.relative);
  }
  // A root of "/" must not give a doubled slash, which the plain join used in the loop would
  // produce.
  EXPECT_EQ(userFolder(R::kEngineData, {}, "/").path(), "/.local/share/orvanel");
  EXPECT_EQ(userFolder(R::kEngineData, {}, "/h").below("runtime/orvanel.sock").path(),
            "/h/.local/share/orvanel/runtime/orvanel.sock");
}

TEST(UserFolders, NamesTheOlderLayoutOfEveryRoleThatHadOne) {
  using R = UserFolderRole;
  EXPECT_EQ(formerUserFolder(R::kEngineData, "/h")->path(), "/h/Library/Application Support/Orvanel");
  EXPECT_EQ(formerUserFolder(R::kEngineLogs, "/h")->path(), "/h/Library/Logs/Orvanel");
  EXPECT_EQ(formerUserFolder(R::kAppData, "/h")->path(), "/h/Library/Application Support/OrvanelCorvantis");
  // This older place is a folder shared with other programs, so its mere existence does not show
  // that the app ever used it; the file names inside decide.
  EXPECT_EQ(formerUserFolder(R::kAppPreferences, "/h")->path(), "/h/Library/Preferences");
  // A role without an older layout gives an empty optional, so a caller has to check the result
  // before using it.
  EXPECT_FALSE(formerUserFolder(R::kAppLogs, "/h").has_value());
}

// Each call looks at the disk afresh: with neither folder there the new place is named, with the
// older one alone the older, and with both the new one again.
TEST(UserFolders, AnOlderFolderStaysInUseOnlyWhileTheNewPlaceIsMissing) {
  TempDirectory scratch;
  const std::string home = scratch.folder("home");
  const std::string fresh = home + "/.local/share/orvanel";
  const std::string older = home + "/Library/Application Support/Orvanel";
  EXPECT_EQ(userFolder(UserFolderRole::kEngineData, {}, home).path(), fresh);
  scratch.write("home/Library/Application Support/Orvanel/chats/a.json", "{}");
  EXPECT_EQ(userFolder(UserFolderRole::kEngineData, {}, home).path(), older);
  EXPECT_EQ(userFolderPath(UserFolderRole::kEngineData, {}, home, "chats"), older + "/chats");
  // This function passes over the older folder, so it names the new place even while userFolder
  // answers with the older one.
  EXPECT_EQ(xdgUserFolder(UserFolderRole::kEngineData, {}, home).path(), fresh);
  // Roles are judged one by one: the older data folder has no bearing on the logs, which have no
  // older folder here.
  EXPECT_EQ(userFolder(UserFolderRole::kEngineLogs, {}, home).path(), home + "/.local/state/orvanel");
  // An empty folder at the new place is enough to win, although the chat file still lies in the
  // older one.
  scratch.folder("home/.local/share/orvanel");
  EXPECT_EQ(userFolder(UserFolderRole::kEngineData, {}, home).path(), fresh);
}

// No row creates the new place, so the outcome rests on the older one alone. A refused older place
// is not an error; the role simply resolves to its XDG folder.
TEST(UserFolders, AnOlderPlaceThatIsNotTheUsersOwnIsNeverInUse) {
  using R = UserFolderRole;
  struct Case {
    const char* name;
    UserFolderRole role;
    // A plain function pointer is enough because the rows' lambdas capture nothing and get the
    // scratch folder as an argument.
    void (*plant)(const TempDirectory& scratch);
    bool olderInUse;
  };
  const Case cases[] = {
      {"the user's own folder", R::kEngineData,
       [](const TempDirectory& s) { s.write("home/Library/Application Support/Orvanel/a.json", "{}"); }, true},
      {"a link to a folder", R::kEngineData,
       [](const TempDirectory& s) {
         s.write("elsewhere/a.json", "{}");
         // The target is absolute, since a relative one would be looked up from the link's own
         // folder and dangle.
         s.link(s / "elsewhere", "home/Library/Application Support/Orvanel");
       },
       false},
      {"below a link", R::kEngineData,
       [](const TempDirectory& s) {
         s.write("elsewhere/Application Support/Orvanel/a.json", "{}");
         // Here the last folder is a real one and the link sits higher up, so a check of the final
         // component alone would wrongly accept it.
         s.link(s / "elsewhere", "home/Library");
       },
       false},
      {"a file", R::kEngineLogs, [](const TempDirectory& s) { s.write("home/Library/Logs/Orvanel", "x"); }, false},
      {"preferences holding the app's file", R::kAppPreferences,
       [](const TempDirectory& s) { s.write("home/Library/Preferences/org.orvanel.corvantis.json", "{}"); }, true},
      {"preferences holding only another program's", R::kAppPreferences,
       [](const TempDirectory& s) { s.write("home/Library/Preferences/com.other.tool.plist", "x"); }, false},
      {"preferences holding a link under the app's name", R::kAppPreferences,
       [](const TempDirectory& s) {
         // The preferences folder is genuine this time; only the file inside is a link, so a
         // matching name by itself does not count.
         s.write("elsewhere.json", "{}");
         s.link(s / "elsewhere.json", "home/Library/Preferences/org.orvanel.corvantis.json");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scratch folder for each row, so that nothing planted for one can sway the next.
    TempDirectory scratch;
    const std::string home = scratch.folder("home");
    c.plant(scratch);
    const std::string used = userFolder(c.role, {}, home).path();
    EXPECT_EQ(used, c.olderInUse ? formerUserFolder(c.role, home)->path() : xdgUserFolder(c.role, {}, home).path());
  }
}

TEST(UserFolders, TheAppsPreferencesFilesAreKnownByName) {
  struct Case {
    const char* name;
    bool own;
  };
  // Two kinds of name count: the app's fixed one, and the "orvanel-tests-" form, which needs
  // something between the dash and ".json". Either may carry an ".unreadable-" suffix with a time
  // stamp, and a number may follow the stamp. Other endings, and temporary names with a leading
  // dot, are not the app's.
  const Case cases[] = {
      {"org.orvanel.corvantis.json", true},
      {"orvanel-tests-a.json", true},
      {"org.orvanel.corvantis.json.unreadable-20260301T090507Z", true},
      {"orvanel-tests-a.json.unreadable-20260301T090507Z-2", true},
      {"orvanel-tests-.json", false},
      {"org.orvanel.corvantis.json.tmp", false},
      {".org.orvanel.corvantis.json.Ab12Cd", false},
      {"com.other.tool.plist", false},
      {"org.orvanel.corvantis.plist", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isAppPreferencesFileName(c.name), c.own);
  }
}

TEST(UserFolders, TheSocketUsesOnlyTheUsersOwnRuntimeFolder) {
  TempDirectory scratch;
  const std::string own = scratch.folder("run");
  // chmod is not subject to the umask, so the modes the rows rely on are exact: 0700 is accepted,
  // 0755 is not.
  ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
  const std::string open = scratch.folder("open");
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const std::string foreign = scratch.folder("foreign");
  // The mode is the accepted one, which leaves the owner as the only ground for refusing this
  // folder.
  ASSERT_EQ(::chmod(foreign.c_str(), 0700), 0);
  // Only root can give a folder away; as anyone else the case is one of the user's own.
  const bool canChown = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
  // The link leads to the accepted folder, so its refusal comes from being a link and not from the
  // target's mode or owner.
  scratch.link(own, "link");
  scratch.write("file", "");
  // The fallback lies below the engine's data folder and therefore moves with XDG_DATA_HOME: the
  // last row's "/d" gives "/d/orvanel/runtime/orvanel.sock".
  const std::string fallback = "/h/.local/share/orvanel/runtime/orvanel.sock";

  struct Case {
    const char* name;
    Environment environment;
    std::string socket;
  };
  const Case cases[] = {
      {"own 0700 folder", {{"XDG_RUNTIME_DIR", own}}, own + "/orvanel/orvanel.sock"},
      {"own folder with a trailing slash", {{"XDG_RUNTIME_DIR", own + "/"}}, own + "/orvanel/orvanel.sock"},
      {"open to others", {{"XDG_RUNTIME_DIR", open}}, fallback},
      {"another user's", {{"XDG_RUNTIME_DIR", foreign}}, canChown ? fallback : foreign + "/orvanel/orvanel.sock"},
      {"a link", {{"XDG_RUNTIME_DIR", scratch / "link"}}, fallback},
      {"a file", {{"XDG_RUNTIME_DIR", scratch / "file"}}, fallback},
      {"missing", {{"XDG_RUNTIME_DIR", scratch / "gone"}}, fallback},
      {"relative", {{"XDG_RUNTIME_DIR", "run"}}, fallback},
      {"empty", {{"XDG_RUNTIME_DIR", ""}}, fallback},
      {"unset", {}, fallback},
      {"unset, data moved", {{"XDG_DATA_HOME", "/d"}}, "/d/orvanel/runtime/orvanel.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defaultServiceSocketPath(c.environment, "/h"), c.socket);
  }
}

TEST(UserFolders, AreMadeWholeOwnerOnlyEvenWithoutAHomeFolder) {
  TempDirectory scratch;
  // Neither "missing" nor "home" exists yet, so the root itself has to be made along with the
  // folders below it.
  const std::string home = scratch / "missing/home";
  const UserFolder folder = userFolder(UserFolderRole::kAppData, {}, home).below("history");
  ASSERT_FALSE(makeUserFolder(folder));
  // The root, a folder midway and the last one are checked, so that the mode holds along the chain
  // and not just at its end.
  for (const std::string& made : {home, home + "/.local/share", folder.path()}) {
    SCOPED_TRACE(made);
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask also covers the set-user-ID, set-group-ID and sticky bits, so none of these may be
    // set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }

  UniqueFd opened;
  EXPECT_FALSE(openUserFolder(folder, opened));
  EXPECT_TRUE(opened.valid());

  // A link below the root is refused, and nothing is made where it points.
  const std::string elsewhere = scratch.folder("elsewhere");
  scratch.link(elsewhere, "linked/.local");
  // The root is the real folder "linked", and ".local", the first component below it, is the link.
  const UserFolder linked = userFolder(UserFolderRole::kEngineData, {}, scratch / "linked");
  EXPECT_EQ(makeUserFolder(linked), std::errc::permission_denied);
  // The descriptor from the successful call is still held here, so this also shows that a failed
  // open leaves it empty instead of keeping the earlier folder.
  EXPECT_EQ(openUserFolder(linked, opened), std::errc::permission_denied);
  EXPECT_FALSE(opened.valid());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(ProgramFolders, EveryFolderOfOneRunLiesBelowOneRoot) {
  // "~" stands for the case's home: the temp home, or the account's when HOME is unusable.
  struct Case {
    const char* name;
    const char* homeVariable;  // HOME: "~" the temp home, nullptr unset
    Environment environment;
    void (*plant)(const TempDirectory& scratch);
    bool carryOver;  // the engine's and the app's older folders are carried over first
    bool accountHome;
    std::string engineData, engineLogs, appData, appLogs, appPreferences, dataHome;
  };
  // The rows pick these by index, so the order matters: engine data, engine logs, app data, app
  // logs, app preferences, data home.
  const std::string xdg[] = {"~/.local/share/orvanel", "~/.local/state/orvanel",
                             "~/.local/share/orvanel-corvantis", "~/.local/state/orvanel-corvantis",
                             "~/.config/orvanel-corvantis", "~/.local/share"};
  const auto plantNothing = [](const TempDirectory&) {};
  // Four roles get an older folder; the app's logs have none to plant.
  const auto plantOlderFolders = [](const TempDirectory& s) {
    s.write("home/Library/Application Support/Orvanel/chats/a.json", "{}");
    s.write("home/Library/Logs/Orvanel/audit.jsonl", "");
    s.write("home/Library/Application Support/OrvanelCorvantis/skills/a.json", "{}");
    s.write("home/Library/Preferences/org.orvanel.corvantis.json", "{}");
  };
  const Case cases[] = {
      {"XDG unset", "~", {}, plantNothing, false, false, xdg[0], xdg[1], xdg[2], xdg[3], xdg[4], xdg[5]},
      {"XDG empty", "~",
       {{"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
       plantNothing, false, false, xdg[0], xdg[1], xdg[2], xdg[3], xdg[4], xdg[5]},
      {"XDG relative", "~",
       {{"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", "s"}, {"XDG_CONFIG_HOME", "c"}},
       plantNothing, false, false, xdg[0], xdg[1], xdg[2], xdg[3], xdg[4], xdg[5]},
      {"XDG absolute", "~",
       {{"XDG_DATA_HOME", "/x/d/"}, {"XDG_STATE_HOME", "/x/s"}, {"XDG_CONFIG_HOME", "/x/./c"}},
       plantNothing, false, false, "/x/d/orvanel", "/x/s/orvanel", "/x/d/orvanel-corvantis",
       "/x/s/orvanel-corvantis", "/x/c/orvanel-corvantis", "/x/d"},
      {"HOME unset", nullptr, {}, plantNothing, false, true, xdg[0], xdg[1], xdg[2], xdg[3],
       xdg[4], xdg[5]},
      {"HOME relative", "relative/home", {}, plantNothing, false, true, xdg[0], xdg[1],
       xdg[2], xdg[3], xdg[4], xdg[5]},
      {"the older folders present and carried over", "~", {}, plantOlderFolders, true, false, xdg[0],
       xdg[1], xdg[2], xdg[3], xdg[4], xdg[5]},
      {"a failed carry-over", "~",
       {},
       [](const TempDirectory& s) {
         s.write("home/Library/Application Support/Orvanel/chats/a.json", "{}");
         s.write("home/Library/Logs/Orvanel/audit.jsonl", "");
         s.write("home/Library/Application Support/OrvanelCorvantis/skills/a.json", "{}");
         s.write("home/Library/Preferences/org.orvanel.corvantis.json", "{}");
         // A regular file where a folder is needed means nothing can be made below ".local" or
         // ".config", so the carry-over fails and the older folders stay in use. The app's logs
         // have no older place, so that role still names its new path.
         s.write("home/.local", "not a folder");
         s.write("home/.config", "not a folder");
       },
       true, false, "~/Library/Application Support/Orvanel", "~/Library/Logs/Orvanel",
       "~/Library/Application Support/OrvanelCorvantis", "~/.local/state/orvanel-corvantis",
       "~/Library/Preferences", "~/.local/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory scratch;
    const std::string temporaryHome = scratch.folder("home");
    c.plant(scratch);
    Environment environment = c.environment;
    // For nullptr the variable stays out of the map altogether, which is a different case from an
    // empty value.
    if (c.homeVariable != nullptr) {
      environment["HOME"] = std::string(c.homeVariable) == "~" ? temporaryHome : c.homeVariable;
    }
    // The account's home is the real one of whoever runs the tests; the rows that use it plant no
    // files and carry nothing over.
    const std::string home = c.accountHome ? accountHomeDirectory() : temporaryHome;
    // With the home "/t/home", "~/.local/share" loses its tilde and becomes
    // "/t/home/.local/share". Normalizing keeps a home that ends in a slash from giving a doubled
    // one; paths without a tilde are returned as they stand.
    const auto at = [&](const std::string& path) {
      return path.starts_with("~") ? lexicallyNormalPath(home + path.substr(1)) : path;
    };
    if (c.carryOver) {
      std::vector<std::string> reports;
      carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kEngineLogs,
                              UserFolderRole::kAppData, UserFolderRole::kAppPreferences},
                             environment, homeDirectory(environment),
                             [&](const std::string& message) { reports.push_back(message); });
      // The expected data folder tells the outcomes apart: it is xdg[0] when the carry-over worked
      // and nothing may be reported, and the older path when it failed and at least one report
      // must have come.
      EXPECT_EQ(reports.empty(), c.engineData == xdg[0]);
    }
    // The two programs are resolved separately from the same environment and must still agree on
    // the home and the data home, or they would look for shared data in different places.
    const ProgramFolders engine = resolveProgramFolders(Program::kEngine, environment);
    const ProgramFolders app = resolveProgramFolders(Program::kApp, environment);
    EXPECT_EQ(engine.home, lexicallyNormalPath(home));
    EXPECT_EQ(app.home, engine.home);
    EXPECT_EQ(engine.data.path(), at(c.engineData));
    EXPECT_EQ(engine.logs.path(), at(c.engineLogs));
    // The engine has no preferences folder, and an empty root is how that shows.
    EXPECT_TRUE(engine.preferences.root.empty());
    EXPECT_EQ(app.data.path(), at(c.appData));
    EXPECT_EQ(app.logs.path(), at(c.appLogs));
    EXPECT_EQ(app.preferences.path(), at(c.appPreferences));
    EXPECT_EQ(engine.dataHome, at(c.dataHome));
    EXPECT_EQ(app.dataHome, engine.dataHome);
    // No row sets XDG_RUNTIME_DIR, so the socket lies below the engine's data folder, even when
    // that is the older one after a failed carry-over.
    EXPECT_EQ(serviceSocketPath(engine), engine.data.path() + "/runtime/orvanel.sock");
    // The same folders as each role's own resolution for that one home.
    EXPECT_EQ(engine.data.path(), userFolder(UserFolderRole::kEngineData, environment, home).path());
    EXPECT_EQ(app.preferences.path(),
              userFolder(UserFolderRole::kAppPreferences, environment, home).path());
  }
}

TEST(ProgramFolders, TheHomeIsHomeWhenItIsAbsoluteElseTheAccounts) {
  // An absolute HOME wins over the account's own home.
  EXPECT_EQ(homeDirectory({{"HOME", "/somewhere/else"}}), "/somewhere/else");
  for (const Environment& unusable : {Environment{}, Environment{{"HOME", ""}},
                                      Environment{{"HOME", "relative"}}}) {
    EXPECT_EQ(homeDirectory(unusable), accountHomeDirectory());
  }
  // The fallback has to be absolute, since it replaces values refused for not being so.
  EXPECT_EQ(accountHomeDirectory().front(), '/');
}

// This is the bare data home, with no program's folder name added to it.
TEST(ProgramFolders, TheDataHomeFollowsOnlyAnAbsoluteVariable) {
  EXPECT_EQ(userDataHome({}, "/h"), "/h/.local/share");
  EXPECT_EQ(userDataHome({{"XDG_DATA_HOME", ""}}, "/h"), "/h/.local/share");
  // The home is normalized as well: "/h/" gives the same result as "/h".
  EXPECT_EQ(userDataHome({{"XDG_DATA_HOME", "d"}}, "/h/"), "/h/.local/share");
  EXPECT_EQ(userDataHome({{"XDG_DATA_HOME", "/d/./e/.."}}, "/h"), "/d");
  EXPECT_EQ(userDataHome({}, "/"), "/.local/share");
}

}  // namespace
}  // namespace orvanel
