#include "base/former_folders.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/temp_directory.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDirectory;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every entry below `folder`, relative, with its kind, mode and bytes or link target.
std::vector<std::string> contentsOf(const std::string& folder) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    const std::string relative = path.substr(folder.size() + 1);
    std::string line = relative + " " + std::to_string(modeOf(path));
    if (it->is_symlink()) {
      line += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      line += " " + readFile(path);
    }
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

class FormerFolders : public ::testing::Test {
 protected:
  // An older engine data folder with a knowledge store, chats, a link and a stale socket.
  void plantFormer() {
    scratch_.write(kFormer + "/knowledge/knowledge.sqlite3", "database bytes");
    scratch_.write(kFormer + "/knowledge/memory-entries.jsonl", "{\"a\":1}\n");
    scratch_.write(kFormer + "/chats/trip.json", "{\"chat\":1}");
    ASSERT_EQ(::chmod((scratch_ / kFormer + "/chats/trip.json").c_str(), 0640), 0);
    scratch_.link("knowledge/knowledge.sqlite3", kFormer + "/current");
    scratch_.folder(kFormer + "/runtime");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = scratch_ / kFormer + "/runtime/orvanel.sock";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
    expected_ = contentsOf(scratch_ / kFormer);
    std::erase_if(expected_, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  }

  UserFolder former() const { return {home_, "Library/Application Support/Orvanel"}; }
  UserFolder current() const { return {home_, ".local/share/orvanel"}; }

  static inline const std::string kFormer = "home/Library/Application Support/Orvanel";
  TempDirectory scratch_;
  std::string home_ = scratch_.folder("home");
  std::vector<std::string> expected_;
};

TEST_F(FormerFolders, AreCarriedOverWholeByARenameOrACopy) {
  for (const bool copyOnly : {false, true}) {
    SCOPED_TRACE(copyOnly ? "copy" : "rename");
    fs::remove_all(home_);
    scratch_.folder("home");
    plantFormer();
    // Something else of the user's in the older layout stays as it is.
    scratch_.write("home/Library/Keep/notes.txt", "mine");

    const CarryOver done = carryOverFormerFolder(former(), current(), copyOnly);
    EXPECT_EQ(done.outcome, copyOnly ? CarryOverOutcome::kCopied : CarryOverOutcome::kMoved);
    EXPECT_EQ(done.message, "");
    const std::string moved = home_ + "/.local/share/orvanel";
    std::vector<std::string> found = contentsOf(moved);
    if (!copyOnly) std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
    EXPECT_EQ(found, expected_);
    EXPECT_EQ(modeOf(moved), 0700u);
    EXPECT_EQ(modeOf(home_ + "/.local/share"), 0700u);
    EXPECT_FALSE(fs::exists(home_ + "/Library/Application Support"));
    EXPECT_EQ(readFile(home_ + "/Library/Keep/notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.local/share"), fs::directory_iterator()), 1)
        << "no staged copy is left beside it";
    EXPECT_FALSE(fs::exists(moved + "/.orvanel-carried-over"));

    // Once carried over, nothing more happens, and a new older folder is left alone.
    scratch_.write(kFormer + "/late.txt", "late");
    EXPECT_EQ(carryOverFormerFolder(former(), current(), copyOnly).outcome, CarryOverOutcome::kNothingToDo);
    EXPECT_EQ(readFile(scratch_ / kFormer + "/late.txt"), "late");
  }
}

TEST_F(FormerFolders, EmptyFoldersOfTheOlderLayoutStayWhenNothingIsCarriedOver) {
  fs::create_directories(home_ + "/Library/Application Support");
  EXPECT_EQ(carryOverFormerFolder(former(), current(), false).outcome, CarryOverOutcome::kNothingToDo);
  EXPECT_TRUE(fs::is_directory(home_ + "/Library/Application Support"));
  EXPECT_FALSE(fs::exists(home_ + "/.local/share/orvanel"));
}

TEST_F(FormerFolders, AnInterruptedCopyIsCompletedOrRolledBackByTheNextCall) {
  struct Case {
    const char* name;
    bool published;  // the copy had been published when the run stopped
  };
  for (const Case& c : {Case{"stopped while copying", false}, Case{"stopped after publishing", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    scratch_.folder("home");
    plantFormer();
    // The state a run leaves that stopped at that point: the older folder set aside, a
    // partial staged copy, or the published copy.
    fs::rename(scratch_ / kFormer, home_ + "/Library/Application Support/.Orvanel.carried-over");
    if (c.published) {
      fs::remove(home_ + "/Library/Application Support/.Orvanel.carried-over/runtime/orvanel.sock");
      scratch_.folder("home/.local/share");
      fs::copy(home_ + "/Library/Application Support/.Orvanel.carried-over", home_ + "/.local/share/orvanel",
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      scratch_.write("home/.local/share/orvanel/.orvanel-carried-over", "");
    } else {
      scratch_.write("home/.local/share/.orvanel.carry-over/chats/trip.json", "{\"ch");
    }
    // While a carry-over is unfinished, the place in use is the new one.
    EXPECT_EQ(userFolder(UserFolderRole::kEngineData, {}, home_).path(), home_ + "/.local/share/orvanel");

    const CarryOver done = carryOverFormerFolder(former(), current(), true);
    EXPECT_EQ(done.outcome, CarryOverOutcome::kCopied) << done.message;
    std::vector<std::string> found = contentsOf(home_ + "/.local/share/orvanel");
    std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
    EXPECT_EQ(found, expected_);
    EXPECT_FALSE(fs::exists(home_ + "/.local/share/.orvanel.carry-over"));
    EXPECT_FALSE(fs::exists(home_ + "/Library"));
  }

  // A new folder that a run made while the older one was set aside is not the copy: the
  // older folder is put back, whole, and both stay.
  fs::remove_all(home_);
  scratch_.folder("home");
  plantFormer();
  fs::rename(scratch_ / kFormer, home_ + "/Library/Application Support/.Orvanel.carried-over");
  scratch_.write("home/.local/share/orvanel/chats/new.json", "{}");
  EXPECT_EQ(carryOverFormerFolder(former(), current(), true).outcome, CarryOverOutcome::kNothingToDo);
  std::vector<std::string> kept = contentsOf(scratch_ / kFormer);
  std::erase_if(kept, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  EXPECT_EQ(kept, expected_);
  EXPECT_EQ(readFile(home_ + "/.local/share/orvanel/chats/new.json"), "{}");
}

TEST_F(FormerFolders, AFailedCarryOverLeavesTheOlderFolderInUseAndSaysWhy) {
  plantFormer();
  // The new place cannot be made: a file stands where its parent belongs.
  scratch_.write("home/.local", "not a folder");
  std::vector<std::string> reports;
  carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kAppLogs}, {}, home_,
                         [&](const std::string& message) { reports.push_back(message); });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "carry over " + home_ + "/Library/Application Support/Orvanel to " + home_ +
                            "/.local/share/orvanel: create " + home_ + "/.local/share: Not a directory");
  EXPECT_EQ(contentsOf(scratch_ / kFormer).size(), expected_.size() + 1);
  EXPECT_EQ(userFolderPath(UserFolderRole::kEngineData, {}, home_, "chats"),
            home_ + "/Library/Application Support/Orvanel/chats");
}

TEST_F(FormerFolders, EachRoleGoesToItsXdgPlaceAndAnEmptyLibraryIsRemoved) {
  scratch_.write("home/Library/Logs/Orvanel/audit.jsonl", "{\"phase\":\"intent\"}\n");
  scratch_.write("home/Library/Preferences/org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
  scratch_.write("home/Library/Application Support/OrvanelCorvantis/chats/a.json", "{}");
  const Environment environment = {{"XDG_STATE_HOME", scratch_ / "state"},
                                   {"XDG_CONFIG_HOME", scratch_ / "config"},
                                   {"ORVANEL_TEST_MODE", "1"},
                                   {"ORVANEL_TEST_CARRY_OVER_COPY", "1"}};
  std::vector<std::string> reports;
  carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kEngineLogs,
                          UserFolderRole::kAppData, UserFolderRole::kAppPreferences},
                         environment, home_, [&](const std::string& message) { reports.push_back(message); });
  EXPECT_EQ(reports, std::vector<std::string>{});
  EXPECT_EQ(readFile(scratch_ / "state/orvanel/audit.jsonl"), "{\"phase\":\"intent\"}\n");
  EXPECT_EQ(readFile(scratch_ / "config/orvanel-corvantis/org.orvanel.corvantis.json"), "{\"userName\":\"Ada\"}");
  EXPECT_EQ(readFile(home_ + "/.local/share/orvanel-corvantis/chats/a.json"), "{}");
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
}

}  // namespace
}  // namespace orvanel
