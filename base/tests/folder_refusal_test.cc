/*
 * Checks the sentences that tell a user why a private folder is refused or cannot be made.
 * privateDirectoryRefusal names the folder that breaks a rule under the PathTrust in force, and
 * privateDirectoryFailure turns a path and an error code into words. The refusal tests lay out a
 * home, then set the trust, ask for the words and reset the trust inside textAsWalkingUser,
 * because a trust that is set stays in force beyond the call.
 */
#include "base/folder_refusal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/path_walk.h"
#include "base/private_directory.h"
#include "base/testing/home_layout.h"

namespace orvanel {
namespace {

using test_support::HomeLayout;
using test_support::textAsWalkingUser;
using test_support::walkingUser;

TEST(FolderRefusal, NamesTheFolderTheRuleItBreaksAndWhatToDo) {
  // The uid depends on who runs the tests, so this part of the message is built instead of written
  // out.
  const std::string you = "not by you (uid " + std::to_string(walkingUser()) + ")";
  struct Case {
    const char* name;
    // Makes the layout below the home "home" and answers the folder a store makes.
    std::function<std::string(HomeLayout&)> make;
    std::string refused;  // the folder named, below the layout; "" when none is refused
    std::string words;    // what follows its path
    bool onlyAsRoot = false;
  };
  const std::string data = "home/.local/share/orvanel";
  // The store's folder is refused as soon as its group can read it (0750), whereas the cases for
  // the program's own folder above it are about write access (0770 and 0777). In the plain case
  // "chats" does not exist yet, which is no reason to refuse it.
  const Case cases[] = {
      {"a plain home", [&](HomeLayout& l) { l.own(data); return l / (data + "/chats"); }, "", ""},
      {"the store's folder open to its group",
       [&](HomeLayout& l) { return l.own(data + "/chats", 0750); }, data + "/chats",
       " is open to its group or others (mode 0750): make it owner-only (chmod 700)"},
      {"the program's own folder writable by others",
       [&](HomeLayout& l) { l.own(data, 0777); return l / (data + "/chats"); }, data,
       " is writable by others (mode 0777): close it to writes (chmod go-w)"},
      {"the program's own folder writable by its group",
       [&](HomeLayout& l) { l.own(data, 0770); return l / (data + "/chats"); }, data,
       " is writable by its group (mode 0770): close it to writes (chmod go-w)"},
      {"the program's own folder another user's",
       [&](HomeLayout& l) {
         l.own("home/.local/share");
         l.foreign(data, 0755);
         return l / (data + "/chats");
       },
       data, " is owned by uid 0, " + you + ": make it yours (chown) or move it aside", true},
      {"the store's folder another user's",
       [&](HomeLayout& l) {
         l.own(data);
         return l.foreign(data + "/chats", 0700);
       },
       data + "/chats", " is owned by uid 0, " + you + ": make it yours (chown) or move it aside", true},
      {"a link inside the program's own folder",
       [&](HomeLayout& l) {
         l.own(data + "/real");
         l.link(data + "/real", data + "/linked");
         return l / (data + "/linked/chats");
       },
       data + "/linked", " is a link: put a real folder in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can make a folder that belongs to another user, so the other runs pass over these
    // rows.
    if (c.onlyAsRoot && ::geteuid() != 0) continue;
    HomeLayout layout;
    layout.own("home");
    const std::string target = c.make(layout);
    PathTrust trust;
    // The trust is built anew for each case, since every layout has its own path.
    trust.systemFolders = {layout / "home"};
    trust.ownFolders = {layout / data};
    const std::string said = textAsWalkingUser([&] {
      setPathTrust(trust);
      // The words are asked for before ensurePrivateDirectory runs, since that call may make the
      // folder and so change what is judged.
      std::string words = privateDirectoryRefusal(target);
      // The walk refuses exactly what the words name.
      if (words.empty() != !ensurePrivateDirectory(target)) words += " (the walk disagrees)";
      setPathTrust({});
      return words;
    });
    EXPECT_EQ(said, c.refused.empty() ? "" : (layout / c.refused) + c.words);
  }
}

// A home that is a link is followed; when it names nothing, the refusal says so and where
// it points, not only that it is a link.
TEST(FolderRefusal, AHomeLinkToNothingNamesWhereItPoints) {
  HomeLayout layout;
  layout.own("elsewhere");
  // Only "elsewhere" was made, so the link has a target path whose parent exists but which names
  // nothing itself.
  const std::string home = layout.link("elsewhere/gone", "home");
  PathTrust trust;
  trust.systemFolders = {home};
  trust.ownFolders = {home + "/.local/share/orvanel"};
  const std::string said = textAsWalkingUser([&] {
    setPathTrust(trust);
    std::string words = privateDirectoryRefusal(home + "/.local/share/orvanel/chats");
    setPathTrust({});
    return words;
  });
  EXPECT_EQ(said, home + " is a link to " + (layout / "elsewhere/gone") +
                      ", which does not exist: make that folder, or point the link at one that exists");
}

TEST(FolderRefusal, AFailureWithoutABrokenRuleNamesTheFolderAndTheError) {
  // The words come from the path here: a relative path is named as the reason, and the text of the
  // error code does not appear.
  EXPECT_EQ(privateDirectoryFailure("relative/chats", std::make_error_code(std::errc::invalid_argument)),
            "relative/chats is not an absolute path");
  test_support::TempDirectory scratch;
  // Nothing on this path stands in the way, so the text of the error code is all there is to
  // report.
  EXPECT_EQ(privateDirectoryFailure(scratch / "missing/chats", std::make_error_code(std::errc::permission_denied)),
            scratch / "missing/chats" + " cannot be made: Permission denied");
  scratch.write("file", "");
  // The error code is the same as in the check before, but now a file stands on the path. The
  // answer names that file and leaves out "Permission denied".
  EXPECT_EQ(privateDirectoryFailure(scratch / "file/chats", std::make_error_code(std::errc::permission_denied)),
            scratch / "file" + " is not a folder: move it aside");
}

}  // namespace
}  // namespace orvanel
