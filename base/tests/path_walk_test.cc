/*
 * Checks which folders on a path may be links or belong to others when a private directory is made
 * or checked. Each layout is built on disk together with a PathTrust that lists the system's
 * folders and the program's own. The walk then runs through asWalkingUser with that trust set, and
 * its errno is compared with the expected one. Links and foreign owners are accepted on the way to
 * the program's folder, but not from that folder down. The last test checks how pathTrustOf
 * derives the two lists from folders and environment variables.
 */
#include "base/path_walk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/private_directory.h"
#include "base/program_path_trust.h"
#include "base/testing/home_layout.h"
#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

using test_support::asWalkingUser;
using test_support::HomeLayout;
using test_support::TempDirectory;

// One arrangement of folders, with the trust that goes with it and the result the walk must give.
struct LayoutCase {
  const char* name;
  // Makes the layout; fills the system folders and the program's own folder, and answers
  // the folder a store makes.
  std::function<std::string(HomeLayout&, PathTrust&)> make;
  int expected;  // the walk's errno
};

TEST(PathWalk, TakesTheSystemsPartAsItIsAndJudgesOnlyTheProgramsOwnFolders) {
  // Trusts the given home as a system folder, names .local/share/orvanel below it as the program's
  // own, and answers the chats folder inside that. It only fills the trust and builds the path;
  // the folders on disk come from the calls before it.
  const auto home = [](HomeLayout& layout, PathTrust& trust, const std::string& path) {
    trust.systemFolders = {layout / path};
    trust.ownFolders = {layout / (path + "/.local/share/orvanel")};
    return layout / (path + "/.local/share/orvanel/chats");
  };
  const std::vector<LayoutCase> cases = {
      {"a plain home",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home");
         return home(l, t, "home");
       },
       0},
      {"a home that is a link",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("real/home");
         l.link("real/home", "home");
         return home(l, t, "home");
       },
       0},
      {"a parent of the home that is a link",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("var/home/u");
         l.link("var/home", "home");
         return home(l, t, "home/u");
       },
       0},
      {"a parent of the home that users may only pass",
       [&](HomeLayout& l, PathTrust& t) {
         // Mode 0711 lets other users pass through the folder but not list it, so the walk has to
         // manage without reading it.
         l.foreign("home", 0711);
         l.own("home/u");
         return home(l, t, "home/u");
       },
       0},
      {"an XDG data folder through a link",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home");
         l.own("elsewhere/data");
         l.link("elsewhere", "home/linked");
         // Both lists name the data folder by its path through the link, not by the place the link
         // leads to.
         t.systemFolders = {l / "home", l / "home/linked/data"};
         t.ownFolders = {l / "home/linked/data/orvanel"};
         return l / "home/linked/data/orvanel/chats";
       },
       0},
      {"a link inside the program's own folder",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home/.local/share/orvanel/real");
         l.own("home/.local/share/orvanel/real/chats");
         l.link("home/.local/share/orvanel/real", "home/.local/share/orvanel/linked");
         // Called only to fill the trust. Its answer is dropped because the target here goes
         // through the link.
         home(l, t, "home");
         return l / "home/.local/share/orvanel/linked/chats";
       },
       EACCES},
      {"another user's folder inside the program's own folder",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home/.local/share/orvanel");
         l.foreign("home/.local/share/orvanel/sub", 0755);
         // The target itself belongs to the walking user, so the refusal can only come from the
         // folder above it.
         l.own("home/.local/share/orvanel/sub/chats");
         home(l, t, "home");
         return l / "home/.local/share/orvanel/sub/chats";
       },
       EACCES},
      {"a folder others may write inside the program's own folder",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home/.local/share/orvanel/sub", 0777);
         home(l, t, "home");
         return l / "home/.local/share/orvanel/sub/chats";
       },
       EACCES},
      {"the program's own top folder another user's",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home/.local/share");
         l.foreign("home/.local/share/orvanel", 0755);
         l.own("home/.local/share/orvanel/chats");
         return home(l, t, "home");
       },
       EACCES},
      {"the program's own top folder open to writes by all",
       [&](HomeLayout& l, PathTrust& t) {
         l.own("home/.local/share/orvanel", 0777);
         return home(l, t, "home");
       },
       EACCES},
  };
  for (const LayoutCase& each : cases) {
    SCOPED_TRACE(each.name);
    HomeLayout layout;
    PathTrust trust;
    const std::string target = each.make(layout, trust);
    // The trust must be set before either call, as both walk the path. The check comes second
    // because it creates nothing and would find the folder missing if it ran first.
    const int walked = asWalkingUser([&] {
      setPathTrust(trust);
      const int made = ensurePrivateDirectory(target).value();
      const int checked = checkPrivateDirectory(target).value();
      // Puts back an empty trust, so that this row's folders are not trusted by a later walk.
      setPathTrust({});
      // The error from making the folder comes first; the check's result counts only when making
      // it succeeded.
      return made != 0 ? made : checked;
    });
    EXPECT_EQ(walked, each.expected);
  }
}

TEST(PathWalk, WithoutTrustEveryComponentFromTheRootIsWalked) {
  HomeLayout layout;
  layout.own("real/home");
  layout.link("real/home", "home");
  // The same linked home is accepted above when it is named as a system folder. Without trust the
  // link is refused.
  EXPECT_EQ(asWalkingUser([&] { return ensurePrivateDirectory(layout / "home/chats").value(); }), EACCES);
}

TEST(PathWalk, TrustsTheHomeAndTheXdgFoldersNamedAndOwnsTheProgramsFolders) {
  ProgramFolders folders;
  folders.home = "/h/u/";
  folders.data = {"/x/data", "orvanel"};
  folders.logs = {"/h/u", ".local/state/orvanel"};
  // The relative XDG_STATE_HOME is left out, and the trailing slash of the home is dropped. The
  // program's own folders are each base joined with its subfolder, such as "/x/data" and
  // "orvanel".
  const PathTrust trust =
      pathTrustOf(folders, {{"XDG_DATA_HOME", "/x/data"}, {"XDG_STATE_HOME", "relative"}, {"XDG_CACHE_HOME", "/c"}});
  EXPECT_EQ(trust.systemFolders, (std::vector<std::string>{"/h/u", "/x/data", "/c"}));
  EXPECT_EQ(trust.ownFolders, (std::vector<std::string>{"/x/data/orvanel", "/h/u/.local/state/orvanel"}));
}

}  // namespace
}  // namespace orvanel
