// Where the desktop looks for desktop entries: the user's data home comes from whoever
// opened the desktop, never from the variables of the environment it was handed.
#include "platform/desktop/x11/desktop_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanel::platform::x11 {
namespace {

TEST(X11DesktopEntries, TheGivenDataHomeComesFirstThenTheSystemFolders) {
  struct Case {
    const char* name;
    Environment environment;
    std::string dataHome;
    std::vector<std::string> folders;
  };
  const std::vector<Case> cases = {
      {"the data home given, not the environment's",
       {{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "/other/share"}},
       "/given/share",
       {"/given/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
      {"none given: only the system's folders",
       {{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "/other/share"}},
       "",
       {"/usr/local/share/applications", "/usr/share/applications"}},
      {"the system's folders from XDG_DATA_DIRS, relative ones left out",
       {{"XDG_DATA_DIRS", "/a:relative:/b"}},
       "/given/share",
       {"/given/share/applications", "/a/applications", "/b/applications"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applicationFolders(c.environment, c.dataHome), c.folders);
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
