/*
 * Exercises withLockedCache on real files: it takes a lock, loads the cache, hands it to a body
 * and saves what the body leaves. The tests check which files and modes this creates, what is
 * refused before the body runs, and when a save is skipped. A save is staged under another name
 * and put in place by renameat, which UsageCacheFileSystem lets a test replace, either to make it
 * fail or to count the saves. Within a test, a first call often seeds the cache that the next one
 * loads.
 */
#include "engine/usage/usage_cache_storage.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

using test_support::TempDirectory;

// lstat reports on a link itself, not on its target. The mask 07777 also keeps the setuid, setgid
// and sticky bits, so a comparison with 0700 shows that none of them is set.
int modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return static_cast<int>(info.st_mode & 07777);
}

// Directory order is unspecified, hence the sort. Comparing the complete list of names, hidden
// ones included, is how the tests notice a staged file left behind.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the record for /l/a.jsonl an offset of 7, creating it if needed. On a cache that already
// holds exactly this, the body changes nothing.
ToolStatus storeOneRecord(const std::string& location, const UsageCacheFileSystem& fileSystem = {}) {
  return withLockedCache(
      location,
      [](NativeUsageCache& cache) {
        cache.files["/l/a.jsonl"].offset = 7;
        return toolSuccess();
      },
      fileSystem);
}

TEST(UsageCacheStorage, MakesPrivateFoldersAnEmptyLockAndTheCache) {
  TempDirectory root;
  const std::string location = root.path("u/v/c.json");
  ASSERT_TRUE(storeOneRecord(location));
  // Every folder that had to be created gets the private mode, not just the innermost one.
  EXPECT_EQ(modeOf(root.path("u")), 0700);
  EXPECT_EQ(modeOf(root.path("u/v")), 0700);
  EXPECT_EQ(modeOf(location), 0600);
  EXPECT_EQ(modeOf(location + ".lock"), 0600);
  // The lock file carries no content and stays in the folder after the run, so it belongs in the
  // listing checked next.
  EXPECT_EQ(std::filesystem::file_size(location + ".lock"), 0u);
  EXPECT_EQ(namesIn(root.path("u/v")), (std::vector<std::string>{"c.json", "c.json.lock"}));
  // The next run loads what the first one saved.
  ASSERT_TRUE(withLockedCache(location, [](NativeUsageCache& cache) {
    EXPECT_EQ(cache.files.at("/l/a.jsonl").offset, 7u);
    return toolSuccess();
  }));
}

// Each case sets up one reason for refusal. The chmod calls to 0700 and 0600 put the rest in an
// acceptable state, so that the result comes from the condition the case is named after. Existing
// files and folders with wrong permissions are refused, not repaired.
TEST(UsageCacheStorage, RefusesUnsafeFoldersFilesAndContent) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDirectory&)> prepare;  // returns the location
    const char* code;
    std::string messageStart;  // "{root}/" stands for the scratch folder
    bool fileUnchanged;  // the cache file's content stays as prepared
  };
  const std::vector<Case> cases = {
      {"a link on the path",
       [](const TempDirectory& root) {
         // The target is a real folder, and the message names the link itself, as that is the
         // component to replace.
         root.folder("target");
         root.link(root.path("target"), "c2link");
         return root.path("c2link/c.json");
       },
       "usage_cache_permissions",
       "usage cache path contains an unsafe component: {root}/c2link is a link: put a real folder in its place", false},
      {"a file where a folder belongs",
       [](const TempDirectory& root) {
         root.write("plain", "x");
         return root.path("plain/c.json");
       },
       "usage_cache_permissions",
       "usage cache path contains an unsafe component: {root}/plain is not a folder: move it aside", false},
      {"a folder open to others",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0755);
         return root.path("u/c.json");
       },
       "usage_cache_permissions",
       "usage cache directory must be owner-owned and private: {root}/u is open to its group or others (mode 0755): "
       "make it owner-only (chmod 700)",
       false},
      {"a cache readable by others",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         // A cache with an unknown schema would normally be replaced, so finding the content
         // unchanged shows that the permission check comes before any save.
         const std::string cache = root.write("u/c.json", R"({"schema":"x"})");
         ::chmod(cache.c_str(), 0644);
         return cache;
       },
       "usage_cache_permissions", "usage cache must be singly linked, owner-owned, private, and bounded",
       true},
      {"a cache with a second link",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         // A second hard link would let the same content be reached and changed under another
         // name, outside this folder's rules.
         const std::string cache = root.write("u/c.json", R"({"schema":"x"})");
         ::chmod(cache.c_str(), 0600);
         ::link(cache.c_str(), root.path("u/other").c_str());
         return cache;
       },
       "usage_cache_permissions", "usage cache must be singly linked, owner-owned, private, and bounded",
       true},
      {"a cache of 64 MiB and one byte",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         const std::string cache = root.path("u/c.json");
         // 64 MiB is 67,108,864 bytes, so this is the smallest size over the limit. resize_file
         // extends the file without writing data. The case does not ask for an unchanged file,
         // which spares reading it twice.
         std::filesystem::resize_file(root.write("u/c.json", ""), 67108865);
         ::chmod(cache.c_str(), 0600);
         return cache;
       },
       "usage_cache_permissions", "usage cache must be singly linked, owner-owned, private, and bounded",
       false},
      {"a lock of two bytes",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         ::chmod(root.write("u/c.json.lock", "xx").c_str(), 0600);
         // There is no cache file in this case: the lock is checked on its own and has its own
         // message.
         return root.path("u/c.json");
       },
       "usage_cache_permissions",
       "usage cache lock must be singly linked, owner-owned, private, and bounded", false},
      {"a FIFO as the cache",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         ::mkfifo(root.path("u/c.json").c_str(), 0600);
         // A plain blocking open of a FIFO for reading waits for a writer, so code that did this
         // would hang the test instead of failing it.
         return root.path("u/c.json");
       },
       "usage_cache_permissions", "usage cache must be singly linked, owner-owned, private, and bounded",
       false},
      {"a cache that is a link",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         // A link in place of the cache file has another code than a link among its folders: here
         // the message is the system's text for ELOOP, the error that open gives for a link when
         // told not to follow it.
         root.link(root.write("elsewhere", "{}"), "u/c.json");
         return root.path("u/c.json");
       },
       "usage_cache_invalid", std::strerror(ELOOP), false},
      {"a cache that is not JSON",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         const std::string cache = root.write("u/c.json", "not json");
         ::chmod(cache.c_str(), 0600);
         return cache;
       },
       "usage_cache_invalid", "usage cache JSON is invalid", true},
      {"an empty cache file",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         // An empty file is not the same as a missing one: it is invalid JSON and is refused,
         // whereas a missing cache starts out empty.
         const std::string cache = root.write("u/c.json", "");
         ::chmod(cache.c_str(), 0600);
         return cache;
       },
       "usage_cache_invalid", "usage cache JSON is invalid", true},
      {"a cache owned by another user",
       [](const TempDirectory& root) {
         ::chmod(root.folder("u").c_str(), 0700);
         const std::string cache = root.write("u/c.json", "{}");
         ::chmod(cache.c_str(), 0600);
         // Only root may give a file to another user, so any other account takes the branch below.
         if (const passwd* nobody = ::getpwnam("nobody"); nobody != nullptr && ::geteuid() == 0) {
           EXPECT_EQ(::chown(cache.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         } else {
           ::chmod(cache.c_str(), 0640);  // not as root: the same rule refuses it by its mode
         }
         return cache;
       },
       "usage_cache_permissions", "usage cache must be singly linked, owner-owned, private, and bounded",
       true},
      {"a relative location", [](const TempDirectory&) { return std::string("u/c.json"); },
       "usage_cache_path_invalid", "usage cache path is invalid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory root;
    const std::string location = c.prepare(root);
    std::string before;
    // Read only where the case asks for it: other cases have no cache file at all, or a FIFO whose
    // reading would block.
    if (c.fileUnchanged) before = test_support::readFile(location);
    bool bodyRan = false;
    const ToolStatus status = withLockedCache(location, [&](NativeUsageCache&) {
      bodyRan = true;
      return toolSuccess();
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, c.code);
    std::string expected = c.messageStart;
    // The seven characters replaced include the slash, so root.path("") has to supply the one at
    // the end of the folder.
    if (const std::size_t at = expected.find("{root}/"); at != std::string::npos) {
      expected.replace(at, 7, root.path(""));
    }
    // rfind from position 0 is a test for a prefix, so a message may go on after the expected
    // text.
    EXPECT_EQ(status.error().message.rfind(expected, 0), 0u) << status.error().message;
    // A refusal has to come before the body, which would otherwise do its work for a cache that
    // cannot be saved.
    EXPECT_FALSE(bodyRan);
    if (c.fileUnchanged) {
      EXPECT_EQ(test_support::readFile(location), before);
    }
  }
}

// A cache of another schema is not an error: its content is not carried through the decoder, and
// the body starts from an empty cache that is then saved in its place.
TEST(UsageCacheStorage, ACacheOfAnotherSchemaIsReplaced) {
  TempDirectory root;
  ::chmod(root.folder("u").c_str(), 0700);
  const std::string cache = root.write("u/c.json", R"({"schema":"orvanel.usage-cache.v4","files":{"x":1}})");
  ::chmod(cache.c_str(), 0600);
  ASSERT_TRUE(storeOneRecord(cache));
  // The prefix fixes two traits of the written text: files comes before schema, and slashes inside
  // strings are escaped.
  EXPECT_EQ(test_support::readFile(root.path("u/c.json")).rfind(R"({"files":{"\/l\/a.jsonl":{)", 0), 0u);
}

TEST(UsageCacheStorage, AFailedRenameKeepsTheOldCacheAndLeavesNoStagedFile) {
  TempDirectory root;
  const std::string location = root.path("u/c.json");
  // The body does nothing, but a first run saves even an empty cache, so there is an old file to
  // preserve.
  ASSERT_TRUE(withLockedCache(location, [](NativeUsageCache&) { return toolSuccess(); }));
  const std::string before = test_support::readFile(root.path("u/c.json"));
  UsageCacheFileSystem failing;
  // Fails the way the system call does, with -1 and errno. The message checked below is the text
  // for EIO, so errno has to be kept before the staged file is removed, since that cleanup may
  // overwrite it.
  failing.renameat = [](int, const char*, int, const char*) {
    errno = EIO;
    return -1;
  };
  const ToolStatus status = storeOneRecord(location, failing);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, "usage_cache_write_failed");
  EXPECT_EQ(status.error().message, std::strerror(EIO));
  EXPECT_EQ(test_support::readFile(root.path("u/c.json")), before);
  EXPECT_EQ(namesIn(root.path("u")), (std::vector<std::string>{"c.json", "c.json.lock"}));
}

TEST(UsageCacheStorage, TheNextSaveRemovesTheStagedCopyOfAKilledSaver) {
  TempDirectory root;
  const std::string location = root.path("u/c.json");
  ASSERT_TRUE(withLockedCache(location, [](NativeUsageCache&) { return toolSuccess(); }));
  // A staged copy is named with a dot, the cache's file name, another dot, a full UUID and .tmp.
  // The three names listed next each break one part of this: a shortened UUID, another cache's
  // name, and no .tmp at the end.
  const std::string abandoned = ".c.json.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp";
  // Names of other shapes are not this cache's staged copies and stay.
  const std::vector<std::string> others = {".c.json.0F8FAD5B.tmp", ".d.json.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp",
                                           ".c.json.0F8FAD5B-D9CB-469F-A165-70867728950E"};
  for (const std::string& name : others) ::close(::open(root.path("u/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
  ::close(::open(root.path("u/" + abandoned).c_str(), O_CREAT | O_WRONLY, 0600));
  // Storing a record changes the cache, so this run does save, and the cleanup goes with the save.
  ASSERT_TRUE(storeOneRecord(location));
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"c.json", "c.json.lock"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(root.path("u")), expected);
}

// Each save performs exactly one rename, so counting calls to renameat tells whether the cache was
// written, even when the new content would equal the old.
TEST(UsageCacheStorage, WritesTheCacheOnlyWhenItChanged) {
  struct Case {
    std::string name;
    std::string stored;  // "" for no stored cache
    bool changeRecord;   // whether the body changes the record it finds
    bool saved;
  };
  const std::string current = R"({"schema":"orvanel.usage-cache.v8","files":{}})";
  const std::string older = R"({"schema":"orvanel.usage-cache.v4","files":{"x":1}})";
  for (const Case& test : std::vector<Case>{
           {"no cache yet", "", false, true},
           {"an unchanged cache", current, false, false},
           {"a changed cache", current, true, true},
           {"a cache of another schema", older, false, true},
       }) {
    SCOPED_TRACE(test.name);
    TempDirectory root;
    const std::string location = root.path("u/c.json");
    // For the two cases with the current schema, storeOneRecord then rewrites the hand-made text
    // in the form a save produces. Without this step its key order alone would cause a save, and
    // the unchanged case could not show that one is skipped.
    if (!test.stored.empty()) {
      ::chmod(root.folder("u").c_str(), 0700);
      ::chmod(root.write("u/c.json", test.stored).c_str(), 0600);
      // Holds one record, stored through the ordinary save.
      ASSERT_TRUE(test.stored == older || storeOneRecord(location));
    }
    // Counting starts after the seeding above, so only the run under test contributes.
    int renames = 0;
    UsageCacheFileSystem counting;
    counting.renameat = [&renames](int from, const char* oldName, int to, const char* newName) {
      ++renames;
      return ::renameat(from, oldName, to, newName);
    };
    const bool changeRecord = test.changeRecord;
    ASSERT_TRUE(withLockedCache(
        location,
        [changeRecord](NativeUsageCache& cache) {
          // The seeded offset goes from 7 to 8.
          if (changeRecord) cache.files["/l/a.jsonl"].offset += 1;
          return toolSuccess();
        },
        counting));
    EXPECT_EQ(renames, test.saved ? 1 : 0);
    EXPECT_TRUE(std::filesystem::exists(location));
  }
}

TEST(UsageCacheStorage, RewritesAStoredTextThatIsNotWhatTheCacheWouldBeWritten) {
  // Each stored text decodes to the same two records, or the body changes them; the cache
  // is written unless its text would be exactly the stored bytes.
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> stored;  // from the written text
    std::function<void(NativeUsageCache&)> body;
    bool saved;
  };
  const auto same = [](const std::string& text) { return text; };
  const auto keep = [](NativeUsageCache&) {};
  // Edits the first occurrence. If the text sought is missing, the check names it, which points to
  // a change in the written form that these cases depend on.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The first five rows leave the records alone and vary the stored bytes; the last three keep the
  // bytes and vary the records at the end and at the start of the file, so a comparison that
  // stopped early would be noticed.
  for (const Case& test : std::vector<Case>{
           {"the written text", same, keep, false},
           {"a slash left unescaped", [&](const std::string& t) { return replaced(t, R"("\/l\/b.jsonl")", R"("/l/b.jsonl")"); },
            keep, true},
           {"a space after the first brace", [&](const std::string& t) { return replaced(t, "{", "{ "); }, keep, true},
           {"a final newline", [](const std::string& t) { return t + "\n"; }, keep, true},
           {"the schema before the files",
            [&](const std::string& t) {
              // The written text is a brace, the files member, then a comma and the schema.
              // Starting at 1 and ending before that comma yields just the files member, which is
              // put back after the schema.
              const std::string files = t.substr(1, t.find(R"(,"schema")") - 1);
              return R"({"schema":"orvanel.usage-cache.v8",)" + files + "}";
            },
            keep, true},
           {"a record added after the last", same, [](NativeUsageCache& cache) { cache.files["/l/c.jsonl"]; }, true},
           {"the last record removed", same, [](NativeUsageCache& cache) { cache.files.erase("/l/b.jsonl"); }, true},
           {"the first record changed", same, [](NativeUsageCache& cache) { cache.files["/l/a.jsonl"].offset = 8; },
            true},
       }) {
    SCOPED_TRACE(test.name);
    TempDirectory root;
    const std::string location = root.path("u/c.json");
    // Seeds two records, one with just an offset and one with nested JSON text, whose quotes have
    // to survive being stored inside a string.
    ASSERT_TRUE(withLockedCache(location, [](NativeUsageCache& cache) {
      cache.files["/l/a.jsonl"].offset = 7;
      cache.files["/l/b.jsonl"].latestRateJSON = R"({"primary":{"used_percent":5}})";
      return toolSuccess();
    }));
    const std::string written = test_support::readFile(location);
    const std::string stored = test.stored(written);
    ::chmod(root.write("u/c.json", stored).c_str(), 0600);
    NativeUsageCache expected;
    int renames = 0;
    UsageCacheFileSystem counting;
    counting.renameat = [&renames](int from, const char* oldName, int to, const char* newName) {
      ++renames;
      return ::renameat(from, oldName, to, newName);
    };
    ASSERT_TRUE(withLockedCache(
        location,
        [&](NativeUsageCache& cache) {
          // Shows that the altered text still decodes to both records, so a save is due to its
          // form and not to lost content.
          EXPECT_EQ(cache.files.size(), 2u);
          test.body(cache);
          // Keeps a copy of what the body left, which is encoded again below to work out the
          // expected file independently of the save.
          expected = cache;
          return toolSuccess();
        },
        counting));
    EXPECT_EQ(renames, test.saved ? 1 : 0);
    Result<std::string> text = encodeUsageCache(expected);
    ASSERT_TRUE(text);
    // After a save the file is exactly the encoded text; without one it must still be the stored
    // bytes.
    EXPECT_EQ(test_support::readFile(location), test.saved ? text.value() : stored);
  }
}

TEST(UsageCacheStorage, ReadsACacheOfSeveralMebibytesWhole) {
  // Larger than any buffer a read of the logs uses, and read in several pieces.
  TempDirectory root;
  const std::string location = root.path("u/c.json");
  // 3000 prefixes of 600 bytes come to 1.8 million bytes before encoding and the other fields; the
  // size check below makes sure that the file really exceeds 3 MiB. Being static, the constant can
  // be used in the lambdas without a capture.
  static constexpr std::uint64_t kRecords = 3000;
  ASSERT_TRUE(withLockedCache(location, [](NativeUsageCache& cache) {
    for (std::uint64_t index = 0; index < kRecords; ++index) {
      NativeUsageFile& record = cache.files["/logs/" + std::to_string(index) + ".jsonl"];
      record.offset = index;
      record.prefix = std::string(600, 'p');
    }
    return toolSuccess();
  }));
  ASSERT_GT(std::filesystem::file_size(location), 3u * 1048576);
  int renames = 0;
  UsageCacheFileSystem counting;
  counting.renameat = [&renames](int from, const char* oldName, int to, const char* newName) {
    ++renames;
    return ::renameat(from, oldName, to, newName);
  };
  ASSERT_TRUE(withLockedCache(
      location,
      [](NativeUsageCache& cache) {
        // Checked before the lookup below, because operator[] would add a missing record and hide
        // the loss.
        EXPECT_EQ(cache.files.size(), kRecords);
        EXPECT_EQ(cache.files["/logs/2999.jsonl"].offset, 2999u);
        return toolSuccess();
      },
      counting));
  // No save means that the loaded records encode to exactly the stored bytes, so no piece was lost
  // or joined in the wrong place.
  EXPECT_EQ(renames, 0);
}

// The body's error is passed on as it is, and its change to the cache is dropped. Only the lock
// file remains, since it is created before the body runs.
TEST(UsageCacheStorage, AFailedBodySavesNothing) {
  TempDirectory root;
  const std::string location = root.path("u/c.json");
  // The return type is spelled out because the body returns a bare error, from which the lambda
  // would otherwise deduce the error type instead of ToolStatus.
  const ToolStatus status = withLockedCache(location, [](NativeUsageCache& cache) -> ToolStatus {
    cache.files["/x"] = NativeUsageFile{};
    return LocalToolError{"usage_source_changed", "usage source changed while verifying cache"};
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, "usage_source_changed");
  EXPECT_EQ(namesIn(root.path("u")), (std::vector<std::string>{"c.json.lock"}));
}

TEST(UsageCacheStorage, ResolvesOnlyTheTmpAndVarAliases) {
  char resolved[1024];
  // On some systems /tmp is itself a link, so the expected path is taken from realpath instead of
  // being written out.
  ASSERT_NE(::realpath("/tmp", resolved), nullptr);
  EXPECT_EQ(canonicalCacheURL("/tmp/u/c.json"), std::string(resolved) + "/u/c.json");
  // /tmpx merely begins with the same letters: the alias has to match as a whole path component.
  EXPECT_EQ(canonicalCacheURL("/tmpx/c.json"), "/tmpx/c.json");
  EXPECT_EQ(canonicalCacheURL("/home/u/c.json"), "/home/u/c.json");
}

}  // namespace
}  // namespace orvanel::engine
