// ChatStore: the chat threads of the conversation, in memory and in the chats folder. It
// loads the folder once when made, saves every change at once (an atomic, durable replace
// of the thread's file), keeps the list to 500 threads after each save, and decides which
// thread a new utterance joins (the 600-second session). No thread grows past what loading
// reads (kLargestChatFile): a user utterance that would not fit begins a new thread, and any
// other change that would not fit fails as a failed save does.
//
// Main thread only: the store has no lock, does its file work synchronously on the
// caller's thread and calls onChange and onError there before the operation returns. It
// holds no open file between operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/prefs/app_preferences.h"
#include "app/chats/chat_derived.h"
#include "app/chats/chat_folder.h"
#include "app/chats/chat_thread.h"
#include "base/clock.h"
#include "base/environment.h"
#include "base/result.h"

namespace orvanel::app {

// A wall time as the chats date things: seconds since 2001-01-01T00:00:00Z.
ChatTime chatTime(WallTime at);

inline constexpr char kChatSaveFailed[] = "Couldn\u2019t save this chat. Check available disk space and try again.";
inline constexpr char kChatDeleteFailed[] = "Couldn\u2019t delete this chat. Check file access and try again.";
inline constexpr char kChatFixtureRemovalFailed[] =
    "Couldn\u2019t remove an old test chat. Check file access and try again.";
// The most threads the list keeps after a save.
inline constexpr std::size_t kMostChatThreads = 500;

struct ChatStoreSetup {
  std::optional<std::string> directory;  // none: "CORVANTIS_CHATS_DIR", else the default
  bool inMemory = false;                 // never read or write the folder
  bool readOnly = false;                 // refuse every change
  const Clock* clock = nullptr;          // required; dates every change and must outlive the store
  Environment environment;  // the process environment: the folder choice and test mode
  UserFolder data;          // the app's data folder (ProgramFolders::data): the default folder's
                            // place, and what test mode keeps stores out of
  Trace trace = [](std::string_view) {};  // the app log
};

class ChatStore {
 public:
  using Thread = ChatThread;
  using Message = ChatMessage;
  using Kind = ChatKind;
  using Status = ChatStatus;

  // Chooses the folder, lets StoreSafety check it (in every mode) and loads the threads
  // (not in memory). In test mode a folder in the user's data folder fails with "tests must
  // use a temporary ChatStore", which the program stops with. Loading skips every file that
  // is not a readable thread named by its own id, leaving it in place, and logs one line
  // through `trace` for each such "<UUID>.json" entry, with the reason; it calls neither
  // callback, applies no limit and orders the threads by update time, newest first (ties
  // keep the folder's order).
  static Result<std::unique_ptr<ChatStore>> open(ChatStoreSetup setup);

  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  const std::string& directory() const { return folder_.path(); }
  bool readOnly() const { return readOnly_; }
  // Most recently saved first; at most 500 after any save.
  const std::vector<Thread>& threads() const { return threads_; }
  // The first thread with the id, or nothing.
  std::optional<Thread> thread(const std::optional<std::string>& id) const;

  const std::optional<std::string>& currentSession() const { return currentSession_; }
  // Setting none also forgets the session's activity time.
  void setCurrentSession(std::optional<std::string> id);

  std::function<void()> onChange = [] {};
  std::function<void(const std::string&)> onError = [](const std::string&) {};

  // The thread title of a text (chatTitle).
  static std::string title(std::string_view text) { return chatTitle(text); }

  // Makes the known thread the current session, active now; an unknown id changes nothing.
  void selectSession(const std::string& id);
  void endSession();
  // Appends the text to the current session's thread when it was active less than 600 s
  // ago (a clock that went back counts as less) and the thread's file has room for it;
  // otherwise begins a "request" thread (logging when the thread was full). Returns the
  // thread's id.
  std::string recordUser(const std::string& text);
  // Adds a message unless the id is none or unknown or the text is empty; a "user" or
  // "assistant" message to the current session keeps it active.
  void append(const std::optional<std::string>& id, const std::string& role, const std::string& text);
  // A new thread (a random upper-case UUID) with one user message, made the current
  // session and saved; returns its id, also when the save fails or the store is read-only.
  std::string begin(const std::string& text, Kind kind);
  // Deletes the thread and its file (a file already gone is no failure); false for a
  // read-only store, an unknown id, or a file that cannot be removed (reported).
  bool deleteThread(const std::string& id);

  // Task entries (role "task"). A thread id of none, or one no thread has, does nothing.
  void addTask(const std::optional<std::string>& id, const std::string& taskId, Kind kind,
               const std::optional<std::string>& title);
  void finishTask(const std::optional<std::string>& id, const std::string& taskId, Status status,
                  const std::optional<std::string>& result);
  void removeTask(const std::optional<std::string>& id, const std::string& taskId);
  void update(const std::optional<std::string>& id, std::optional<Kind> kind, std::optional<Status> status,
              const std::optional<std::string>& result);
  // The title of the thread's last user message; "Conversation" without one.
  std::string taskTitle(const std::optional<std::string>& id) const;
  // Every running task entry becomes failed, "Stopped when Orvanel quit"; each changed
  // thread is saved once with its update time kept.
  void recoverInterrupted();
  // Once per installation (the preference "fixtureChatsRemovedV1"): deletes the threads
  // whose stored "title" is one of the old test-fixture titles, then records that it ran
  // and logs "Removed N legacy fixture chats". Read-only and in-memory stores do nothing.
  void removeLegacyFixtures(AppPreferences& preferences);
  // The first of a result's candidate paths ("path", "destination", "file", "result" of a
  // JSON object; else the whole text) that is absolute and exists; nothing otherwise.
  static std::optional<std::string> resultPath(const std::string& text);

 private:
  ChatStore(ChatFolder folder, const ChatStoreSetup& setup);

  ChatTime now() const { return chatTime(clock_.wallNow()); }
  Thread* find(const std::optional<std::string>& id);
  // Saves the changed copy of a thread: writes its file, moves it to the front and trims the
  // list. On failure reports kChatSaveFailed and keeps the list as it was (except threads a
  // failed trim already took off). A thread whose document would be larger than
  // kLargestChatFile is refused so, in every mode, with a log line. Returns whether the save
  // (trim included) succeeded.
  bool save(Thread thread);
  // Whether the thread's file stays within kLargestChatFile with a user message of `text`.
  bool hasRoomFor(const Thread& thread, const std::string& text) const;

  ChatFolder folder_;
  bool inMemory_;
  bool readOnly_;
  const Clock& clock_;
  Trace trace_;
  std::optional<std::string> currentSession_;
  std::optional<ChatTime> lastMessageAt_;
  std::vector<Thread> threads_;
};

}  // namespace orvanel::app
