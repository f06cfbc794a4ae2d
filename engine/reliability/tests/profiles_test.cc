// Local profiles: their folder, names, bounded reads and runs.
#include "engine/reliability/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/reliability/tests/plan_scene.h"

namespace orvanel::engine::testing {
namespace {

namespace fs = std::filesystem;

// Compared with dump() as whole text, so key order and wording count too. Oversized, linked, FIFO,
// missing, malformed, foreign-owned and shared-folder cases all expect these same bytes, so the
// reply never tells which reason applied.
const char* kUnavailable =
    R"({"error":{"code":"profile_not_found","message":"the requested local profile is unavailable"},"ok":false,"protocol":"orvanel.local.v1"})";
const char* kProfile = R"({"steps":[{"op":"key","key":"right"}],"note":"n"})";

class ProfilesTest : public PlanSceneTest {
 protected:
  // Replaces the base SetUp instead of extending it, because useProfileHome() loads the plan scene
  // itself.
  void SetUp() override { useProfileHome(root_); }
  // A fresh engine whose ORVANEL_PROFILE_HOME is `value`.
  void useProfileHome(const std::string& value) {
    Environment environment = home_.environment();
    environment["ORVANEL_PROFILE_HOME"] = value;
    // The engine goes first because it was given a raw pointer to the desktop; replacing the
    // desktop under a live engine would leave that pointer dangling.
    engine_.reset();
    desktop_ = simulatedDesktop(planScene());
    engine_ = std::make_unique<NativeEngine>(environment, EngineSeams{.desktop = desktop_.get()});
  }
  // Neither creates root_ nor reports a failed write, so tests call list() first to have the
  // folder made.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
  }
  Json list() { return run({{"op", "profile_list"}}); }
  Json show(const Json& name) { return run({{"op", "profile_show"}, {"name", name}}); }
  Json runProfile(const Json& name, bool dryRun = true) {
    return run({{"op", "profile_run"}, {"name", name}, {"dry_run", dryRun}});
  }
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so results
  // compare directly with values such as 0700.
  static unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // Only a path: the folder does not exist until an operation creates it. The initializer may read
  // home_ because base class members are constructed before this one.
  std::string root_ = home_.path() + "/profiles";
};

TEST_F(ProfilesTest, NamesAreLettersNumbersDotsDashesAndUnderscores) {
  // Shows what the length limit counts. The 128 rounds give 32 each of an accented e (two code
  // points, three bytes), "7", "." and "_": 192 bytes and 160 code points, but 128 characters as a
  // reader sees them. That passes, and one more "x" is refused.
  std::string longest;
  for (int i = 0; i < 128; ++i)
    longest += (i % 4 == 0) ? "e\xCC\x81" : (i % 4 == 1 ? "7" : (i % 4 == 2 ? "." : "_"));
  struct Case {
    Json name;
    bool valid;
  };
  // Letters and digits of other scripts count, an emoji does not. ".." passes as it is only dots,
  // while "../x" fails on its slash. The last two are a value that is no string and bytes that are
  // not valid UTF-8.
  const Case cases[] = {
      {"daily", true},
      {"Caf\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"\xD9\xA3", true},
      {".", true},
      {"-", true},
      {"_", true},
      {"..", true},
      {longest, true},
      {longest + "x", false},
      {"../x", false},
      {"/", false},
      {"", false},
      {"a b", false},
      {"\xF0\x9F\x98\x80", false},
      {5, false},
      {"a\xFF", false},
  };
  for (const Case& c : cases) {
    // The replacing error handler is needed for the name holding a stray 0xFF byte: a default
    // dump() throws on invalid UTF-8.
    SCOPED_TRACE(c.name.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(safeProfileName({{"name", c.name}}).has_value(), c.valid);
  }
  EXPECT_EQ(
      show("../x")["error"],
      Json::parse(
          R"({"code":"invalid_profile_name","message":"profile name must contain only letters, digits, dot, dash, or underscore"})"));
}

TEST_F(ProfilesTest, ListingMakesTheFolderPrivateAndSortsByCodePoint) {
  // The folder does not exist yet, so this first listing is what creates it, with the mode checked
  // next.
  EXPECT_EQ(
      list().dump(),
      R"({"count":0,"ok":true,"online_registry":false,"operation":"profile_list","profiles":[],"protocol":"orvanel.local.v1","registry":"local_files_only"})");
  EXPECT_EQ(modeOf(root_), 0700u);
  for (const char* name : {"daily.json", "b.json", "Z.json", "\xC3\xA9.json"}) put(name, kProfile);
  put("notes.txt", "x");
  // A folder named like a profile is still listed as "c" and counted, while notes.txt is left out:
  // listing goes by the name's ending, not by the kind of entry.
  ASSERT_EQ(::mkdir((root_ + "/c.json").c_str(), 0700), 0);
  const Json reply = list();
  EXPECT_EQ(reply["profiles"], Json::parse(R"(["Z","b","c","daily","\u00e9"])"));
  EXPECT_EQ(reply["count"], 5);
}

TEST_F(ProfilesTest, ShowsAndRunsOnlyTheUsersOwnSmallRegularFiles) {
  ASSERT_EQ(list()["ok"], true);
  put("daily.json", kProfile);
  std::string exact = kProfile;
  // Trailing spaces keep the JSON valid, so exact.json (2,097,152 bytes) and over.json (one byte
  // more) differ in nothing but size, and the limit is inclusive.
  exact.resize(2'097'152, ' ');
  put("exact.json", exact);
  put("over.json", exact + " ");
  put("array.json", "[1]");
  put("nosteps.json", R"({"note":1})");
  put("focus.json", R"({"steps":[{"op":"focus_input"}]})");
  put("broken.json", "{");
  // The link leads to a profile that is itself accepted, so its refusal below can only come from
  // being a link. Opening the FIFO in the ordinary blocking way would hang the test, as nothing
  // writes to it.
  ASSERT_EQ(::symlink((root_ + "/daily.json").c_str(), (root_ + "/link.json").c_str()), 0);
  ASSERT_EQ(::mkfifo((root_ + "/fifo.json").c_str(), 0600), 0);

  Json reply = show("daily");
  EXPECT_EQ(reply["name"], "daily");
  EXPECT_EQ(reply["profile"], Json::parse(kProfile));
  EXPECT_EQ(show("exact")["ok"], true);
  // A run answers with the replay's own reply, hence the operation name; in a dry run the planned
  // steps count as completed.
  reply = runProfile("daily");
  EXPECT_EQ(reply["operation"], "trajectory_replay");
  EXPECT_EQ(reply["status"], "planned");
  EXPECT_EQ(reply["completed_steps"], 1);
  EXPECT_EQ(runProfile("daily", false)["status"], "completed");

  for (const char* name : {"over", "link", "fifo", "missing", "broken"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(show(name).dump(), kUnavailable);
    EXPECT_EQ(runProfile(name).dump(), kUnavailable);
  }
  // The same file gets different answers: show treats a document that is no object as unavailable,
  // while run reports the absent steps array.
  EXPECT_EQ(show("array").dump(), kUnavailable);
  const Json noSteps = Json::parse(
      R"({"code":"invalid_profile","message":"local profile must contain a steps array"})");
  EXPECT_EQ(runProfile("array")["error"], noSteps);
  EXPECT_EQ(runProfile("nosteps")["error"], noSteps);
  // This file has a steps array, so it passes the profile check and is refused by the trajectory's
  // check of its operations.
  EXPECT_EQ(runProfile("focus")["error"]["code"], "invalid_trajectory");

  // Giving a file to another user needs root. Root could read it regardless of its mode, so the
  // refusal must come from the owner check.
  if (::geteuid() == 0) {
    put("theirs.json", kProfile);
    ASSERT_EQ(::chown((root_ + "/theirs.json").c_str(), 65534, 65534), 0);
    EXPECT_EQ(show("theirs").dump(), kUnavailable);
  }
}

TEST_F(ProfilesTest, ASharedFolderIsRefusedByEveryOperation) {
  ASSERT_EQ(list()["ok"], true);
  put("daily.json", kProfile);
  ASSERT_EQ(::chmod(root_.c_str(), 0770), 0);
  EXPECT_EQ(list()["error"],
            Json({{"code", "profile_list_failed"},
                  {"message", "local profiles are unavailable: " + root_ +
                                  " is open to its group or others (mode 0770): make it owner-only (chmod 700)"}}));
  // Only the listing explains the shared folder; show and run give the uniform reply although the
  // profile itself is valid.
  EXPECT_EQ(show("daily").dump(), kUnavailable);
  EXPECT_EQ(runProfile("daily").dump(), kUnavailable);
  // The refusals leave the mode as it was. Once the owner restores 0700 the same engine works
  // again, so the folder is judged anew on each request.
  EXPECT_EQ(modeOf(root_), 0770u);
  ASSERT_EQ(::chmod(root_.c_str(), 0700), 0);
  EXPECT_EQ(show("daily")["ok"], true);
  EXPECT_EQ(runProfile("daily")["ok"], true);
}

TEST_F(ProfilesTest, ShowingCreatesNothingAndARelativeHomeIsIgnored) {
  // Unlike a listing, showing a profile must not create the folder as a side effect.
  EXPECT_EQ(show("daily").dump(), kUnavailable);
  EXPECT_FALSE(fs::exists(root_));

  useProfileHome("rel");
  const std::string fallback = home_.path() + "/.local/share/orvanel/profiles";
  EXPECT_EQ(profileRoot(engine_->context().environment, engine_->context().folders), fallback);
  EXPECT_EQ(list()["count"], 0);
  EXPECT_EQ(modeOf(fallback), 0700u);
  EXPECT_FALSE(fs::exists(home_.path() + "/rel"));

  // Nothing creates the folder "a", so the path has to be normalized as text: "/a/.." cancels out
  // and the final "/." is dropped, which leaves root_.
  useProfileHome(home_.path() + "/a/../profiles/.");
  EXPECT_EQ(profileRoot(engine_->context().environment, engine_->context().folders), root_);
}

}  // namespace
}  // namespace orvanel::engine::testing
