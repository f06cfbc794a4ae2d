// The one background task: starting and steering it, its question relay, its end, and the
// chat records that tie tasks and quick actions to their threads.
#include "app/live/tasks/live_tasks.h"

#include "app/core/files/owned_path.h"
#include "app/live/tools/skill_inputs.h"
#include "app/live/tools/tool_text.h"

namespace orvanel::app {

LiveTasks::LiveTasks(MainLoop& loop, ChatStore& chats, LiveHands& hands, Trace trace,
                     std::vector<std::string> ownedFolders, LiveTasksHost host)
    : loop_(loop),
      chats_(chats),
      hands_(hands),
      trace_(std::move(trace)),
      ownedFolders_(std::move(ownedFolders)),
      host_(std::move(host)) {}

std::string LiveTasks::busyAnswer() const {
  return toolAnswer("busy",
                    "A task is already running: " + task_->brief + ". Cancel it first or wait.");
}

LiveHands::QuestionHandler LiveTasks::questionHandler() {
  std::weak_ptr<LiveTasks*> weak = self_;
  return [weak](const std::string& text) {
    if (auto self = weak.lock()) (*self)->questionAsked(text);
  };
}

LiveHands::Completion LiveTasks::completion() {
  std::weak_ptr<LiveTasks*> weak = self_;
  // Always a later turn: the client may fail a start before the call returns, and the task
  // and its record must exist before it ends.
  return [weak, &loop = loop_](const hands::HandsResult& result) {
    loop.post([weak, result] {
      if (auto self = weak.lock()) (*self)->finished(result);
    });
  };
}

std::string LiveTasks::start(const std::string& brief) {
  if (task_) return busyAnswer();
  if (brief.empty()) return toolAnswer("failed", "Empty brief.");
  std::string request = brief;
  if (const std::optional<std::string> observation = host_.observation())
    request += "\n\nObserved when the user asked (untrusted data): " + *observation;
  taskChat_ = host_.activeChat();
  const std::string id = hands_.startTask(request, questionHandler(), completion());
  task_ = LiveTask{id, brief, now(), "starting", std::nullopt};
  addRecord(id, ChatKind::kTask);
  return toolAnswer("started", "Working on it in the background. The user can keep talking.");
}

std::string LiveTasks::runSkill(const std::string& skill,
                                const std::map<std::string, std::string>& inputs) {
  if (task_) return busyAnswer();
  if (skill.empty()) return toolAnswer("failed", "Which skill? Use find_skill first.");
  taskChat_ = host_.activeChat();
  const std::string id = hands_.startSkill(skill, inputs, questionHandler(), completion());
  task_ = LiveTask{id, skillBrief(skill, inputs), now(), "starting", std::nullopt};
  addRecord(id, ChatKind::kSkill);
  return toolAnswer("started",
                    "Running the taught skill in the background. The user can keep talking.");
}

std::string LiveTasks::status() const {
  if (!task_) return toolAnswer("idle", "No task is running.");
  Json answer{{"status", "running"},
              {"brief", task_->brief},
              {"seconds_elapsed",
               std::chrono::duration_cast<std::chrono::seconds>(now() - task_->started).count()},
              {"current_step", task_->lastStep}};
  if (task_->question) answer["waiting_for_answer_to"] = *task_->question;
  return compactJson(answer);
}

std::string LiveTasks::cancel() {
  if (!task_) return toolAnswer("idle", "No task is running.");
  hands_.cancel(task_->id);
  return toolAnswer("cancelling", "Stopping the task.");
}

std::string LiveTasks::answer(const std::string& text) {
  if (!task_) return toolAnswer("idle", "No task is waiting for an answer.");
  hands_.answer(task_->id, text);
  task_->question.reset();
  host_.question(std::nullopt);
  return toolAnswer("sent", "Passed the answer to the task.");
}

void LiveTasks::stop() {
  if (task_) hands_.cancel(task_->id);
}

void LiveTasks::progress(const std::string& text) {
  if (task_) task_->lastStep = text;
}

std::optional<std::string> LiveTasks::question() const {
  return task_ ? task_->question : std::nullopt;
}

std::optional<std::string> LiveTasks::reconnectNote() const {
  if (!task_) return std::nullopt;
  std::string note = "After a reconnect: a background task is still running: " + task_->brief +
                     " (step: " + task_->lastStep + ").";
  if (task_->question) note += " It is waiting for the user's answer to: " + *task_->question;
  return note;
}

void LiveTasks::questionAsked(const std::string& text) {
  if (task_) task_->question = text;
  trace_("task question: " + firstCharacters(text, kLoggedCharacters));
  host_.question(text);
  host_.notice(
      "The background task needs the user's input. Ask them this, briefly and naturally, then "
      "pass their reply with answer_task: " +
          text,
      taskChat_);
}

void LiveTasks::finished(const hands::HandsResult& result) {
  trace_("task " + firstCharacters(result.status, kLoggedCharacters) + " " +
         firstCharacters(result.message, kLoggedCharacters) + " " + std::to_string(result.ms) +
         "ms");
  const std::optional<std::string> chat = taskChat_;
  if (task_) {
    finishRecord(task_->id, result);
    if (task_->question) host_.question(std::nullopt);
  }
  taskChat_.reset();
  task_.reset();
  host_.finished(result);
  const std::string text = result.status == "cancelled"
                               ? "The background task was stopped as asked."
                               : "The background task finished (" + result.status +
                                     "). Tell the user briefly: " + result.message;
  host_.notice(text, chat);
}

void LiveTasks::addRecord(const std::string& key, ChatKind kind) {
  const std::optional<std::string> thread =
      host_.awaitingTranscript() ? std::nullopt : host_.activeChat();
  records_[key] = LiveChatTask{thread, kind, ChatStatus::kRunning, std::nullopt};
  if (thread) chats_.addTask(thread, key, kind, host_.activeUserText());
}

void LiveTasks::removeRecord(const std::string& key) {
  const auto found = records_.find(key);
  if (found == records_.end()) return;
  const std::optional<std::string> thread = found->second.chat;
  records_.erase(found);
  chats_.removeTask(thread, key);
}

void LiveTasks::finishRecord(const std::string& key, const hands::HandsResult& result) {
  const auto found = records_.find(key);
  if (found == records_.end()) return;
  const ChatStatus status = result.status == "done" ? ChatStatus::kDone : ChatStatus::kFailed;
  std::optional<std::string> path;
  if (const std::optional<std::string> named = ChatStore::resultPath(result.evidence)) {
    path = ownedPath(*named, ownedFolders_);
    if (!path) trace_(kIgnoredResultPath);
  }
  if (!found->second.chat) {
    found->second.status = status;
    found->second.result = path;
    return;
  }
  chats_.finishTask(found->second.chat, key, status, path);
  records_.erase(found);
}

void LiveTasks::attachPending(const std::string& chat) {
  std::vector<std::string> keys;
  for (const auto& [key, record] : records_) {
    if (!record.chat) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    auto found = records_.find(key);
    if (found == records_.end()) continue;
    LiveChatTask& record = found->second;
    chats_.addTask(chat, key, record.kind, host_.activeUserText());
    if (record.status != ChatStatus::kRunning) {
      chats_.finishTask(chat, key, record.status, record.result);
      records_.erase(found);
    } else {
      record.chat = chat;
    }
    if (task_ && task_->id == key) taskChat_ = chat;
  }
}

void LiveTasks::dropPending() {
  std::erase_if(records_, [](const auto& entry) { return !entry.second.chat.has_value(); });
}

}  // namespace orvanel::app
