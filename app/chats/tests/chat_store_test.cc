/*
 * Drives the chat store through its public calls and checks four things after each step: the list
 * it holds, the files on disk, the events it sent and the lines it traced. Loading tests plant
 * files first and then open a store, since files are read at opening. Saving tests change threads
 * and compare the list with the folder, often after putting a link or a folder in the way to make
 * a save or deletion fail. Session tests move a simulated clock to see which thread the next user
 * text joins. Taking the events also empties them, so each check covers what happened since the
 * last take.
 */
#include "app/chats/chat_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "app/chats/tests/chat_testing.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

using chats_testing::ChatStoreTest;
using chats_testing::setupFor;
using chats_testing::threadDocument;
using chats_testing::uuidOf;
using test_support::readFile;

using ChatLoading = ChatStoreTest;
using ChatSaving = ChatStoreTest;
using ChatSessions = ChatStoreTest;

// Every planted file but two breaks one loading rule, and the final list shows that the bad ones
// neither load nor stop the good ones from loading.
TEST_F(ChatLoading, KeepsOnlyReadableThreadFilesNamedByTheirOwnIds) {
  const std::string valid = uuidOf(1);
  plant(valid, 10);
  // The name and the id inside must agree; here neither id 2 nor id 3 may show up in the list.
  scratch_.write("chats/" + uuidOf(2) + ".json", threadDocument(uuidOf(3), 10));  // another id inside
  // Named in lower case, while the id inside is upper case.
  std::string lower = uuidOf(0xABC);
  // The id has letters among its digits, so lowering it gives a different name. The comparison
  // respects case, and this file is left out.
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  scratch_.write("chats/" + lower + ".json", threadDocument(uuidOf(0xABC), 10));
  scratch_.write("chats/notes.txt", threadDocument(valid, 10));
  scratch_.write("chats/" + uuidOf(4) + ".json", "{\"id\":\"" + uuidOf(4) + "\",");  // damaged
  scratch_.write("chats/" + uuidOf(5) + ".txt", threadDocument(uuidOf(5), 10));
  scratch_.write("chats/." + uuidOf(6) + ".json.Ab12Cd", threadDocument(uuidOf(6), 10));  // a staged copy
  // Opening a pipe that has no writer normally blocks, so a loader that opened it like a plain
  // file would hang here instead of failing.
  ASSERT_EQ(::mkfifo((folder() + "/" + uuidOf(7) + ".json").c_str(), 0600), 0);
  scratch_.write("outside/" + uuidOf(8) + ".json", threadDocument(uuidOf(8), 10));
  // The target is a well-formed document under the right name, so being a link is the only reason
  // to leave it out.
  scratch_.link(scratch_ / ("outside/" + uuidOf(8) + ".json"), "chats/" + uuidOf(8) + ".json");
  // Padded with spaces: one byte over the limit is skipped, the limit itself is read.
  std::string over = threadDocument(uuidOf(9), 10);
  // Trailing spaces are still valid JSON, which makes the size the only thing wrong with this
  // document.
  over.resize(kLargestChatFile + 1, ' ');
  scratch_.write("chats/" + uuidOf(9) + ".json", over);
  std::string limit = threadDocument(uuidOf(10), 5);
  limit.resize(kLargestChatFile, ' ');
  scratch_.write("chats/" + uuidOf(10) + ".json", limit);
  // Another user's file.
  scratch_.write("chats/" + uuidOf(11) + ".json", threadDocument(uuidOf(11), 10));
  ASSERT_EQ(::chown(file(uuidOf(11)).c_str(), 65534, 65534), 0);
  // A folder can carry a thread's file name too, and must be passed over like the other entries
  // that are not regular files.
  scratch_.folder("chats/" + uuidOf(12) + ".json");

  open();
  // Newest first: the first thread has time 10 and the one exactly at the size limit has time 5.
  EXPECT_EQ(ids(), (std::vector<std::string>{valid, uuidOf(10)}));
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_FALSE(store_->currentSession().has_value());
}

// Skipped files must not vanish without a word: each gets one traced line with its reason, while
// the owner of the store gets no event. The files stay as they were, even after a later save.
TEST_F(ChatLoading, ReportsEveryThreadFileItCannotLoadAndLeavesItInPlace) {
  plant(uuidOf(1), 10);
  std::string over = threadDocument(uuidOf(2), 10);
  over.resize(kLargestChatFile + 1, ' ');
  scratch_.write("chats/" + uuidOf(2) + ".json", over);
  scratch_.write("chats/" + uuidOf(3) + ".json", "{\"id\":\"" + uuidOf(3) + "\",");
  scratch_.write("chats/" + uuidOf(4) + ".json", threadDocument(uuidOf(5), 10));
  ASSERT_EQ(::mkfifo(file(uuidOf(6)).c_str(), 0600), 0);
  scratch_.write("outside/" + uuidOf(7) + ".json", threadDocument(uuidOf(7), 10));
  scratch_.link(scratch_ / ("outside/" + uuidOf(7) + ".json"), "chats/" + uuidOf(7) + ".json");
  // Only names that look like thread files are reported, so this one must add no line to the
  // expected list.
  scratch_.write("chats/notes.txt", "not a thread file, not reported");
  std::vector<std::string> expected = {
      uuidOf(2) + ".json: larger than 8388608 bytes",
      uuidOf(3) + ".json: not a readable chat thread",
      uuidOf(4) + ".json: holds the thread " + uuidOf(5),
      uuidOf(6) + ".json: not a regular file",
      uuidOf(7) + ".json: a link, not a file",
  };
  // Giving a file to another user needs root, so this case and its expected line are added
  // together or not at all.
  if (::geteuid() == 0) {
    scratch_.write("chats/" + uuidOf(8) + ".json", threadDocument(uuidOf(8), 10));
    ASSERT_EQ(::chown(file(uuidOf(8)).c_str(), 65534, 65534), 0);
    expected.push_back(uuidOf(8) + ".json: another user's file");
  }
  // Taken before the store opens, so that the comparison at the end covers both the loading and
  // the save.
  const std::vector<std::string> before = namesInFolder();

  std::vector<std::string> traced;
  ChatStoreSetup setup;
  setup.trace = [&traced](std::string_view line) { traced.emplace_back(line); };
  ChatStore& store = open(std::move(setup));
  EXPECT_EQ(ids(), std::vector<std::string>{uuidOf(1)});
  EXPECT_TRUE(takeEvents().empty());
  // A folder is read in no promised order. The expected lines are already in id order and share
  // one prefix, so sorting the traced ones makes the two lists comparable.
  std::sort(traced.begin(), traced.end());
  for (std::string& line : expected) line = "Chat thread file not loaded, left in place: " + line;
  EXPECT_EQ(traced, expected);

  // Saves and the trim leave them alone.
  store.append(uuidOf(1), "user", "more");
  std::vector<std::string> after = namesInFolder();
  EXPECT_EQ(after, before);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, each over 8 MiB, on a
  // failure.
  EXPECT_TRUE(readFile(file(uuidOf(2))) == over);
}

// Opening is a pure read: with no folder it yields an empty list and leaves the disk alone. A link
// at the folder's place is not followed, even when a good thread lies behind it.
TEST_F(ChatLoading, AMissingFolderOrALinkInItsPlaceLoadsNothingAndMakesNothing) {
  open();
  EXPECT_TRUE(store_->threads().empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));

  plant(uuidOf(1), 1);
  std::filesystem::rename(folder(), scratch_ / "real");
  scratch_.link(scratch_ / "real", "chats");
  open();
  EXPECT_TRUE(store_->threads().empty());
}

TEST_F(ChatLoading, OrdersByUpdateNewestFirstThenBySaving) {
  plant(uuidOf(1), 20);
  plant(uuidOf(2), 10);
  plant(uuidOf(3), 30);
  // A document without a time is treated as if it had this earliest one, so this thread and the
  // next tie for last place.
  plant(uuidOf(4), kEarliestChatTime);
  scratch_.write("chats/" + uuidOf(5) + ".json", "{\"version\":2,\"id\":\"" + uuidOf(5) + "\"}");  // no time at all
  open();
  std::vector<std::string> listed = ids();
  ASSERT_EQ(listed.size(), 5u);
  // Only the first three have a fixed order; the two tied threads are compared as a set below
  // because either may come first.
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3),
            (std::vector<std::string>{uuidOf(3), uuidOf(1), uuidOf(2)}));
  // Both at the earliest time, after every other thread.
  EXPECT_EQ(std::set<std::string>(listed.begin() + 3, listed.end()), (std::set<std::string>{uuidOf(4), uuidOf(5)}));
  // Saving moves a thread to the front: 3, 1, 2 becomes 2, 3, 1.
  store_->append(uuidOf(2), "user", "more");
  listed = ids();
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3),
            (std::vector<std::string>{uuidOf(2), uuidOf(3), uuidOf(1)}));
  // The list is never sorted again: a save with an older time still goes to the front.
  advance(-now());
  store_->append(uuidOf(5), "user", "late");
  EXPECT_EQ(ids().front(), uuidOf(5));
}

// The limit of 500 applies when saving, not when loading, so merely opening a store deletes
// nothing. The next save then drops the threads at the end of the list together with their files.
TEST_F(ChatLoading, LoadsEveryFileButKeepsFiveHundredAfterTheNextSave) {
  for (int i = 1; i <= 510; ++i) plant(uuidOf(i), i);
  open();
  ASSERT_EQ(store_->threads().size(), 510u);
  store_->append(uuidOf(510), "user", "x");
  // The save and the ten deletions that follow it are announced by a single change.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change"}));
  ASSERT_EQ(store_->threads().size(), 500u);
  EXPECT_EQ(ids().front(), uuidOf(510));
  // Thread i has time i, so keeping 500 of 510 leaves 510 down to 11 and drops 1 to 10.
  EXPECT_EQ(ids().back(), uuidOf(11));
  EXPECT_EQ(namesInFolder().size(), 500u);
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(std::filesystem::exists(file(uuidOf(i)))) << i;
  EXPECT_TRUE(std::filesystem::exists(file(uuidOf(11))));
}

TEST_F(ChatSaving, WritesAPrivateCompactDocumentInAPrivateFolder) {
  // None of the three folders on this path exists yet, so the first save has to make them all.
  ChatStore& store = open(setupFor(scratch_ / "new/deeper/chats"));
  const std::string id = store.recordUser("  book a\ttable   for two\n");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change"}));
  const std::string path = scratch_ / ("new/deeper/chats/" + id + ".json");
  const std::string text = readFile(path);
  // The file is byte for byte what the serializer gives for the listed thread, with no newline
  // after the closing brace.
  EXPECT_EQ(text, writeChatDocument(*store.thread(id)).value());
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(modeOf(path), 0600u);
  // Each folder made on the way gets the private mode, not just the last one.
  EXPECT_EQ(modeOf(scratch_ / "new/deeper/chats"), 0700u);
  EXPECT_EQ(modeOf(scratch_ / "new/deeper"), 0700u);
  EXPECT_EQ(modeOf(scratch_ / "new"), 0700u);
  const ChatThread thread = *store.thread(id);
  // The title is tidied: outer white space goes, inner runs become one space and the first letter
  // is raised. The message below keeps the text exactly as it was given.
  EXPECT_EQ(thread.title, "Book a table for two");
  EXPECT_EQ(thread.kind, ChatKind::kRequest);
  EXPECT_EQ(thread.updated, now());
  EXPECT_EQ(thread.messages,
            (std::vector<ChatMessage>{{"user", "  book a\ttable   for two\n", now(), {}, {}, {}}}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "new/deeper/chats")) {
    names.push_back(entry.path().filename());
  }
  // The thread's file stands alone in the folder, so no staged copy was left beside it.
  EXPECT_EQ(names, (std::vector<std::string>{id + ".json"}));
}

TEST_F(ChatSaving, RepairsAnOpenFolderAndReplacesALinkAtTheFileNameWithoutFollowingIt) {
  std::filesystem::create_directory(folder());
  ::chmod(folder().c_str(), 0755);
  ChatStore& store = open();
  const std::string id = store.recordUser("hello");
  // The folder was made with mode 0755 above; by the end of the first save it is closed to other
  // users.
  EXPECT_EQ(modeOf(folder()), 0700u);

  const std::string victim = scratch_.write("victim", "");
  std::filesystem::remove(file(id));
  // The store still holds the thread in memory while its file has been swapped for a link to an
  // outside file. Writing through the link would change that outside file.
  scratch_.link(victim, "chats/" + id + ".json");
  store.append(id, "user", "again");
  EXPECT_EQ(readFile(victim), "");
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link and could not tell whether it had
  // been replaced.
  ASSERT_EQ(::lstat(file(id).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Both messages are there although the first file was deleted, so the save writes the whole
  // thread from memory and does not build on the old file.
  EXPECT_EQ(parseChatDocument(readFile(file(id)))->messages.size(), 2u);
}

// No folder can be made below a regular file, so each save fails. The caller still gets an id from
// begin, and that id is the session, but no thread is listed under it.
TEST_F(ChatSaving, AFolderBelowAFileFailsTheSaveButBeginStillAnswers) {
  scratch_.write("f", "");
  ChatStore& store = open(setupFor(scratch_ / "f/x"));
  const std::string id = store.begin("x", ChatKind::kRequest);
  // The new id is not predictable, so only its length is compared with that of a known one.
  EXPECT_TRUE(chats_testing::uuidOf(0).size() == id.size());
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  EXPECT_TRUE(store.threads().empty());
  EXPECT_EQ(store.currentSession(), id);
}

// A change counts only once its file is in place. Two failures are provoked, one at the folder and
// one at the final rename, and both must leave the list, its order and the messages as they were.
TEST_F(ChatSaving, AFailedSaveLeavesTheListAndTheOldFileAndNoStagedCopy) {
  plant(uuidOf(1), 1);
  plant(uuidOf(2), 2);
  ChatStore& store = open();
  const std::string before = readFile(file(uuidOf(1)));
  // The folder is swapped for a link to it: the store writes into no folder reached through
  // a link.
  std::filesystem::rename(folder(), scratch_ / "real");
  scratch_.link(scratch_ / "real", "chats");
  store.append(uuidOf(1), "user", "more");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  EXPECT_EQ(ids(), (std::vector<std::string>{uuidOf(2), uuidOf(1)}));
  // The message that could not be saved is not kept in memory either, so the list and the file
  // still agree.
  EXPECT_EQ(store.thread(uuidOf(1))->messages.size(), 1u);
  EXPECT_EQ(readFile(scratch_ / ("real/" + uuidOf(1) + ".json")), before);
  // Two entries are the two thread files; a staged copy written through the link would make a
  // third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_ / "real"), {}), 2);

  // A folder standing at the thread's file name: the rename fails and its staged copy goes.
  std::filesystem::remove(folder());
  // Removing the link above left its target alone, so the real folder can move back to its place.
  std::filesystem::rename(scratch_ / "real", folder());
  std::filesystem::remove(file(uuidOf(1)));
  // Writing a file inside makes a folder at the thread's own name, and a file cannot be renamed
  // over a folder.
  scratch_.write("chats/" + uuidOf(1) + ".json/inside", "kept");
  store.append(uuidOf(1), "user", "more");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  EXPECT_EQ(namesInFolder(), (std::vector<std::string>{uuidOf(1) + ".json", uuidOf(2) + ".json"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{uuidOf(2), uuidOf(1)}));
}

// The save itself succeeds here and only the trim after it fails. With 502 threads and room for
// 500, threads 1 and 2 should go, oldest first; the failure on 1 stops the trim before it reaches
// 2.
TEST_F(ChatSaving, ATrimWhoseDeletionFailsStopsWithTheSaveSentence) {
  for (int i = 1; i <= 502; ++i) plant(uuidOf(i), i);
  ChatStore& store = open();
  // The two oldest fall off; the file of the first to go cannot be removed.
  std::filesystem::remove(file(uuidOf(1)));
  // A folder that is not empty cannot be removed as a file, which makes the deletion fail.
  scratch_.write("chats/" + uuidOf(1) + ".json/inside", "kept");
  store.append(uuidOf(502), "user", "x");
  // The failed trim gives the error alone, with no change event, even though the new message was
  // written, as the last check shows.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  EXPECT_EQ(store.threads().size(), 501u);  // the failed one is off the list, its file stays
  EXPECT_EQ(ids().back(), uuidOf(2));
  EXPECT_TRUE(std::filesystem::exists(file(uuidOf(1)) + "/inside"));
  EXPECT_EQ(parseChatDocument(readFile(file(uuidOf(502))))->messages.size(), 2u);
}

// Every thread the store writes can be loaded again: a user utterance that would not fit
// goes on in a new thread, any other change that would not fit fails visibly, and a reload
// after each step finds exactly what the store holds.
TEST_F(ChatSaving, AThreadNeverOutgrowsWhatLoadingReadsAndNothingIsLostSilently) {
  std::vector<std::string> traced;
  const auto traceInto = [&traced](ChatStoreSetup setup) {
    setup.trace = [&traced](std::string_view line) { traced.emplace_back(line); };
    return setup;
  };
  // The threads by id: every save here happens at the same time, so order is not compared.
  const auto byId = [](std::vector<ChatThread> threads) {
    std::sort(threads.begin(), threads.end(),
              [](const ChatThread& a, const ChatThread& b) { return a.id < b.id; });
    return threads;
  };
  // Opens a second store on the same folder and returns what it loads, which shows what a restart
  // would find. If opening fails, the check is recorded and an empty list comes back instead of a
  // crash.
  const auto reloaded = [this, &byId] {
    ChatStoreSetup setup = setupFor(folder());
    setup.clock = &clock_;
    Result<std::unique_ptr<ChatStore>> again = ChatStore::open(std::move(setup));
    EXPECT_TRUE(again.ok());
    return byId(again.ok() ? again.value()->threads() : std::vector<ChatThread>{});
  };
  // Two of these take 6291456 bytes and stay under the limit of 8388608; a third would bring the
  // thread to 9437184.
  const std::string third(3 * 1024 * 1024, 'w');  // three of these fit in no thread

  ChatStore& store = open(traceInto({}));
  const std::string first = store.recordUser(third + "1");
  EXPECT_EQ(store.recordUser(third + "2"), first);
  EXPECT_EQ(reloaded(), byId(store.threads()));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change", "change"}));

  // The next utterance begins a new thread, which becomes the session.
  const std::string second = store.recordUser(third + "3");
  EXPECT_NE(second, first);
  EXPECT_EQ(store.currentSession(), second);
  EXPECT_EQ(traced, std::vector<std::string>{"Chat " + first +
                                             " is full; the conversation goes on in a new thread"});
  // Moving on to a new thread counts as one ordinary save: the full thread causes no error event.
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"change"});
  EXPECT_EQ(reloaded(), byId(store.threads()));
  EXPECT_EQ(store.thread(first)->messages.size(), 2u);
  EXPECT_EQ(store.thread(second)->messages.size(), 1u);

  // A reply that does not fit its thread is refused as a failed save, file and list unchanged.
  traced.clear();
  const std::string firstFile = readFile(file(first));
  // Only a user's utterance may move on to a new thread. A reply belongs to the thread it names,
  // so 6 MiB plus 3 MiB is refused here.
  store.append(first, "assistant", third);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  ASSERT_EQ(traced.size(), 1u);
  // rfind with position 0 tests only whether the line starts this way, which leaves the size after
  // it unchecked.
  EXPECT_EQ(traced[0].rfind("Chat " + first + " not saved: its file would be ", 0), 0u)
      << traced[0];
  EXPECT_EQ(store.thread(first)->messages.size(), 2u);
  EXPECT_EQ(readFile(file(first)), firstFile);
  EXPECT_EQ(reloaded(), byId(store.threads()));

  // A text too large for any thread is refused the same way and leaves no file.
  const std::string alone = store.begin(std::string(kLargestChatFile, 'x'), ChatKind::kRequest);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{std::string("error: ") + kChatSaveFailed}));
  // The text alone fills the limit and the JSON around it goes over. The id is still returned, but
  // it names no thread.
  EXPECT_FALSE(store.thread(alone).has_value());
  EXPECT_FALSE(std::filesystem::exists(file(alone)));
  EXPECT_EQ(reloaded(), byId(store.threads()));

  // The same rule holds in memory.
  ChatStore& memory = open(setupFor(folder(), true));
  const std::string kept = memory.recordUser(third);
  memory.recordUser(third);
  EXPECT_NE(memory.recordUser(third), kept);
  EXPECT_EQ(memory.threads().size(), 2u);
}

// An in-memory store neither reads the folder nor writes to it, yet it follows the same limit on
// the number of threads.
TEST_F(ChatSaving, InMemoryNeverTouchesTheFolderAndKeepsFiveHundred) {
  plant(uuidOf(1), 1);
  ChatStore& store = open(setupFor(folder(), true));
  EXPECT_TRUE(store.threads().empty());
  for (int i = 0; i < 501; ++i) store.begin("t" + std::to_string(i), ChatKind::kRequest);
  EXPECT_EQ(store.threads().size(), 500u);
  // Titles run from T0 to T500, which is 501 threads, so the newest stands in front and one has
  // been dropped.
  EXPECT_EQ(store.threads().front().title, "T500");
  EXPECT_EQ(namesInFolder(), (std::vector<std::string>{uuidOf(1) + ".json"}));

  ChatStore& other = open(setupFor(scratch_ / "never", true));
  other.recordUser("x");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "never"));
}

// Every changing call is tried on a read-only store. Each must be ignored quietly, with no error
// event, and the planted file must stay the same byte for byte.
TEST_F(ChatSaving, AReadOnlyStoreChangesNothingButBeginStillNamesASession) {
  plant(uuidOf(1), 1);
  ChatStore& store = open(setupFor(folder(), false, true));
  EXPECT_TRUE(store.readOnly());
  const std::string before = readFile(file(uuidOf(1)));
  const std::string id = store.begin("x", ChatKind::kTask);
  // The session is set even though nothing is listed, so a caller can go on with the id it was
  // given.
  EXPECT_EQ(store.currentSession(), id);
  EXPECT_NE(store.recordUser("y"), id);  // no thread has the id, so a new one begins
  store.append(uuidOf(1), "user", "x");
  store.addTask(uuidOf(1), "t", ChatKind::kTask, std::nullopt);
  store.update(uuidOf(1), ChatKind::kSkill, std::nullopt, std::nullopt);
  EXPECT_FALSE(store.deleteThread(uuidOf(1)));
  EXPECT_EQ(ids(), (std::vector<std::string>{uuidOf(1)}));
  EXPECT_EQ(readFile(file(uuidOf(1))), before);
  EXPECT_EQ(namesInFolder().size(), 1u);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ChatSaving, DeletesTheFileAndForgetsTheSession) {
  ChatStore& store = open();
  const std::string id = store.recordUser("hi");
  takeEvents();
  EXPECT_TRUE(store.deleteThread(id));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change"}));
  EXPECT_FALSE(store.currentSession().has_value());
  EXPECT_FALSE(std::filesystem::exists(file(id)));
  // The thread is gone by now, so a second deletion answers false and sends no event.
  EXPECT_FALSE(store.deleteThread(id));
  EXPECT_TRUE(takeEvents().empty());

  // A file already gone is no failure; one that cannot be removed keeps the thread.
  const std::string gone = store.recordUser("x");
  std::filesystem::remove(file(gone));
  const std::string stuck = store.begin("y", ChatKind::kRequest);
  std::filesystem::remove(file(stuck));
  // Puts a folder with content where the file was, so the store cannot remove it.
  scratch_.write("chats/" + stuck + ".json/inside", "kept");
  takeEvents();
  EXPECT_TRUE(store.deleteThread(gone));
  EXPECT_FALSE(store.deleteThread(stuck));
  // The first event belongs to the thread whose file was already gone, the second to the one that
  // could not be removed and therefore stays listed.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change", std::string("error: ") + kChatDeleteFailed}));
  EXPECT_EQ(ids(), (std::vector<std::string>{stuck}));
}

// A user text joins the current thread if less than 600 seconds have passed since its last
// activity. At 599 it joins and at exactly 600 it begins a new thread. Each message that joins
// starts the count again.
TEST_F(ChatSessions, FollowTheSixHundredSecondRule) {
  ChatStore& store = open();
  const std::string a = store.recordUser("hi");
  advance(599);
  EXPECT_EQ(store.recordUser("again"), a);
  advance(600);
  const std::string b = store.recordUser("third");
  EXPECT_NE(b, a);
  store.append(b, "assistant", " ");  // white space alone is a message
  EXPECT_EQ(store.thread(b)->messages.size(), 2u);
  advance(599);
  EXPECT_EQ(store.recordUser("within the reply's window"), b);
  advance(-5000);  // a clock that went back counts as less
  EXPECT_EQ(store.recordUser("back in time"), b);
  // Ending the session overrides the clock: no time passes before the next text, yet it begins a
  // new thread.
  store.endSession();
  EXPECT_FALSE(store.currentSession().has_value());
  const std::string c = store.recordUser("fourth");
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(store.currentSession(), c);

  std::vector<std::string> texts;
  const ChatThread thread = *store.thread(a);
  for (const ChatMessage& message : thread.messages) texts.push_back(message.text);
  // Texts sent after the thread's window had closed must not have reached it.
  EXPECT_EQ(texts, (std::vector<std::string>{"hi", "again"}));
}

TEST_F(ChatSessions, EmptyTextsAndUnknownThreads) {
  ChatStore& store = open();
  // Without a session an empty text begins a thread titled "Conversation".
  const std::string a = store.recordUser("");
  EXPECT_EQ(store.thread(a)->title, "Conversation");
  // The empty text that began the thread is still kept as its first message.
  EXPECT_EQ(store.thread(a)->messages.size(), 1u);
  takeEvents();
  // With an active session it returns the thread and adds nothing.
  EXPECT_EQ(store.recordUser(""), a);
  EXPECT_EQ(store.thread(a)->messages.size(), 1u);
  // An empty reply, an unknown thread and no thread at all are ignored without an event, so
  // callers need not check for them first.
  store.append(a, "assistant", "");
  store.append(uuidOf(99), "assistant", "x");
  store.append(std::nullopt, "assistant", "x");
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(store.thread(a)->messages.size(), 1u);
}

// The age of a session depends on what is said in its own thread. The two appends at 500 seconds
// must not count; if either did, the age below would be 200 and the text would join.
TEST_F(ChatSessions, OnlySpeechInTheCurrentThreadKeepsItActive) {
  ChatStore& store = open();
  const std::string other = store.recordUser("other");
  store.endSession();
  const std::string current = store.recordUser("current");
  advance(500);
  store.append(other, "assistant", "a reply elsewhere");
  store.append(current, "task", "an entry-like line");
  advance(200);  // 700 s after the last activity of the current thread
  EXPECT_NE(store.recordUser("later"), current);

  // Selecting a thread counts as activity.
  store.selectSession(other);
  advance(599);
  EXPECT_EQ(store.recordUser("joins"), other);
  // Selecting an id that no thread has is ignored, and the earlier session stays.
  store.selectSession(uuidOf(98));
  EXPECT_EQ(store.currentSession(), other);
}

// The folder comes from the argument, then from the environment variable, then from the user's
// data folder. In test mode the data folder is refused, so that a test cannot reach real chats.
TEST(ChatStoreFolder, ChoosesTheFolderAndRefusesTheUsersDataInTestMode) {
  test_support::TempDirectory scratch;
  const SimulatedClock clock;
  const std::string home = scratch / "home";
  const std::string data = home + "/.local/share/orvanel-corvantis/chats";
  // One row of the table; the folder is compared only in rows where opening succeeds.
  struct Case {
    const char* name;
    std::optional<std::string> directory;
    Environment environment;
    bool inMemory;
    std::string folder;
    bool refused;
  };
  const Case cases[] = {
      {"default", std::nullopt, {}, false, data, false},
      {"environment", std::nullopt, {{"CORVANTIS_CHATS_DIR", scratch / "env"}}, false, scratch / "env", false},
      {"empty counts as unset", std::nullopt, {{"CORVANTIS_CHATS_DIR", ""}}, false, data, false},
      {"argument first", scratch / "arg", {{"CORVANTIS_CHATS_DIR", scratch / "env"}}, false, scratch / "arg", false},
      {"test mode, temporary folder", std::nullopt,
       {{"CORVANTIS_TEST", "1"}, {"CORVANTIS_CHATS_DIR", scratch / "env"}}, false, scratch / "env", false},
      {"test mode, data folder", std::nullopt, {{"CORVANTIS_TEST", "1"}}, false, data, true},
      {"test mode, in memory too", std::nullopt, {{"CORVANTIS_TEST", "1"}, {"CORVANTIS_CHATS_DIR", ""}}, true, data,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatStoreSetup setup;
    setup.clock = &clock;
    setup.directory = c.directory;
    setup.inMemory = c.inMemory;
    setup.environment = c.environment;
    // The data folder is worked out from a home inside the scratch folder, so even the default row
    // points at no real user's data.
    setup.data = resolveProgramFolders(Program::kApp, c.environment, home).data;
    Result<std::unique_ptr<ChatStore>> store = ChatStore::open(std::move(setup));
    if (c.refused) {
      ASSERT_FALSE(store.ok());
      EXPECT_EQ(store.error(), "tests must use a temporary ChatStore");
      continue;
    }
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value()->directory(), c.folder);
  }
  // Opening stores on the default path made nothing there, not even the home folder.
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace orvanel::app
