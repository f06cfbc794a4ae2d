// LiveTasks: the conversation's background work. It runs at most one background task (a
// brief or a taught skill) with its question relay and its end, and keeps the records that
// tie every task and quick action to the chat thread that shows it.
//
// Main loop only. Owned by the conversation; what it hands to the action-service client
// or the loop holds it weakly and does nothing once it is gone.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/live/live_seams.h"
#include "app/live/tasks/task_record.h"
#include "app/chats/chat_store.h"

namespace orvanel::app {

// What the tasks ask of the conversation that owns them; every member must be set.
struct LiveTasksHost {
  // The thread of the exchange under way (none: the current thread), and whether its
  // user's words are still awaited, so that new records wait for them.
  std::function<std::optional<std::string>()> activeChat;
  std::function<bool()> awaitingTranscript;
  std::function<std::string()> activeUserText;
  // What the screen showed when the user last spoke, if anything.
  std::function<std::optional<std::string>()> observation;
  // Puts a system message to the model, in `chat` (none: the current thread).
  std::function<void(const std::string& text, std::optional<std::string> chat)> notice;
  // A finished task or quick action, for the conversation's result callbacks.
  std::function<void(const hands::HandsResult&)> finished;
  // The task's open question changed (none: answered or gone).
  std::function<void(std::optional<std::string>)> question;
};

class LiveTasks final {
 public:
  static constexpr char kIgnoredResultPath[] = "result path ignored: not inside the app's folders";

  // `loop`, `chats` and `hands` must outlive the object. `ownedFolders` are the folders a
  // recorded result may lie in (see ownedPath).
  LiveTasks(MainLoop& loop, ChatStore& chats, LiveHands& hands, Trace trace,
            std::vector<std::string> ownedFolders, LiveTasksHost host);
  LiveTasks(const LiveTasks&) = delete;
  LiveTasks& operator=(const LiveTasks&) = delete;

  // The tools' answers, as {"status","what_happened"} texts unless said otherwise.
  // Starts a task from `brief` (with the observation added to the request) unless one runs.
  std::string start(const std::string& brief);
  // Starts the taught `skill` with `inputs` unless a task runs.
  std::string runSkill(const std::string& skill, const std::map<std::string, std::string>& inputs);
  // The running task: {"status":"running","brief","seconds_elapsed","current_step"} and
  // "waiting_for_answer_to" while it asks.
  std::string status() const;
  std::string cancel();
  std::string answer(const std::string& text);

  // Asks the action service to stop the running task; its end comes as usual.
  void stop();
  // The service's progress line for the running task.
  void progress(const std::string& text);
  const std::optional<LiveTask>& task() const { return task_; }
  // The running task's open question, if any.
  std::optional<std::string> question() const;
  // The note that tells the model after a reconnect that a task still runs; none when idle.
  std::optional<std::string> reconnectNote() const;

  // Chat records. A new record under `key`, entered into the thread of the exchange when
  // it is known.
  void addRecord(const std::string& key, ChatKind kind);
  // Forgets the record under `key` and takes its entry out of its thread.
  void removeRecord(const std::string& key);
  // Ends the record under `key` with `result`'s outcome and result path (when it lies in
  // the app's folders); a record still without a thread keeps its outcome until it has one.
  void finishRecord(const std::string& key, const hands::HandsResult& result);
  // Enters the records that waited for the user's words into `chat`, the thread now known.
  void attachPending(const std::string& chat);
  // Forgets the records that never got a thread.
  void dropPending();
  const std::map<std::string, LiveChatTask>& records() const { return records_; }

 private:
  std::string busyAnswer() const;
  LiveHands::QuestionHandler questionHandler();
  LiveHands::Completion completion();
  void questionAsked(const std::string& text);
  void finished(const hands::HandsResult& result);
  MonotonicTime now() const { return loop_.clock().monotonicNow(); }

  MainLoop& loop_;
  ChatStore& chats_;
  LiveHands& hands_;
  Trace trace_;
  std::vector<std::string> ownedFolders_;
  LiveTasksHost host_;
  std::optional<LiveTask> task_;
  std::optional<std::string> taskChat_;
  std::map<std::string, LiveChatTask> records_;
  // Held weakly by every closure handed out, so none outlives the object.
  std::shared_ptr<LiveTasks*> self_ = std::make_shared<LiveTasks*>(this);
};

}  // namespace orvanel::app
