/*
 * Checks how folders and files of an older layout are carried to their new places, and what stands
 * in both places afterwards. In the fixture's tests, plantFormer usually builds an older folder
 * and records its listing in expected_, to be compared with the listing of the new place after the
 * carry-over. The tests cover the rename and the copy, runs that stopped halfway, runs that meet,
 * and paths that are links or another user's. Where the order of two runs matters, it is steered
 * by CarryOverHold callbacks and by watching /proc/locks, not by a guessed delay.
 */
#include "base/former_folders.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::TempDirectory;

// lstat gives the mode of a link itself, which contentsOf needs, as it asks for links too.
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
    // The extra one drops the slash after the folder, so listings of two different places compare
    // equal. The folder must therefore be given without a slash at its end.
    const std::string relative = path.substr(folder.size() + 1);
    // The mode is written in decimal: a file of mode 0640 holding {"chat":1} gives
    // "chats/trip.json 416 {"chat":1}".
    std::string line = relative + " " + std::to_string(modeOf(path));
    // The link is asked about first because is_regular_file follows links: a link to a file would
    // otherwise be listed as that file. A socket matches neither branch and is listed by name and
    // mode.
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
    // A mode of its own for this file lets the listing show whether a carry-over keeps modes.
    ASSERT_EQ(::chmod((scratch_ / kFormer + "/chats/trip.json").c_str(), 0640), 0);
    // The target is relative to the link, so it still names the database after the whole folder
    // has moved.
    scratch_.link("knowledge/knowledge.sqlite3", kFormer + "/current");
    scratch_.folder(kFormer + "/runtime");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = scratch_ / kFormer + "/runtime/orvanel.sock";
    // The path must be shorter than the array, so that a zero byte is left after it; the address
    // was zeroed above. A failed ASSERT leaves only this method, not the test that called it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // Binding makes the socket's file and closing the descriptor does not remove it. What stays is
    // the stale socket of a program that has ended.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
    expected_ = contentsOf(scratch_ / kFormer);
    // The socket is left out of the expected listing because a copy does not take it along.
    std::erase_if(expected_, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  }

  UserFolder former() const { return {home_, "Library/Application Support/Orvanel"}; }
  UserFolder current() const { return {home_, ".local/share/orvanel"}; }

  static inline const std::string kFormer = "home/Library/Application Support/Orvanel";
  TempDirectory scratch_;
  // This uses scratch_, so scratch_ has to be declared before it: members are initialised in the
  // order of declaration.
  std::string home_ = scratch_.folder("home");
  std::vector<std::string> expected_;
};

TEST_F(FormerFolders, AreCarriedOverWholeByARenameOrACopy) {
  // Both places lie in one temporary folder, where a rename works, so copyOnly is what brings the
  // copying path into play.
  for (const bool copyOnly : {false, true}) {
    SCOPED_TRACE(copyOnly ? "copy" : "rename");
    // The round before left a new folder behind, and with one in place nothing would be carried
    // over, so each round starts with an empty home.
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
    // A rename takes the socket along, so its line is dropped here. After a copy the listing is
    // compared as it is, which proves that the socket was not copied.
    if (!copyOnly) std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
    EXPECT_EQ(found, expected_);
    // The carried folder and the parent made for it are owner-only.
    EXPECT_EQ(modeOf(moved), 0700u);
    EXPECT_EQ(modeOf(home_ + "/.local/share"), 0700u);
    // The folder that held only the older one goes once it is empty, while "Library" stays because
    // the user's own notes are still in it.
    EXPECT_FALSE(fs::exists(home_ + "/Library/Application Support"));
    EXPECT_EQ(readFile(home_ + "/Library/Keep/notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.local/share"), fs::directory_iterator()), 1)
        << "no staged copy is left beside it";
    // This marker belongs to a carry-over that has been published but not finished, so it must be
    // gone at the end.
    EXPECT_FALSE(fs::exists(moved + "/.orvanel-carried-over"));

    // Once carried over, nothing more happens, and a new older folder is left alone.
    scratch_.write(kFormer + "/late.txt", "late");
    EXPECT_EQ(carryOverFormerFolder(former(), current(), copyOnly).outcome, CarryOverOutcome::kNothingToDo);
    EXPECT_EQ(readFile(scratch_ / kFormer + "/late.txt"), "late");
  }
}

TEST_F(FormerFolders, EmptyFoldersOfTheOlderLayoutStayWhenNothingIsCarriedOver) {
  fs::create_directories(home_ + "/Library/Application Support");
  // The older folder itself is missing and only its parent stands. With nothing to carry, the call
  // must neither remove that empty parent nor make the new folder.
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
      // A published copy has no socket. It must go before the copy below in any case, since
      // std::filesystem::copy reports an error for a socket.
      fs::remove(home_ + "/Library/Application Support/.Orvanel.carried-over/runtime/orvanel.sock");
      scratch_.folder("home/.local/share");
      fs::copy(home_ + "/Library/Application Support/.Orvanel.carried-over", home_ + "/.local/share/orvanel",
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      // The marker tells a published copy from a new folder that some run made for itself. The
      // last case of this test has a new folder without it and expects the older one to be put
      // back.
      scratch_.write("home/.local/share/orvanel/.orvanel-carried-over", "");
    } else {
      // The staged copy stands beside the new place under a hidden name. Its file is cut off after
      // four bytes, so the run below has to copy afresh and cannot just publish what it finds.
      scratch_.write("home/.local/share/.orvanel.carry-over/chats/trip.json", "{\"ch");
    }
    // While a carry-over is unfinished, the place in use is the new one.
    EXPECT_EQ(userFolder(UserFolderRole::kEngineData, {}, home_).path(), home_ + "/.local/share/orvanel");

    const CarryOver done = carryOverFormerFolder(former(), current(), true);
    // Both states end as kCopied, also the one where the copy was already published and only the
    // last steps were left to do.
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
  // The outcome says that nothing was carried over. The call still acts: it gives the set-aside
  // folder its old name back, as the listing below shows.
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
  // Of the two roles, only the engine data has an older folder in this home, so there is one
  // report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "carry over " + home_ + "/Library/Application Support/Orvanel to " + home_ +
                            "/.local/share/orvanel: create " + home_ +
                            "/.local/share: Not a directory; the older folder stays in use");
  // The listing in expected_ lacks the socket. The older folder was not touched, so the socket is
  // still there and adds one.
  EXPECT_EQ(contentsOf(scratch_ / kFormer).size(), expected_.size() + 1);
  // With no new folder made, a path asked for by role still leads into the older one, so the
  // program keeps finding its chats.
  EXPECT_EQ(userFolderPath(UserFolderRole::kEngineData, {}, home_, "chats"),
            home_ + "/Library/Application Support/Orvanel/chats");
}

TEST_F(FormerFolders, EachRoleGoesToItsXdgPlaceAndAnEmptyLibraryIsRemoved) {
  scratch_.write("home/Library/Logs/Orvanel/audit.jsonl", "{\"phase\":\"intent\"}\n");
  scratch_.write("home/Library/Preferences/org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
  scratch_.write("home/Library/Application Support/OrvanelCorvantis/chats/a.json", "{}");
  // XDG_DATA_HOME is not set, so the app's data goes to .local/share below the home, while logs
  // and preferences follow the two variables given. The two ORVANEL_TEST variables together choose
  // the copy.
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
  // Every file planted under "Library" was the program's own, so the emptied folders go, up to
  // "Library" itself.
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
}

// True once /proc/locks shows a process waiting for an flock on the inode `inode`.
bool someoneWaitsForLock(ino_t inode) {
  std::istringstream lines(readFile("/proc/locks"));
  // A line of /proc/locks gives the file as major:minor:inode and then a blank. With the colon and
  // the blank around it, inode 12 matches neither 112 nor 123.
  const std::string ending = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(lines, line);) {
    // The arrow marks a request that is still waiting, so the holder's own line does not count.
    if (line.find("-> FLOCK") != std::string::npos && line.find(ending) != std::string::npos) return true;
  }
  return false;
}

TEST_F(FormerFolders, ARunThatFindsTheWorkDoneWhileItWaitedSaysNothing) {
  plantFormer();
  // Another run holds the lock above the new place and has set the older folder aside.
  const std::string above = scratch_.folder("home/.local/share");
  const UniqueFd held(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  // An flock belongs to the open file and not to the process, so a run in another thread that
  // opens this folder for itself is held up by it.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  const std::string setAside = home_ + "/Library/Application Support/.Orvanel.carried-over";
  ASSERT_EQ(::rename((scratch_ / kFormer).c_str(), setAside.c_str()), 0);
  CarryOver waited;
  std::thread second([&] { waited = carryOverFormerFolder(former(), current(), true); });
  struct stat info {};
  ASSERT_EQ(::stat(above.c_str(), &info), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The test goes on once the second run is seen waiting. Without this, that run might start only
  // after the work was done and the wait would go untested. After 60 seconds the loop gives up and
  // leaves the verdict to the checks.
  while (!someoneWaitsForLock(info.st_ino) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The other run publishes its copy, removes the set-aside folder and ends.
  ASSERT_EQ(::rename(setAside.c_str(), current().path().c_str()), 0);
  // The lock is given up only after the rename. In the other order, the waiting run could still
  // find the folder set aside and take up the work itself.
  ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
  // The other thread writes the result, so it may be read only after this join.
  second.join();
  EXPECT_EQ(waited.outcome, CarryOverOutcome::kNothingToDo);
  EXPECT_EQ(waited.message, "");
  std::vector<std::string> found = contentsOf(current().path());
  std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  EXPECT_EQ(found, expected_);
}

// Holds a carry-over at one point until the test releases it.
class HeldAt {
 public:
  explicit HeldAt(CarryOverPoint point) : point_(point) {}

  // The callback lets every other point pass and stops the run at the chosen one. It keeps a
  // pointer to this object, which must therefore outlive the run.
  CarryOverHold hold() {
    return [this](CarryOverPoint reached) {
      if (reached != point_) return;
      std::unique_lock<std::mutex> lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so awaitReached and release can take it. As the flag is tested
      // first, a release that came earlier is not lost and the run passes straight through.
      changed_.wait(lock, [&] { return released_; });
    };
  }
  bool awaitReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives false after 60 seconds, so a run that never reaches its point fails the test instead
    // of hanging it here.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reached_; });
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const CarryOverPoint point_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

TEST_F(FormerFolders, ARunThatLooksWhileAnotherSetsTheFolderAsideWaitsForItsCopy) {
  plantFormer();
  // The first run finds no set-aside folder; before it looks for the older folder itself,
  // a second run sets that aside and has its copy ready to publish.
  HeldAt carrierHeld(CarryOverPoint::kBeforePublishing);
  std::thread carrier;
  CarryOver carried;
  // This runs in the looker's thread. The second run is started at the first kBetweenLooks only:
  // assigning to a std::thread that is still joinable would end the program.
  const CarryOverHold betweenLooks = [&](CarryOverPoint reached) {
    if (reached != CarryOverPoint::kBetweenLooks || carrier.joinable()) return;
    carrier = std::thread([&] { carried = carryOverFormerFolder(former(), current(), true, carrierHeld.hold()); });
    // The looker goes on only when the second run has set the older folder aside and stands just
    // before publishing. That is the moment at which neither name shows the data.
    EXPECT_TRUE(carrierHeld.awaitReached());
  };
  // Atomic, because the main thread polls it while the looker is running.
  std::atomic<bool> lookerDone = false;
  CarryOver looked;
  std::string used;
  std::thread looker([&] {
    looked = carryOverFormerFolder(former(), current(), true, betweenLooks);
    // What a program does next: its stores go to the folder in use, made when missing.
    const UserFolder inUse = userFolder(UserFolderRole::kEngineData, {}, home_);
    used = inUse.path();
    // A looker that ended too early would make an empty new folder here, and the other run could
    // then not publish its copy there.
    EXPECT_FALSE(makeUserFolder(inUse));
    lookerDone = true;
  });
  // The copy is published once the first run has either ended or waits for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat above {};
  // Either end of this wait is accepted, so a looker that wrongly does not wait fails in the
  // checks below and not through a hang. The folder is looked up anew in each round because it may
  // not exist yet.
  while (std::chrono::steady_clock::now() < deadline && !lookerDone &&
         !(::stat((home_ + "/.local/share").c_str(), &above) == 0 && someoneWaitsForLock(above.st_ino))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The second run may publish only now, when the looker is seen waiting or has ended.
  carrierHeld.release();
  // The looker is joined first because its callback assigns the carrier thread. If that point was
  // never reached, there is no carrier to join.
  looker.join();
  if (carrier.joinable()) carrier.join();

  EXPECT_EQ(carried.outcome, CarryOverOutcome::kCopied) << carried.message;
  EXPECT_EQ(carried.message, "");
  EXPECT_EQ(looked.outcome, CarryOverOutcome::kNothingToDo);
  EXPECT_EQ(looked.message, "");
  EXPECT_EQ(used, current().path());
  std::vector<std::string> found = contentsOf(current().path());
  std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  EXPECT_EQ(found, expected_) << "the older store is the one in use";
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
}

TEST_F(FormerFolders, ACarryOverThatFindsTheNewPlaceMadeMeanwhileSaysWhichIsInUse) {
  const std::string config = home_ + "/.config/orvanel-corvantis";
  const std::string data = home_ + "/.local/share/orvanel";
  struct Case {
    const char* name;
    std::function<CarryOver(const CarryOverHold&)> carry;
    std::string made;     // the new place another run makes meanwhile
    std::string message;  // what the carry-over says
    std::string older;    // a file of the older place that stays where it was
    UserFolderRole role;
  };
  const UserFolder preferences{home_, "Library/Preferences"};
  const std::string olderData = home_ + "/Library/Application Support/Orvanel";
  // The two cases for the data folder fail at different steps, rename and publish, but end with
  // the same advice, so that part is shared.
  const std::string dataInUse = "; " + data + " was made meanwhile and is in use, not the older folder, which is left "
                                "where it is: move what it holds into " + data + " to use it";
  const Case cases[] = {
      {"a folder moved by a rename",
       [&](const CarryOverHold& hold) { return carryOverFormerFolder(former(), current(), false, hold); }, data,
       "carry over " + olderData + " to " + data + ": rename: File exists" + dataInUse,
       olderData + "/chats/trip.json", UserFolderRole::kEngineData},
      {"a folder copied", [&](const CarryOverHold& hold) { return carryOverFormerFolder(former(), current(), true, hold); },
       data, "carry over " + olderData + " to " + data + ": publish the copy: File exists" + dataInUse,
       olderData + "/chats/trip.json", UserFolderRole::kEngineData},
      {"the app's preferences files",
       [&](const CarryOverHold& hold) {
         // For preferences the unit is the file and not the folder: only names that
         // isAppPreferencesFileName accepts are taken out of a folder shared with other programs.
         return carryOverFormerFiles(preferences, {home_, ".config/orvanel-corvantis"}, isAppPreferencesFileName, hold);
       },
       config,
       "carry over " + preferences.path() + " to " + config + ": publish the copy: File exists; " + config +
           " was made meanwhile and is in use, not the older files, which are left where they are: move them into " +
           config + " to use it",
       preferences.path() + "/org.orvanel.corvantis.json", UserFolderRole::kAppPreferences},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    scratch_.folder("home");
    plantFormer();
    scratch_.write("home/Library/Preferences/org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
    // Just before the carry-over publishes, a run that took no lock makes the new place.
    const CarryOver done = c.carry([&](CarryOverPoint reached) {
      // The callback is called at other points too, so the point is checked. The new place is a
      // full path, while write takes one below the scratch folder: the path of the scratch folder
      // and a slash are cut off the front.
      if (reached == CarryOverPoint::kBeforePublishing) scratch_.write(c.made.substr(scratch_.path().size() + 1) + "/made.json", "{}");
    });
    EXPECT_EQ(done.outcome, CarryOverOutcome::kFailed);
    EXPECT_EQ(done.message, c.message);
    EXPECT_TRUE(fs::is_regular_file(c.older)) << "the older place keeps its files";
    EXPECT_EQ(readFile(c.made + "/made.json"), "{}");
    // The file made meanwhile is the only entry: nothing of the older place was mixed into the new
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(c.made), fs::directory_iterator()), 1);
    // The copying case had set the older folder aside, so the failure must also give it its name
    // back.
    EXPECT_FALSE(fs::exists(home_ + "/Library/Application Support/.Orvanel.carried-over"));
    EXPECT_EQ(userFolder(c.role, {}, home_).path(), c.made) << "later runs use it, as the message says";
  }
}

TEST_F(FormerFolders, EightRunsStartedTogetherAcrossFileSystemsCarryOnceAndSayNothing) {
  plantFormer();
  // The 200 extra files make the copy take longer, so that the runs are more likely to overlap.
  for (int i = 0; i < 200; ++i) scratch_.write(kFormer + "/chats/c" + std::to_string(i) + ".json", "{}");
  // plantFormer took its listing before these files were added, so it is taken again here.
  expected_ = contentsOf(scratch_ / kFormer);
  std::erase_if(expected_, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  // The vector has its full size before the threads start, so the reference each of them holds
  // stays good.
  std::vector<CarryOver> done(8);
  std::vector<std::thread> runs;
  std::atomic<int> ready = 0;
  for (CarryOver& each : done) {
    runs.emplace_back([&] {
      // Each run counts itself in and then spins until all eight are there, so that none has
      // finished before the last begins.
      ++ready;
      while (ready < 8) std::this_thread::yield();
      each = carryOverFormerFolder(former(), current(), true);
    });
  }
  for (std::thread& run : runs) run.join();
  int copied = 0;
  for (const CarryOver& each : done) {
    SCOPED_TRACE(each.message);
    EXPECT_EQ(each.message, "");
    EXPECT_TRUE(each.outcome == CarryOverOutcome::kCopied || each.outcome == CarryOverOutcome::kNothingToDo);
    // The comparison adds 1 for a run that copied and 0 for the others. The sum must be 1: the
    // runs that came second found the work done.
    copied += each.outcome == CarryOverOutcome::kCopied;
  }
  EXPECT_EQ(copied, 1);
  std::vector<std::string> found = contentsOf(current().path());
  std::erase_if(found, [](const std::string& line) { return line.starts_with("runtime/orvanel.sock"); });
  EXPECT_EQ(found, expected_);
  EXPECT_FALSE(fs::exists(home_ + "/Library"));
}

TEST_F(FormerFolders, TwoOlderFoldersWithOneNewPlaceAreBothCarriedThere) {
  for (const bool copyOnly : {false, true}) {
    SCOPED_TRACE(copyOnly ? "copy" : "rename");
    TempDirectory scratch;
    const std::string home = scratch.folder("home");
    scratch.write("home/Library/Application Support/Orvanel/chats/a.json", "{}");
    scratch.write("home/Library/Logs/Orvanel/audit.jsonl", "{\"phase\":\"intent\"}\n");
    scratch.write("home/Library/Logs/Orvanel/chats/b.json", "{\"older\":1}");
    // Both variables name the same base folder, so the data and the log role share the new place
    // xdg/orvanel. The second folder therefore has to be merged into the first.
    Environment environment = {{"XDG_DATA_HOME", scratch / "xdg"}, {"XDG_STATE_HOME", scratch / "xdg"}};
    if (copyOnly) {
      environment["ORVANEL_TEST_MODE"] = "1";
      environment["ORVANEL_TEST_CARRY_OVER_COPY"] = "1";
    }
    // The second run gives the same report as the first: as long as the folder in conflict stays
    // in the older place, it is named again.
    for (int run = 0; run < 2; ++run) {
      std::vector<std::string> reports;
      carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kEngineLogs}, environment, home,
                             [&](const std::string& message) { reports.push_back(message); });
      // The log folder's "chats" is named: the data folder's has that name.
      const std::vector<std::string> named = {
          "carry over " + home + "/Library/Logs/Orvanel to " + scratch / "xdg/orvanel" + ": " + home +
          "/Library/Logs/Orvanel/chats already has its name in " + scratch / "xdg/orvanel" +
          "; it is left where it is"};
      EXPECT_EQ(reports, named);
    }
    EXPECT_EQ(readFile(scratch / "xdg/orvanel/audit.jsonl"), "{\"phase\":\"intent\"}\n");
    // The data folder was carried first, so its "chats" holds the name. The other "chats" is
    // neither merged into it nor written over it.
    EXPECT_EQ(readFile(scratch / "xdg/orvanel/chats/a.json"), "{}");
    EXPECT_EQ(userFolderPath(UserFolderRole::kEngineLogs, environment, home, "audit.jsonl"),
              scratch / "xdg/orvanel/audit.jsonl");
    // Once the user moves it away, the older folder goes too.
    fs::remove_all(home + "/Library/Logs/Orvanel/chats");
    std::vector<std::string> reports;
    carryOverFormerFolders({UserFolderRole::kEngineData, UserFolderRole::kEngineLogs}, environment, home,
                           [&](const std::string& message) { reports.push_back(message); });
    // With the conflict gone, the next run has nothing left to report and can remove the emptied
    // older folders.
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(home + "/Library"));
  }
}

// --- what is not the user's own -----------------------------------------------------------

constexpr uid_t kNobody = 65534;

// The user the hostile layouts are about: nobody when the test runs as root, so that root's
// files are another user's and permissions apply; otherwise whoever runs it.
uid_t layoutUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Carries `role` over for `home` as layoutUser() and answers what it reported.
std::vector<std::string> carryAsLayoutUser(UserFolderRole role, const std::string& home) {
  std::vector<std::string> reports;
  // Without root there is no other user to become, so the call is made directly in this process.
  if (::geteuid() != 0) {
    carryOverFormerFolders({role}, {}, home, [&](const std::string& message) { reports.push_back(message); });
    return reports;
  }
  int pipe[2];
  EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  // Giving up root cannot be undone, so it happens in a child process. The child's reports come
  // back through the pipe, one line each.
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    // The user is changed last, because without root the calls for the groups would be refused.
    // The child leaves through _exit, which skips the clean-up that belongs to the test program; 3
    // and 4 tell the two failures apart in the status.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    carryOverFormerFolders({role}, {}, home, [&](const std::string& message) {
      const std::string line = message + "\n";
      if (::write(pipe[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
    });
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent has closed its own write end, so read answers 0 once the child is gone. Reading to
  // the end before waitpid keeps the child from blocking on a full pipe.
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // A child that was ended by a signal or could not change its user counts as a failure here, not
  // as a run with no reports.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) reports.push_back(line);
  return reports;
}

// Every entry below `top` but the skipped folders: kind, owner, mode, and bytes or target.
std::vector<std::string> everythingBelow(const std::string& top, const std::vector<std::string>& skipped) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
      // Without this the iterator would still go down into the skipped folder and list what is in
      // it.
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    // Unlike contentsOf, this keeps the slash at the front, so a line begins like "/home/Library".
    // The test below relies on that when it drops the lines of carried files.
    std::string line = path.substr(top.size()) + " uid " + std::to_string(info.st_uid) + " mode " +
                       std::to_string(info.st_mode & 07777);
    if (S_ISLNK(info.st_mode)) line += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) line += " " + readFile(path);
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void chownBelow(const std::string& top, uid_t user) {
  // lchown changes a link itself, so a link that leads out of the tree does not hand its target to
  // the user. The number given serves as the group id as well.
  ASSERT_EQ(::lchown(top.c_str(), user, user), 0);
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    ASSERT_EQ(::lchown(it->path().c_str(), user, user), 0) << it->path();
  }
}

TEST(FormerFoldersNotTheUsersOwn, StayWhereTheyAreAreNamedOnceAndANewFolderIsUsed) {
  using R = UserFolderRole;
  struct Layout {
    const char* name;
    UserFolderRole role;
    // Writes the layout below the scratch folder; everything in "home" becomes the user's,
    // then the paths it lists become another user's.
    std::function<std::vector<std::string>(const TempDirectory&)> plant;
    const char* notOwn;  // what the report names, below the scratch folder; nullptr: no report
    const char* why;
    std::map<std::string, std::string> carried;  // the new folder's files afterwards
  };
  const std::string prefs = "home/Library/Preferences/";
  const Layout layouts[] = {
      {"a file at the data folder", R::kEngineData,
       [](const TempDirectory& s) {
         s.write("home/Library/Application Support/Orvanel", "not a folder");
         return std::vector<std::string>{};
       },
       "home/Library/Application Support/Orvanel", "is not a folder", {}},
      {"a link at the data folder", R::kEngineData,
       [](const TempDirectory& s) {
         s.write("home/elsewhere/chats/a.json", "{}");
         // The target counts from "Application Support", so it names home/elsewhere, a folder of
         // the user's own. The link is refused all the same.
         s.link("../../elsewhere", "home/Library/Application Support/Orvanel");
         return std::vector<std::string>{};
       },
       "home/Library/Application Support/Orvanel", "is a link", {}},
      {"Library a link into another user's world-writable tree", R::kEngineData,
       [](const TempDirectory& s) {
         s.write("shared/Application Support/Orvanel/chats/planted.json", "{}");
         for (const char* folder : {"shared", "shared/Application Support", "shared/Application Support/Orvanel",
                                    "shared/Application Support/Orvanel/chats"}) {
           // Everyone may write in these folders, so permissions would not stop a carry-over.
           // chmod is used because the umask does not trim the mode it sets.
           EXPECT_EQ(::chmod((s / folder).c_str(), 0777), 0);
         }
         s.link(s / "shared", "home/Library");
         return std::vector<std::string>{s / "shared"};
       },
       "home/Library", "is a link", {}},
      {"another user's folder", R::kEngineLogs,
       [](const TempDirectory& s) {
         s.write("home/Library/Logs/Orvanel/audit.jsonl", "{}\n");
         // With mode 0777 the refusal has to come from the owner check, not from a lack of
         // permission.
         EXPECT_EQ(::chmod((s / "home/Library/Logs/Orvanel").c_str(), 0777), 0);
         return std::vector<std::string>{s / "home/Library/Logs/Orvanel"};
       },
       "home/Library/Logs/Orvanel", "is another user's", {}},
      {"the user's folder inside another user's", R::kAppData,
       [](const TempDirectory& s) {
         s.write("home/Library/Application Support/OrvanelCorvantis/chats/a.json", "{}");
         // The app's folder stays the user's own here. Its parent is the foreign one, which shows
         // that every folder on the way counts and not just the last.
         EXPECT_EQ(::chmod((s / "home/Library").c_str(), 0777), 0);
         return std::vector<std::string>{s / "home/Library"};
       },
       "home/Library", "is another user's", {}},
      {"a file at the preferences folder", R::kAppPreferences,
       [](const TempDirectory& s) {
         s.write("home/Library/Preferences", "not a folder");
         return std::vector<std::string>{};
       },
       "home/Library/Preferences", "is not a folder", {}},
      {"a link under the app's preferences name", R::kAppPreferences,
       [&](const TempDirectory& s) {
         s.write("home/secret", "mine");
         s.link("../../secret", prefs + "org.orvanel.corvantis.json");
         return std::vector<std::string>{};
       },
       "home/Library/Preferences/org.orvanel.corvantis.json", "is a link", {}},
      {"another user's file under the app's preferences name", R::kAppPreferences,
       [&](const TempDirectory& s) {
         s.write(prefs + "org.orvanel.corvantis.json", "{\"userName\":\"Eve\"}");
         return std::vector<std::string>{s / (prefs + "org.orvanel.corvantis.json")};
       },
       "home/Library/Preferences/org.orvanel.corvantis.json", "is another user's", {}},
      {"other programs' files beside the app's", R::kAppPreferences,
       [&](const TempDirectory& s) {
         s.write(prefs + "com.other.tool.plist", "theirs");
         s.write(prefs + "org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
         s.write(prefs + "orvanel-tests-a.json", "{}");
         // A name that only begins with the app's file name is also the app's: this copy with a
         // suffix is carried, while the other program's file stays.
         s.write(prefs + "org.orvanel.corvantis.json.unreadable-20260301T090507Z", "{bad");
         return std::vector<std::string>{};
       },
       nullptr, "",
       {{"org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}"},
        {"orvanel-tests-a.json", "{}"},
        {"org.orvanel.corvantis.json.unreadable-20260301T090507Z", "{bad"}}},
      {"a link beside the app's file", R::kAppPreferences,
       [&](const TempDirectory& s) {
         s.write(prefs + "org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
         s.write("home/secret", "mine");
         // The link does not hold up the rest: the app's file is carried and the link is reported
         // in the same run.
         s.link("../../secret", prefs + "orvanel-tests-b.json");
         return std::vector<std::string>{};
       },
       "home/Library/Preferences/orvanel-tests-b.json", "is a link",
       {{"org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}"}}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDirectory scratch;
    // The user must reach the home folder below the scratch folder.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string home = scratch.folder("home");
    const std::vector<std::string> foreign = layout.plant(scratch);
    if (!foreign.empty() && ::geteuid() != 0) {
      // Only root can hand a folder to another user.
      continue;
    }
    if (::geteuid() == 0) {
      // The order matters: the whole home goes to the user first and then the listed paths go back
      // to root. Only the path itself is changed back, so what lies inside a foreign folder can
      // stay the user's.
      chownBelow(home, layoutUser());
      for (const std::string& path : foreign) ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    }
    // This names the new place by the role alone, while userFolder, used at the end, answers the
    // place in use.
    const UserFolder current = xdgUserFolder(layout.role, {}, home);
    // The run may make folders under these two paths, so they are kept out of the comparison of
    // before and after.
    const std::vector<std::string> made = {home + "/.local", home + "/.config"};
    std::vector<std::string> before = everythingBelow(scratch.path(), made);
    for (const auto& [name, bytes] : layout.carried) {
      // Carried files leave the older place, so their lines are not expected afterwards. The blank
      // after the name keeps the line of "org.orvanel.corvantis.json" apart from the one with the
      // "unreadable" suffix.
      std::erase_if(before, [&](const std::string& line) { return line.starts_with("/" + prefs + name + " "); });
    }

    std::vector<std::string> expected;
    if (layout.notOwn != nullptr) {
      expected.push_back("carry over " + formerUserFolder(layout.role, home)->path() + " to " + current.path() +
                         ": " + (scratch / layout.notOwn) + " " + layout.why +
                         "; it is left where it is and a new folder is used");
    }
    EXPECT_EQ(carryAsLayoutUser(layout.role, home), expected);
    // The first call made the new folder, and with that in place the older one is no longer looked
    // at or reported.
    EXPECT_EQ(carryAsLayoutUser(layout.role, home), std::vector<std::string>{}) << "said once";

    // The lines hold owner, mode, bytes and link targets, so even a changed mode on a refused path
    // would show here.
    EXPECT_EQ(everythingBelow(scratch.path(), made), before) << "nothing else is touched";
    struct stat info {};
    ASSERT_EQ(::lstat(current.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, layoutUser());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::map<std::string, std::string> inside;
    for (const auto& entry : fs::directory_iterator(current.path())) {
      inside[entry.path().filename().string()] = readFile(entry.path().string());
    }
    // For a refused folder the map is empty: the new folder exists but nothing of the older place
    // got into it.
    EXPECT_EQ(inside, layout.carried);
    EXPECT_EQ(userFolder(layout.role, {}, home).path(), current.path());
  }
}

TEST_F(FormerFolders, ACarryOverFoundCutShortEndsOwnerOnlyWithNoEmptyLibraryLeft) {
  // A folder renamed by a run that stopped before its mode changed and before "Library"
  // went, "Application Support" already gone.
  scratch_.write("home/.local/share/orvanel/chats/a.json", "{}");
  // The marker shows that this folder came from a carry-over whose last steps are still to be
  // done.
  scratch_.write("home/.local/share/orvanel/.orvanel-carried-over", "");
  ASSERT_EQ(::chmod((home_ + "/.local/share/orvanel").c_str(), 0755), 0);
  scratch_.folder("home/Library");
  // Nothing is carried in this call, hence the outcome, but it does the steps that were left: the
  // mode goes from 0755 to 0700, the marker goes, and so does the empty "Library".
  EXPECT_EQ(carryOverFormerFolder(former(), current(), false).outcome, CarryOverOutcome::kNothingToDo);
  EXPECT_EQ(modeOf(home_ + "/.local/share/orvanel"), 0700u);
  EXPECT_FALSE(fs::exists(home_ + "/.local/share/orvanel/.orvanel-carried-over"));
  EXPECT_EQ(readFile(home_ + "/.local/share/orvanel/chats/a.json"), "{}");
  EXPECT_FALSE(fs::exists(home_ + "/Library"));

  // Preferences published by a run that stopped before the older files were removed: the
  // app's go, another program's stay, and so does the folder that holds them.
  const UserFolder preferences{home_, "Library/Preferences"};
  const UserFolder config{home_, ".config/orvanel-corvantis"};
  scratch_.write("home/Library/Preferences/org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
  scratch_.write("home/Library/Preferences/com.other.tool.plist", "theirs");
  scratch_.write("home/.config/orvanel-corvantis/org.orvanel.corvantis.json", "{\"userName\":\"Ada\"}");
  scratch_.write("home/.config/orvanel-corvantis/.orvanel-carried-over", "");
  ASSERT_EQ(::chmod(config.path().c_str(), 0755), 0);
  // An older file of the app still stood beside the published copy. Finishing here meant removing
  // that file, and the call answers kCopied, unlike the folder above.
  EXPECT_EQ(carryOverFormerFiles(preferences, config, isAppPreferencesFileName).outcome, CarryOverOutcome::kCopied);
  EXPECT_EQ(modeOf(config.path()), 0700u);
  EXPECT_FALSE(fs::exists(config.path() + "/.orvanel-carried-over"));
  EXPECT_FALSE(fs::exists(preferences.path() + "/org.orvanel.corvantis.json"));
  EXPECT_EQ(readFile(preferences.path() + "/com.other.tool.plist"), "theirs");

  // A staged copy that was never published does not count: the older file is carried again.
  fs::remove_all(config.path());
  scratch_.write("home/Library/Preferences/org.orvanel.corvantis.json", "{\"userName\":\"Bo\"}");
  // The staged file is cut short and holds another value than the older one, so the check below
  // shows that the bytes came from the older file.
  scratch_.write("home/.config/.orvanel-corvantis.carry-over/org.orvanel.corvantis.json", "{\"us");
  const CarryOver done = carryOverFormerFiles(preferences, config, isAppPreferencesFileName);
  EXPECT_EQ(done.outcome, CarryOverOutcome::kCopied) << done.message;
  EXPECT_EQ(readFile(config.path() + "/org.orvanel.corvantis.json"), "{\"userName\":\"Bo\"}");
  EXPECT_FALSE(fs::exists(home_ + "/.config/.orvanel-corvantis.carry-over"));
  // What is left is the other program's file, which also keeps its folder from being removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(preferences.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orvanel
