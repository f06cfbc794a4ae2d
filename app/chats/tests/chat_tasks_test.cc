/*
 * Checks the task entries a chat thread carries beside its messages: how they are added, titled,
 * finished, removed and recovered, and how each step changes the thread's kind, status, result and
 * time. Most tests build a thread through the store and then compare it, and often its file, with
 * what is expected. Two further groups cover picking a result path out of a task's answer and the
 * one-time removal of chats with known fixture titles. That removal depends on a flag in the
 * preferences, which outlives the store.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/prefs/notification_center.h"
#include "app/chats/tests/chat_testing.h"
#include "app/chats/chat_store.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

using chats_testing::ChatStoreTest;
using chats_testing::uuidOf;
using test_support::readFile;

using ChatTasks = ChatStoreTest;

// A skill entry makes any of these threads a skill thread. A task entry turns a request into a
// task but does not lower a skill thread.
TEST_F(ChatTasks, AddingAnEntrySetsTheThreadsKind) {
  // Holds the thread's kind at the start, the kind of the entry added and the kind expected
  // afterwards.
  struct Case {
    ChatKind thread;
    ChatKind entry;
    ChatKind after;
  };
  const Case cases[] = {
      {ChatKind::kRequest, ChatKind::kTask, ChatKind::kTask},
      {ChatKind::kSkill, ChatKind::kTask, ChatKind::kSkill},
      {ChatKind::kRequest, ChatKind::kSkill, ChatKind::kSkill},
      {ChatKind::kTask, ChatKind::kSkill, ChatKind::kSkill},
      {ChatKind::kTask, ChatKind::kTask, ChatKind::kTask},
  };
  ChatStore& store = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(chatKindName(c.thread)) + " + " + std::string(chatKindName(c.entry)));
    const std::string id = store.begin("pay the rent", c.thread);
    // Moves the clock on from the beginning of the thread, so the checks below can tell the
    // entry's time from the time of the first message.
    advance(1);
    store.addTask(id, "t1", c.entry, std::nullopt);
    const ChatThread thread = *store.thread(id);
    EXPECT_EQ(thread.kind, c.after);
    // No title was given, so the entry takes the tidied text of the user's message.
    EXPECT_EQ(thread.messages.back(),
              (ChatMessage{"task", "Pay the rent", now(), ChatStatus::kRunning, "t1", c.entry}));
    EXPECT_EQ(thread.updated, now());
    EXPECT_EQ(chatThreadStatus(thread), ChatStatus::kRunning);
    EXPECT_EQ(readFile(file(id)), writeChatDocument(thread).value());
  }
}

TEST_F(ChatTasks, EntryTitlesComeFromTheGivenTitleOrTheLastUserMessage) {
  ChatStore& store = open();
  const std::string id = store.recordUser("first request");
  store.append(id, "user", "  second   request ");
  store.append(id, "assistant", "on it");
  store.addTask(id, "a", ChatKind::kTask, std::nullopt);
  // A title that starts like this is not shown; the entry gets the neutral word, not the user's
  // last message.
  store.addTask(id, "b", ChatKind::kTask, std::string("goal: something"));
  store.addTask(id, "c", ChatKind::kTask, std::string("  tidy\nup "));
  std::vector<std::string> texts;
  const ChatThread thread = *store.thread(id);
  for (const ChatMessage& message : thread.messages) {
    if (message.role == "task") texts.push_back(message.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Second request", "Conversation", "Tidy up"}));
  // Neither the assistant's reply nor the entries added since count, so the answer is still the
  // last user text.
  EXPECT_EQ(store.taskTitle(id), "Second request");
  EXPECT_EQ(store.taskTitle(uuidOf(9)), "Conversation");
  EXPECT_EQ(store.taskTitle(std::nullopt), "Conversation");
}

// Each entry is found by its task id and gets its own status, while the result belongs to the
// whole thread. Finishing without a result must not wipe the one an earlier entry left.
TEST_F(ChatTasks, FinishingSetsTheStatusAndKeepsAnEarlierResult) {
  ChatStore& store = open();
  const std::string id = store.begin("make a report", ChatKind::kRequest);
  store.addTask(id, "t1", ChatKind::kTask, std::nullopt);
  store.addTask(id, "t2", ChatKind::kTask, std::nullopt);
  takeEvents();
  advance(10);
  store.finishTask(id, "t1", ChatStatus::kDone, std::string("/x/r.pdf"));
  store.finishTask(id, "t2", ChatStatus::kFailed, std::nullopt);
  ChatThread thread = *store.thread(id);
  EXPECT_EQ(thread.result, "/x/r.pdf");
  // Index 0 is the user's message that began the thread, so the entries start at 1.
  EXPECT_EQ(thread.messages[1].status, ChatStatus::kDone);
  EXPECT_EQ(thread.messages[2].status, ChatStatus::kFailed);
  EXPECT_EQ(thread.messages[1].text, "Make a report");  // text, time and kind stay
  EXPECT_EQ(thread.updated, now());
  // The line comes from the last entry, t2, and the failure is added to its title.
  EXPECT_EQ(chatThreadLastLine(thread), "Make a report \u00B7 didn't finish");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change", "change"}));

  // An unknown task, an unknown thread and no thread are all ignored. The path given here must not
  // replace the stored result.
  store.finishTask(id, "nobody", ChatStatus::kDone, std::string("/y"));
  store.finishTask(uuidOf(5), "t1", ChatStatus::kDone, std::nullopt);
  store.finishTask(std::nullopt, "t1", ChatStatus::kDone, std::nullopt);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(*store.thread(id), thread);
}

TEST_F(ChatTasks, RemovingAnEntryKeepsTheThreadAndItsTime) {
  ChatStore& store = open();
  const std::string only = store.begin("pay the rent", ChatKind::kRequest);
  store.addTask(only, "t1", ChatKind::kTask, std::nullopt);
  store.finishTask(only, "t1", ChatStatus::kDone, std::string("/x"));
  // Kept so that the removal 100 seconds later can be shown to leave the time alone.
  const ChatTime finished = store.thread(only)->updated;
  const std::string other = store.begin("other", ChatKind::kRequest);
  advance(100);
  store.removeTask(only, "t1");
  ChatThread thread = *store.thread(only);
  // The thread moves to the front because it was saved, although its time is older than that of
  // the thread it passes.
  EXPECT_EQ(store.threads().front().id, only);
  EXPECT_EQ(thread.kind, ChatKind::kRequest);
  // With no entry left, the thread counts as done.
  EXPECT_EQ(chatThreadStatus(thread), ChatStatus::kDone);
  EXPECT_EQ(thread.updated, finished);
  EXPECT_EQ(thread.messages.size(), 1u);
  EXPECT_EQ(*parseChatDocument(readFile(file(only))), thread);

  // No task id matches: the thread is still saved and its kind set from its entries.
  takeEvents();
  store.removeTask(other, "none");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change"}));
  EXPECT_EQ(store.threads().front().id, other);
  // Gives the thread a kind that none of its entries supports, so the next removal has something
  // to put right.
  store.update(other, ChatKind::kSkill, std::nullopt, std::nullopt);
  store.removeTask(other, "none");
  EXPECT_EQ(store.thread(other)->kind, ChatKind::kRequest);

  // Messages without a task id stay; every message with the id goes.
  const std::string mixed = store.begin("mixed", ChatKind::kRequest);
  store.addTask(mixed, "s", ChatKind::kSkill, std::nullopt);
  store.addTask(mixed, "t", ChatKind::kTask, std::nullopt);
  store.addTask(mixed, "t", ChatKind::kTask, std::nullopt);
  store.removeTask(mixed, "t");
  // What remains is the user's message and the skill entry; both entries that share the id went in
  // one call.
  EXPECT_EQ(store.thread(mixed)->messages.size(), 2u);
  // The kind is worked out again from the remaining entries: skill while s is there, request once
  // it is gone too.
  EXPECT_EQ(store.thread(mixed)->kind, ChatKind::kSkill);
  store.removeTask(mixed, "s");
  EXPECT_EQ(store.thread(mixed)->kind, ChatKind::kRequest);
}

TEST_F(ChatTasks, ALastEntryRemovedLeavesAnEmptyThreadListed) {
  const std::string id = uuidOf(1);
  // Written by hand because a thread made by begin starts with a user message, so removing its
  // entries would not empty it.
  scratch_.write("chats/" + id + ".json",
                 R"({"version":2,"id":")" + id + R"(","kind":"task","messages":[{"role":"task","text":"T","at":1,)"
                 R"("status":"running","taskId":"t","kind":"task"}],"updated":1})");
  ChatStore& store = open();
  store.removeTask(id, "t");
  // Losing its last message does not delete the thread; it stays listed and its file stays
  // readable.
  ASSERT_TRUE(store.thread(id).has_value());
  EXPECT_TRUE(store.thread(id)->messages.empty());
  EXPECT_EQ(store.thread(id)->kind, ChatKind::kRequest);
  EXPECT_EQ(chatThreadLastLine(*store.thread(id)), "");
  EXPECT_EQ(parseChatDocument(readFile(file(id)))->messages.size(), 0u);
}

TEST_F(ChatTasks, UpdateChangesWhatItIsGivenAndAlwaysTheTime) {
  ChatStore& store = open();
  const std::string plain = store.begin("x", ChatKind::kRequest);
  const ChatThread before = *store.thread(plain);
  advance(5);
  // This thread has no entry that could take the status, so the call changes nothing but the time.
  store.update(plain, std::nullopt, ChatStatus::kFailed, std::nullopt);
  ChatThread after = *store.thread(plain);
  EXPECT_EQ(after.updated, now());
  // With the times made equal, one comparison shows that no other field has changed.
  after.updated = before.updated;
  EXPECT_EQ(after, before);

  const std::string demo = store.begin("demo", ChatKind::kRequest);
  store.addTask(demo, "a", ChatKind::kTask, std::nullopt);
  store.addTask(demo, "b", ChatKind::kTask, std::nullopt);
  store.update(demo, ChatKind::kSkill, ChatStatus::kDone, std::string("/r"));
  const ChatThread updated = *store.thread(demo);
  EXPECT_EQ(updated.kind, ChatKind::kSkill);  // without any rule
  EXPECT_EQ(updated.messages[1].status, ChatStatus::kRunning);
  // Only the last entry takes the given status; the one before it is still running.
  EXPECT_EQ(updated.messages[2].status, ChatStatus::kDone);
  EXPECT_EQ(updated.result, "/r");
}

// Entries left running by an earlier session cannot finish any more, so recovery marks them
// failed. Threads without a running entry are neither saved nor moved.
TEST_F(ChatTasks, RecoveryFailsRunningEntriesAndSavesEachChangedThreadOnce) {
  ChatStore& store = open();
  const std::string twoRunning = store.begin("one", ChatKind::kRequest);
  store.addTask(twoRunning, "a", ChatKind::kTask, std::nullopt);
  store.addTask(twoRunning, "b", ChatKind::kSkill, std::nullopt);
  const std::string finished = store.begin("two", ChatKind::kRequest);
  store.addTask(finished, "c", ChatKind::kTask, std::nullopt);
  store.finishTask(finished, "c", ChatStatus::kDone, std::nullopt);
  const std::string running = store.begin("three", ChatKind::kRequest);
  store.addTask(running, "d", ChatKind::kTask, std::nullopt);
  const std::string plain = store.begin("four", ChatKind::kRequest);
  const ChatTime before = store.thread(twoRunning)->updated;
  takeEvents();
  advance(1000);
  store.recoverInterrupted();
  // Three entries fail but they lie in two threads, and each thread is saved once.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change", "change"}));
  // The list was four, three, two, one. Saving three and then one, each to the front, gives one,
  // three, four, two.
  EXPECT_EQ(ids(), (std::vector<std::string>{twoRunning, running, plain, finished}));
  const ChatThread recovered = *store.thread(twoRunning);
  // The clock moved on 1000 seconds, yet the thread keeps the time of its last real activity.
  EXPECT_EQ(recovered.updated, before);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(recovered.messages[i].status, ChatStatus::kFailed);
    EXPECT_EQ(recovered.messages[i].text, kStoppedWhenQuit);
  }
  EXPECT_EQ(chatThreadLastLine(recovered), kStoppedWhenQuit);
  EXPECT_EQ(chatThreadStatus(recovered), ChatStatus::kFailed);
  EXPECT_EQ(*parseChatDocument(readFile(file(twoRunning))), recovered);
  // An entry that had already finished keeps its own title instead of the stopped text.
  EXPECT_EQ(store.thread(finished)->messages[1].text, "Two");
}

// The text is either a path itself or a JSON object with the path under a known key. A candidate
// counts only if it is a string, absolute and existing; otherwise the next key is tried.
TEST(ChatResultPath, AnswersTheFirstExistingAbsoluteCandidate) {
  test_support::TempDirectory scratch;
  const std::string r = scratch.write("r.txt", "");
  const std::string s = scratch.write("s.txt", "");
  const std::string folder = scratch.folder("out");
  // Pairs a task's answer with the path expected from it, or nothing when no candidate qualifies.
  struct Case {
    std::string text;
    std::optional<std::string> path;
  };
  // Both files and the folder exist, so a row without a path fails because of the form of its
  // text, except the one that names a missing file. In the row with a zero byte, a C string would
  // end early and wrongly name the existing file.
  const Case cases[] = {
      {r, r},
      {folder, folder},
      {" " + r, std::nullopt},
      {"r.txt", std::nullopt},
      {scratch / "missing", std::nullopt},
      {R"({"path":"rel","file":")" + r + R"("})", r},
      {R"({"path":")" + r + R"(","file":")" + s + R"("})", r},
      {R"({"result":")" + s + R"(","destination":7,"file":")" + r + R"("})", r},
      {R"({"destination":")" + s + R"("})", s},
      {R"(["")" + r + R"("])", std::nullopt},
      {R"({"x":")" + r + R"("})", std::nullopt},
      {R"({"path":7})", std::nullopt},
      {"{\"path\":\"" + r, std::nullopt},  // not JSON: tried whole, and it is not a path
      {std::string(r) + std::string(1, '\0') + "junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ChatStore::resultPath(c.text), c.path);
  }
}

// Adds preferences and titled threads to the common fixture, for the tests of the one-time
// removal.
class ChatFixtures : public ChatStoreTest {
 protected:
  // Both the folders and the suite file are resolved below the scratch home, so the flag is
  // written there and not in the user's own preferences.
  AppPreferences preferences() {
    auto store = std::make_shared<PreferenceStore>(
        resolveProgramFolders(Program::kApp, {}, scratch_ / "home").preferences,
        *PreferenceStore::suitePath(resolveProgramFolders(Program::kApp, {}, scratch_ / "home").preferences,
                                    "orvanel-tests-c"),
        clock_);
    return AppPreferences(store, center_, true);
  }
  // The message text is the same each time, so only the title can decide whether a thread is
  // removed.
  void plantTitled(const std::string& id, ChatTime updated, const std::string& title) {
    scratch_.write("chats/" + id + ".json", chats_testing::threadDocument(id, updated, "hello", title));
  }
  NotificationCenter center_;
  std::vector<std::string> traced_;
};

// The title must match exactly: thread 2 differs in the case of one letter and thread 4 by a space
// at the end, so both stay.
TEST_F(ChatFixtures, RemovesThreadsWithAFixtureTitleOnce) {
  plantTitled(uuidOf(1), 1, "A typed request");
  plantTitled(uuidOf(2), 2, "a typed request");
  plantTitled(uuidOf(3), 3, "New request while cancellation finishes");
  plantTitled(uuidOf(4), 4, "A typed request ");
  ChatStoreSetup setup;
  setup.directory = folder();
  setup.trace = [this](std::string_view line) { traced_.emplace_back(line); };
  ChatStore& store = open(setup);
  AppPreferences prefs = preferences();
  EXPECT_FALSE(prefs.fixtureChatsRemoved());
  store.removeLegacyFixtures(prefs);
  // Two threads go but only one change is sent for the whole removal.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"change"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{uuidOf(4), uuidOf(2)}));
  EXPECT_EQ(namesInFolder(), (std::vector<std::string>{uuidOf(2) + ".json", uuidOf(4) + ".json"}));
  EXPECT_TRUE(prefs.fixtureChatsRemoved());
  EXPECT_EQ(traced_, (std::vector<std::string>{"Removed 2 legacy fixture chats"}));

  // Planted again, the next launch leaves it.
  plantTitled(uuidOf(1), 1, "A typed request");
  ChatStore& again = open(setup);
  // Passing the same preferences is what makes this count as a later launch: the flag is already
  // set, so nothing is looked at again.
  again.removeLegacyFixtures(prefs);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(again.threads().size(), 3u);
  EXPECT_EQ(traced_.size(), 1u);
}

// A store that cannot delete files must not set the flag, or a later ordinary store would skip the
// removal and the fixtures would stay.
TEST_F(ChatFixtures, CountsZeroWithoutAChangeAndDoesNothingReadOnlyOrInMemory) {
  plantTitled(uuidOf(1), 1, "A typed request");
  AppPreferences prefs = preferences();
  // The first round is read-only on disk, the second in memory and writable.
  for (const bool readOnly : {true, false}) {
    ChatStoreSetup setup;
    setup.directory = folder();
    setup.readOnly = readOnly;
    setup.inMemory = !readOnly;
    setup.trace = [this](std::string_view line) { traced_.emplace_back(line); };
    open(setup).removeLegacyFixtures(prefs);
    EXPECT_FALSE(prefs.fixtureChatsRemoved());
  }
  EXPECT_TRUE(std::filesystem::exists(file(uuidOf(1))));
  EXPECT_TRUE(traced_.empty());

  // A fixture file that became unreadable is skipped, not reported.
  std::filesystem::remove(file(uuidOf(1)));
  ChatStoreSetup setup;
  setup.directory = folder();
  setup.trace = [this](std::string_view line) { traced_.emplace_back(line); };
  plantTitled(uuidOf(1), 1, "A typed request");
  ChatStore& store = open(setup);
  // The thread was listed when the store opened, and its file disappears only afterwards.
  std::filesystem::remove(file(uuidOf(1)));
  store.removeLegacyFixtures(prefs);
  EXPECT_TRUE(takeEvents().empty());
  // The removal counts as done even though it removed nothing, so it will not run again.
  EXPECT_TRUE(prefs.fixtureChatsRemoved());
  EXPECT_EQ(traced_, (std::vector<std::string>{"Removed 0 legacy fixture chats"}));
}

}  // namespace
}  // namespace orvanel::app
