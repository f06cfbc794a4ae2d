// The places a private-file open must refuse, made inside a test's scratch folder: tests of
// every reader and writer of private files share them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/testing/temp_directory.h"

namespace orvanel::test_support {

// Makes, below `folder`, a link to the file `victim`, a FIFO, a folder and (when run as root)
// a file owned by another user, and returns their paths together with a path below a missing
// folder.
inline std::vector<std::string> refusedPrivatePaths(const TempDirectory& folder,
                                                    const std::string& victim) {
  EXPECT_EQ(::symlink(victim.c_str(), (folder / "link.log").c_str()), 0);
  EXPECT_EQ(::mkfifo((folder / "fifo.log").c_str(), 0600), 0);
  ::mkdir((folder / "dir.log").c_str(), 0700);
  std::vector<std::string> refused = {folder / "link.log", folder / "fifo.log", folder / "dir.log",
                                      folder / "missing/x.log"};
  if (::geteuid() == 0) {
    const std::string foreign = folder.write("foreign.log", "");
    EXPECT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    refused.push_back(foreign);
  }
  return refused;
}

}  // namespace orvanel::test_support
