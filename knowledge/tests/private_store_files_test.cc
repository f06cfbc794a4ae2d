// The owner-only file rules: walks that never follow links, private folders, securing
// existing files without blocking, and exclusive publication.
#include "knowledge/store/private_store_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path_walk.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::modeOf;
using testing::TempFolder;
namespace P = PrivateStoreFiles;

// The refusal of the component `name` with `error`, followed by why.
std::string unsafeComponent(const std::string& name, int error, const std::string& why) {
  // The errno is printed from the constant, so the expected text follows the platform: ELOOP is 40
  // on Linux but 62 on macOS. On Linux a missing last component reads "missing (errno 2): ".
  return "Knowledge store path component is unsafe: " + name + " (errno " + std::to_string(error) +
         "): " + why;
}

// Two wordings for a link. This one is expected where componentSafePath ends on a link. The next
// one is expected where a folder is needed, which covers a middle component and any link that
// prepareDirectory meets.
constexpr char kNotFollowed[] = " is a link, which is never followed here: put what it names in its place";
constexpr char kLinkFolder[] = " is a link: put a real folder in its place";

// The walk must name the first component that fails, with the path up to that point, and not the
// path that was asked for. For "link/x" the refusal is about "link", and "x" is never mentioned.
TEST(PrivateStoreFiles, ComponentSafePathWalksWithoutFollowingLinks) {
  TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "real").c_str(), 0700), 0);
  // The link points to a real 0700 folder, so the refusals below can only come from its being a
  // link and not from what it leads to.
  ASSERT_EQ(::symlink((folder / "real").c_str(), (folder / "link").c_str()), 0);
  testing::writeFile(folder / "file", "x");
  struct Case {
    const char* name;
    std::string path;
    // This allowance covers the last component alone: "real/missing" passes with true, while
    // "gone/x" is refused with true because "gone" is in the middle.
    bool finalMayBeMissing;
    std::string expected;  // the returned path, or the error message
    bool ok;
  };
  // The second case normalizes step by step: the doubled slash and "." drop out, "real/.."
  // cancels, and the final "real/" loses its slash, which leaves the plain path of "real". The two
  // link cases differ in errno as well as in wording: ENOTDIR in the middle, ELOOP at the end.
  const std::vector<Case> cases = {
      {"real folders", folder / "real", false, folder / "real", true},
      {"dots and doubled slashes", folder.path() + "//real/./../real/", false, folder / "real",
       true},
      {"missing last allowed", folder / "real/missing", true, folder / "real/missing", true},
      {"missing last refused", folder / "real/missing", false,
       unsafeComponent("missing", ENOENT, folder / "real/missing: No such file or directory"), false},
      {"link in the middle", folder / "link/x", true, unsafeComponent("link", ENOTDIR, folder / "link" + kLinkFolder),
       false},
      {"link at the end", folder / "link", true, unsafeComponent("link", ELOOP, folder / "link" + kNotFollowed), false},
      {"file in the middle", folder / "file/x", true,
       unsafeComponent("file", ENOTDIR, folder / "file is not a folder: move it aside"), false},
      {"missing in the middle", folder / "gone/x", true,
       unsafeComponent("gone", ENOENT, folder / "gone: No such file or directory"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<std::string> walked = P::componentSafePath(c.path, c.finalMayBeMissing);
    // This must stop the test on a mismatch, since the branches below read value() or error()
    // according to c.ok, not according to what the walk returned.
    ASSERT_EQ(walked.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(walked.value(), c.expected);
    } else {
      EXPECT_EQ(walked.error().code, "store_path_unsafe");
      EXPECT_EQ(walked.error().message, c.expected);
    }
  }
}

TEST(PrivateStoreFiles, PathsUnderTmpStayAsTheyAre) {
  // On macOS /tmp is itself a link to /private/tmp. The walk must still accept a folder there and
  // return the path as it was spelled, not the resolved one.
  TempFolder folder("/tmp");
  KnowledgeResult<std::string> walked = P::componentSafePath(folder / "store", true);
  ASSERT_TRUE(walked.ok()) << walked.error().message;
  EXPECT_EQ(walked.value(), folder / "store");
  // The ".." cancels "lib", and the leading /var keeps its spelling, though it too is a link on
  // macOS.
  EXPECT_EQ(P::normalizedSecurityPath("/var/lib/../x"), "/var/x");
}

TEST(PrivateStoreFiles, ComponentSafePathDoesNotWaitOnANamedPipe) {
  TempFolder folder;
  // Nothing in this test opens the other end of the pipe, so a blocking open would show up as a
  // hang and not as a failed expectation.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  // Opening a FIFO read-only without O_NONBLOCK would wait for a writer forever.
  EXPECT_TRUE(P::componentSafePath(folder / "pipe", false).ok());
  // The walk above accepts a pipe as an existing last component. Securing is stricter and takes
  // regular files only.
  EXPECT_FALSE(P::secureExistingRegularFile(folder / "pipe"));
}

TEST(PrivateStoreFiles, PrepareDirectoryCreatesOrVerifiesPrivateFolders) {
  TempFolder folder;
  // A umask that takes the owner's write bit: the folders must still end up 0700.
  const mode_t previousMask = ::umask(0277);
  // Under this umask a plain mkdir with 0700 gives 0700 & ~0277 = 0500, and an owner other than
  // root could not then create "b" inside "a". The status is kept and checked only after the umask
  // is restored, because the umask belongs to the whole process and a failed ASSERT returns at
  // once.
  const KnowledgeStatus created = P::prepareDirectory(folder / "a/b");
  ::umask(previousMask);
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(modeOf(folder / "a"), 0700u);
  EXPECT_EQ(modeOf(folder / "a/b"), 0700u);

  struct stat before {};
  ASSERT_EQ(::stat((folder / "a/b").c_str(), &before), 0);
  // A second call on a good folder must only verify it. The same inode and mode afterwards show
  // that it was neither remade nor altered.
  ASSERT_TRUE(P::prepareDirectory(folder / "a/b").ok());
  struct stat after {};
  ASSERT_EQ(::stat((folder / "a/b").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);

  ASSERT_EQ(::mkdir((folder / "open").c_str(), 0755), 0);
  // The mode given to mkdir is cut by the umask (0755 under 077 becomes 0700), which would make
  // the folder private and the case pointless. chmod sets the bits exactly.
  ASSERT_EQ(::chmod((folder / "open").c_str(), 0755), 0);
  const KnowledgeStatus open = P::prepareDirectory(folder / "open");
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().code, "store_permissions_unsafe");
  EXPECT_EQ(open.error().message,
            "Knowledge store must be a private owner-owned directory, not a link: " + folder / "open" +
                " is open to its group or others (mode 0755): make it owner-only (chmod 700)");
  // An open folder is refused and left as it was. This differs from secureExistingRegularFile,
  // which tightens a file of the user's own from 0644 to 0600.
  EXPECT_EQ(modeOf(folder / "open"), 0755u);
}

TEST(PrivateStoreFiles, PrepareDirectoryRefusesLinksAndFiles) {
  TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((folder / "real").c_str(), (folder / "link").c_str()), 0);
  testing::writeFile(folder / "file", "");
  struct Case {
    const char* name;
    std::string path;
    std::string code;
    std::string message;
  };
  // The code tells where the fault lies. A link anywhere on the path stops the walk with
  // "store_path_unsafe", while a file found at the end is judged as the store folder itself and
  // gives "store_permissions_unsafe". Here a link gives ELOOP even in the middle, where
  // componentSafePath gives ENOTDIR.
  const std::vector<Case> cases = {
      {"the folder is a link", folder / "link", "store_path_unsafe",
       unsafeComponent("link", ELOOP, folder / "link" + kLinkFolder)},
      {"a parent is a link", folder / "link/k", "store_path_unsafe",
       unsafeComponent("link", ELOOP, folder / "link" + kLinkFolder)},
      {"the folder is a file", folder / "file", "store_permissions_unsafe",
       "Knowledge store must be a private owner-owned directory, not a link: " + folder /
           "file is not a folder: move it aside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KnowledgeStatus prepared = P::prepareDirectory(c.path);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().code, c.code);
    EXPECT_EQ(prepared.error().message, c.message);
  }
  // "link/k" would land at "real/k" if the link were followed, so its absence shows that nothing
  // was created through the link before the refusal.
  EXPECT_FALSE(P::lstatValue(folder / "real/k"));
}

TEST(PrivateStoreFiles, PrepareDirectoryRefusesAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chown((folder / "theirs").c_str(), 65534, 65534), 0);  // nobody
  const KnowledgeStatus prepared = P::prepareDirectory(folder / "theirs");
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().code, "store_permissions_unsafe");
  // The mode is 0700, so ownership is the only rule broken. The text can say "uid 0" outright
  // because the test goes on only when it runs as root.
  EXPECT_EQ(prepared.error().message, "Knowledge store must be a private owner-owned directory, not a link: " +
                                          folder / "theirs is owned by uid 65534, not by you (uid 0): make it "
                                                   "yours (chown) or move it aside");
}

TEST(PrivateStoreFiles, AnUnsafeOwnFolderOnTheWayIsNamedWithTheRuleItBreaks) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // the effective user's when it is theirs
    std::string why;
  };
  const uid_t self = ::geteuid();
  const Case cases[] = {
      {"open to writes by all", 0777, self, " is writable by others (mode 0777): close it to writes (chmod go-w)"},
      {"open to writes by its group", 0770, self,
       " is writable by its group (mode 0770): close it to writes (chmod go-w)"},
      {"another user's", 0700, 65534,
       " is owned by uid 65534, not by you (uid " + std::to_string(self) + "): make it yours (chown) or move it aside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root the foreign-owner row is passed over, and the two rows about modes still run.
    if (c.owner != self && self != 0) continue;  // only root can hand a folder to another user
    TempFolder folder;
    const std::string own = folder / "orvanel";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    // Set apart from mkdir so that the umask cannot take the very bits under test: 0777 under 022
    // would become 0755 and no longer be writable by others.
    ASSERT_EQ(::chmod(own.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(own.c_str(), c.owner, c.owner), 0);
    // The home is the system's; the program's own folder is judged.
    setPathTrust({{folder.path()}, {own}});
    const KnowledgeResult<std::string> walked = P::componentSafePath(own + "/knowledge/knowledge.sqlite3", true);
    const KnowledgeStatus prepared = P::prepareDirectory(own + "/knowledge");
    // The trust setting outlives the calls that use it, so it is reset before the first ASSERT. A
    // failed one would return early and leave this folder's trust in force for later tests.
    setPathTrust({});
    // One message serves both calls, as each stops at "orvanel" before it reaches the "knowledge"
    // folder, which does not exist. The fault is on the way to the store and not in the store
    // folder, hence "store_path_unsafe" from prepareDirectory too.
    const std::string message = unsafeComponent("orvanel", EACCES, own + c.why);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error().code, "store_path_unsafe");
    EXPECT_EQ(walked.error().message, message);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().code, "store_path_unsafe");
    EXPECT_EQ(prepared.error().message, message);
  }
}

TEST(PrivateStoreFiles, SecureExistingRegularFile) {
  TempFolder folder;
  // A missing file counts as success, since there is nothing to secure, and the call must not
  // create it.
  EXPECT_TRUE(P::secureExistingRegularFile(folder / "missing"));
  EXPECT_FALSE(P::lstatValue(folder / "missing"));

  testing::writeFile(folder / "mine", "x");
  ASSERT_EQ(::chmod((folder / "mine").c_str(), 0644), 0);
  EXPECT_TRUE(P::secureExistingRegularFile(folder / "mine"));
  EXPECT_EQ(modeOf(folder / "mine"), 0600u);

  testing::writeFile(folder / "target", "x");
  ASSERT_EQ(::chmod((folder / "target").c_str(), 0644), 0);
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
  EXPECT_FALSE(P::secureExistingRegularFile(folder / "link"));
  // chmod follows links, so a target still at 0644 shows that the refusal came before any change
  // of mode.
  EXPECT_EQ(modeOf(folder / "target"), 0644u);

  ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0700), 0);
  EXPECT_FALSE(P::secureExistingRegularFile(folder / "dir"));
}

TEST(PrivateStoreFiles, SafeLeafNames) {
  // The length of 3 is given because a string built from the bare literal would end at the zero
  // byte and test the name "a". 255 bytes is the longest name accepted. Only "." and ".." are
  // special among names made of dots, so "..." passes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {std::string(256, 'x'), false},
      {std::string(255, 'x'), true},
      {"carrier.tmp", true},
      {"...", true},
  };
  for (const auto& [name, safe] : cases) {
    // The size and the first 12 bytes are enough to tell the cases apart without printing 256
    // letters.
    SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes: " + name.substr(0, 12));
    EXPECT_EQ(P::safeLeaf(name), safe);
  }
}

class PublishDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(staging_.c_str(), 0700), 0);
    testing::writeFile(staging_ + "/part", "staged");
  }

  // The real fsync is the default, and a test can pass its own function to make the flush fail.
  // The destination's parent is always folder_.
  KnowledgeStatus publish(const std::string& destination, const P::DirectorySync& sync = ::fsync) {
    return P::publishDirectoryExclusive(staging_, destination, folder_.path(), "carrier_failed",
                                        "sync carrier", sync);
  }

  TempFolder folder_;
  // Initialized from folder_, so it must stay declared after it: members are initialized in the
  // order of their declaration.
  std::string staging_ = folder_ / ".staging";
};

TEST_F(PublishDirectoryTest, PublishesUnderTheNewName) {
  ASSERT_TRUE(publish(folder_ / "carrier").ok());
  EXPECT_EQ(testing::readFile(folder_ / "carrier/part"), "staged");
  // Publishing moves the folder and does not copy it, so the staging name must be gone.
  EXPECT_FALSE(P::lstatValue(staging_));
}

TEST_F(PublishDirectoryTest, NeverReplacesAnExistingDestination) {
  ASSERT_EQ(::mkdir((folder_ / "carrier").c_str(), 0700), 0);
  testing::writeFile(folder_ / "carrier/old", "old");
  const KnowledgeStatus published = publish(folder_ / "carrier");
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().code, "carrier_failed");
  EXPECT_EQ(published.error().message, "Refusing to replace an existing sync carrier");
  EXPECT_EQ(testing::readFile(folder_ / "carrier/old"), "old");
  // Both sides survive a refusal: the old destination keeps its file, and the staged data is still
  // there to publish under another name.
  EXPECT_EQ(testing::readFile(staging_ + "/part"), "staged");
}

TEST_F(PublishDirectoryTest, RefusalsLeaveTheStagingFolderInPlace) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string destination;
    std::string message;
  };
  // The cases share one staging folder, and the second leaves it at 0755. A case added after it
  // would have to restore 0700 first, or it would start with an unsafe staging folder.
  const std::vector<Case> cases = {
      {"bad destination name", [] {}, folder_.path() + "/..",
       "The sync carrier directory name is invalid"},
      {"staging open to others", [&] { ASSERT_EQ(::chmod(staging_.c_str(), 0755), 0); },
       folder_ / "c1", "The staged sync carrier directory is unsafe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const KnowledgeStatus published = publish(c.destination);
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().code, "carrier_failed");
    EXPECT_EQ(published.error().message, c.message);
    EXPECT_EQ(testing::readFile(staging_ + "/part"), "staged");
  }
}

TEST_F(PublishDirectoryTest, AFailedFlushAfterTheRenameIsCommitUnknown) {
  const KnowledgeStatus published = publish(folder_ / "carrier", [](int) { return -1; });
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().code, "publication_commit_unknown");
  EXPECT_EQ(published.error().message,
            "The sync carrier was published but directory durability is unknown; do not retry "
            "automatically");
  EXPECT_EQ(testing::readFile(folder_ / "carrier/part"), "staged");
}

}  // namespace
}  // namespace orvanel::knowledge
