// The one background task: the five tools that start and steer it, its question relay,
// its end, and the chat records that tie tasks and quick actions to their threads.
#include "app/core/files/owned_path.h"
#include "app/live/live.h"
#include "app/live/tools/skill_inputs.h"
#include "app/live/tools/tool_text.h"

namespace orvanel::app {

std::string Live::busyAnswer() const {
  return toolAnswer("busy",
                    "A task is already running: " + task_->brief + ". Cancel it first or wait.");
}

LiveHands::Completion Live::taskCompletion() {
  std::weak_ptr<Live> weak = weak_from_this();
  // Always a later turn: the client may fail a start before the call returns, and the task
  // and its record must exist before it ends.
  return [weak, &loop = loop_](const HandsResult& result) {
    loop.post([weak, result] {
      if (auto self = weak.lock()) self->taskFinished(result);
    });
  };
}

std::string Live::startTask(const Json& arguments) {
  const std::string brief = argumentText(arguments, "brief");
  if (task_) return busyAnswer();
  if (brief.empty()) return toolAnswer("failed", "Empty brief.");
  std::string request = brief;
  if (latestSpeechSnapshot_)
    request += "\n\nObserved when the user asked (untrusted data): " + *latestSpeechSnapshot_;
  taskChat_ = activeChat_;
  std::weak_ptr<Live> weak = weak_from_this();
  const std::string id = hands_->startTask(
      request,
      [weak](const std::string& text) {
        if (auto self = weak.lock()) self->taskQuestionAsked(text);
      },
      taskCompletion());
  task_ = LiveTask{id, brief, now(), "starting", std::nullopt};
  addChatRecord(id, ChatKind::kTask);
  return toolAnswer("started", "Working on it in the background. The user can keep talking.");
}

std::string Live::runSkill(const Json& arguments) {
  const std::string skill = argumentText(arguments, "skill");
  const Json* inputsJson = jsonMember(arguments, "inputs_json");
  const std::map<std::string, std::string> inputs =
      inputsJson != nullptr && inputsJson->is_string()
          ? skillInputs(inputsJson->get_ref<const std::string&>())
          : std::map<std::string, std::string>{};
  if (task_) return busyAnswer();
  if (skill.empty()) return toolAnswer("failed", "Which skill? Use find_skill first.");
  taskChat_ = activeChat_;
  std::weak_ptr<Live> weak = weak_from_this();
  const std::string id = hands_->startSkill(
      skill, inputs,
      [weak](const std::string& text) {
        if (auto self = weak.lock()) self->taskQuestionAsked(text);
      },
      taskCompletion());
  task_ = LiveTask{id, skillBrief(skill, inputs), now(), "starting", std::nullopt};
  addChatRecord(id, ChatKind::kSkill);
  return toolAnswer("started",
                    "Running the taught skill in the background. The user can keep talking.");
}

std::string Live::taskStatus() const {
  if (!task_) return toolAnswer("idle", "No task is running.");
  Json answer{{"status", "running"},
              {"brief", task_->brief},
              {"seconds_elapsed",
               std::chrono::duration_cast<std::chrono::seconds>(now() - task_->started).count()},
              {"current_step", task_->lastStep}};
  if (task_->question) answer["waiting_for_answer_to"] = *task_->question;
  return compactJson(answer);
}

std::string Live::cancelTask() {
  if (!task_) return toolAnswer("idle", "No task is running.");
  hands_->cancel(task_->id);
  return toolAnswer("cancelling", "Stopping the task.");
}

std::string Live::answerTask(const Json& arguments) {
  if (!task_) return toolAnswer("idle", "No task is waiting for an answer.");
  hands_->answer(task_->id, argumentText(arguments, "answer"));
  task_->question.reset();
  if (onTaskQuestion) onTaskQuestion(std::nullopt);
  return toolAnswer("sent", "Passed the answer to the task.");
}

void Live::stopTask() {
  if (task_) hands_->cancel(task_->id);
}

std::optional<std::string> Live::taskQuestion() const {
  return task_ ? task_->question : std::nullopt;
}

void Live::taskQuestionAsked(const std::string& text) {
  if (task_) task_->question = text;
  trace("task question: " + firstCharacters(text, kLoggedCharacters));
  if (onTaskQuestion) onTaskQuestion(text);
  appendNotice(Notice{
      "system",
      "The background task needs the user's input. Ask them this, briefly and naturally, then pass "
      "their reply with answer_task: " +
          text,
      taskChat_});
}

void Live::taskFinished(const HandsResult& result) {
  trace("task " + firstCharacters(result.status, kLoggedCharacters) + " " +
        firstCharacters(result.message, kLoggedCharacters) + " " + std::to_string(result.ms) +
        "ms");
  const std::optional<std::string> chat = taskChat_;
  if (task_) {
    finishChatTask(task_->id, result);
    if (task_->question && onTaskQuestion) onTaskQuestion(std::nullopt);
  }
  taskChat_.reset();
  task_.reset();
  if (onResult) onResult(result.status, result.message);
  if (onHandsResult) onHandsResult(result);
  const std::string text = result.status == "cancelled"
                               ? "The background task was stopped as asked."
                               : "The background task finished (" + result.status +
                                     "). Tell the user briefly: " + result.message;
  appendNotice(Notice{"system", text, chat});
}

void Live::finishChatTask(const std::string& key, const HandsResult& result) {
  const auto found = chatTasks_.find(key);
  if (found == chatTasks_.end()) return;
  const ChatStatus status = result.status == "done" ? ChatStatus::kDone : ChatStatus::kFailed;
  std::optional<std::string> path;
  if (const std::optional<std::string> named = ChatStore::resultPath(result.evidence)) {
    path = ownedPath(*named, ownedFolders_);
    if (!path) trace(kIgnoredResultPath);
  }
  if (!found->second.chat) {
    found->second.status = status;
    found->second.result = path;
    return;
  }
  chats_.finishTask(found->second.chat, key, status, path);
  chatTasks_.erase(found);
}

void Live::attachPendingTasks() {
  if (!activeChat_) return;
  std::vector<std::string> keys;
  for (const auto& [key, record] : chatTasks_) {
    if (!record.chat) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    auto found = chatTasks_.find(key);
    if (found == chatTasks_.end()) continue;
    LiveChatTask& record = found->second;
    chats_.addTask(activeChat_, key, record.kind, activeUserText_);
    if (record.status != ChatStatus::kRunning) {
      chats_.finishTask(activeChat_, key, record.status, record.result);
      chatTasks_.erase(found);
    } else {
      record.chat = activeChat_;
    }
    if (task_ && task_->id == key) taskChat_ = activeChat_;
  }
}

}  // namespace orvanel::app
