// Every store of one engine run lies in the folders the engine resolves where it starts,
// whatever the environment makes of the home and the XDG places.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/former_folders.h"
#include "base/private_directory.h"
#include "base/simulated_clock.h"
#include "base/testing/temp_directory.h"
#include "base/user_folders.h"
#include "engine/audit/audit_log.h"
#include "engine/browser/browser_profile.h"
#include "engine/chat/chat_archive.h"
#include "engine/core/caller_named_file.h"
#include "engine/desktop/shortcut_folder.h"
#include "engine/local_tools/library_namespace.h"
#include "engine/reliability/profiles.h"
#include "engine/usage/usage_accounting.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

// Puts one file in the older data folder and one in the older log folder, so that both exist
// before the folders are resolved.
void plantOlderFolders(const TempDirectory& scratch) {
  scratch.write("home/Library/Application Support/Orvanel/chats/a.json", "{}");
  scratch.write("home/Library/Logs/Orvanel/audit.jsonl", "");
}

// Resolves the folders once per case, then asks each store for its path with that same result, so
// a store that works out its own place shows up as a mismatch.
TEST(EngineFolders, EveryStoreOfOneRunLiesInTheFoldersResolvedAtItsStart) {
  struct Case {
    const char* name;
    // A "~" in the variables stands for the temp home in every case, even where the expected paths
    // lie in the account's home.
    const char* homeVariable;  // HOME: "~" the temp home, nullptr unset
    // XDG_DATA_HOME and XDG_STATE_HOME: "~/…" lies in the temp home, nullptr unset.
    const char* dataVariable;
    const char* stateVariable;
    // Runs before anything is resolved; nullptr leaves the temp home as it is.
    void (*plant)(const TempDirectory& scratch);
    bool carryOver;
    // True where HOME is unset or relative: such a HOME is not used, and the expected paths start
    // at the account's home directory.
    bool accountHome;
    const char* data;  // the data folder in use, "~" its home
    const char* logs;
  };
  // Empty and relative XDG values count as unset, so "data" leads to "~/.local/share/orvanel" just
  // as nullptr does. Older folders win over the default ones for as long as they are present.
  const Case cases[] = {
      {"XDG unset", "~", nullptr, nullptr, nullptr, false, false, "~/.local/share/orvanel",
       "~/.local/state/orvanel"},
      {"XDG empty", "~", "", "", nullptr, false, false, "~/.local/share/orvanel",
       "~/.local/state/orvanel"},
      {"XDG relative", "~", "data", "state", nullptr, false, false, "~/.local/share/orvanel",
       "~/.local/state/orvanel"},
      {"XDG absolute", "~", "~/xdg/data", "~/xdg/state", nullptr, false, false,
       "~/xdg/data/orvanel", "~/xdg/state/orvanel"},
      {"HOME unset", nullptr, nullptr, nullptr, nullptr, false, true, "~/.local/share/orvanel",
       "~/.local/state/orvanel"},
      {"HOME relative", "relative/home", nullptr, nullptr, nullptr, false, true,
       "~/.local/share/orvanel", "~/.local/state/orvanel"},
      {"the older folders present", "~", nullptr, nullptr, plantOlderFolders, false, false,
       "~/Library/Application Support/Orvanel", "~/Library/Logs/Orvanel"},
      {"the older folders carried over", "~", nullptr, nullptr, plantOlderFolders, true, false,
       "~/.local/share/orvanel", "~/.local/state/orvanel"},
      {"a failed carry-over", "~", nullptr, nullptr,
       [](const TempDirectory& s) {
         plantOlderFolders(s);
         // A plain file where the ".local" directory has to be keeps the new folders from being
         // created, so the older ones must stay in use.
         s.write("home/.local", "not a folder");
       },
       true, false, "~/Library/Application Support/Orvanel", "~/Library/Logs/Orvanel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory scratch;
    const std::string temporaryHome = scratch.folder("home");
    if (c.plant != nullptr) c.plant(scratch);
    const std::string home = c.accountHome ? accountHomeDirectory() : temporaryHome;
    const auto at = [](const std::string& root, const std::string& path) {
      // With root "/t/home", "~/xdg/data" becomes "/t/home/xdg/data" and "~" alone the root
      // itself. Values without "~", such as "data" or an empty string, pass unchanged, so the
      // resolver sees them as they are.
      return path.starts_with("~") ? lexicallyNormalPath(root + path.substr(1)) : path;
    };
    Environment environment;
    // A nullptr leaves the variable absent, which is a different input from setting it to an empty
    // string.
    if (c.homeVariable != nullptr) environment["HOME"] = at(temporaryHome, c.homeVariable);
    if (c.dataVariable != nullptr) environment["XDG_DATA_HOME"] = at(temporaryHome, c.dataVariable);
    if (c.stateVariable != nullptr) environment["XDG_STATE_HOME"] = at(temporaryHome, c.stateVariable);
    if (c.carryOver) {
      // Has to come before the folders are resolved, because the choice depends on what is on disk
      // by then. The messages it reports are dropped.
      carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kEngineLogs},
                             environment, homeDirectory(environment), [](const std::string&) {});
    }

    const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
    const std::string data = at(home, c.data);
    const std::string logs = at(home, c.logs);
    // These three are fatal because the checks below build on them; a failure here also ends the
    // remaining cases. The store checks are mostly non-fatal, so one run can show several
    // misplaced stores.
    ASSERT_EQ(folders.home, lexicallyNormalPath(home));
    ASSERT_EQ(folders.data.path(), data);
    ASSERT_EQ(folders.logs.path(), logs);

    EXPECT_EQ(AuditLog::path(environment, folders), logs + "/audit.jsonl");
    EXPECT_EQ(ChatArchive::root(environment, folders), data + "/chats");
    EXPECT_EQ(profileRoot(environment, folders), data + "/profiles");
    EXPECT_EQ(shortcutsFolderPath(environment, folders), data + "/shortcuts");
    if (!c.accountHome) {
      // The account's home may be reached through a link, which this root resolves.
      const BrowserResult<std::string> browser = browserProfileRootPath(environment, folders);
      ASSERT_TRUE(browser.ok());
      EXPECT_EQ(browser.value(), data + "/browser-profiles");
    }
    const auto knowledge = knowledge::KnowledgeConfiguration::fromEnvironment(environment, folders);
    ASSERT_TRUE(knowledge.ok());
    EXPECT_EQ(knowledge.value().storeDirectory, data + "/knowledge");
    for (const knowledge::ProviderSource& source : knowledge.value().sources) {
      // The added slash keeps a sibling such as "/home/ab" from passing for "/home/a". For a home
      // of "/" it is left out, as the prefix would become "//" and match nothing.
      EXPECT_TRUE(source.root.starts_with(folders.home + (folders.home == "/" ? "" : "/")))
          << source.root;
    }
    const SimulatedClock clock;
    UsageContext usage(clock);
    usage.environment = environment;
    // The context gets the folders already resolved, next to the environment they came from, and
    // so does the one for the local tools below.
    usage.folders = folders;
    usage.workingDirectory = scratch.path();
    EXPECT_EQ(UsageAccounting::cacheLocation(usage), data + "/usage/codex-cache.json");
    LocalToolsContext tools(clock);
    tools.environment = environment;
    tools.folders = folders;
    tools.workingDirectory = scratch.path();
    EXPECT_EQ(libraryRoot(tools), data + "/library");
    EXPECT_EQ(serviceSocketPath(folders), data + "/runtime/orvanel.sock");
    // Takes just the environment, so it has to arrive at the same folders by itself, also after a
    // carry-over or a failed one.
    const std::vector<std::string> kept = enginePrivatePaths(environment);
    for (const std::string& own : {data, logs, data + "/knowledge"}) {
      // Looks for an exact entry: the knowledge folder must be listed itself, although it lies
      // inside the data folder.
      EXPECT_NE(std::find(kept.begin(), kept.end(), own), kept.end()) << own;
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
