// The store's task entries and its start-up upkeep: entries for background tasks and skill
// runs, recovery of entries the app left running, the one-time removal of old test-fixture
// threads, and the result path read from a task's evidence.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/chats/chat_store.h"
#include "base/json_reader.h"

namespace orvanel::app {
namespace {

// A stored title must equal one of these exactly, letter case included, before
// removeLegacyFixtures deletes its file.
const char* const kFixtureTitles[] = {"A typed request", "New request while cancellation finishes"};
// The order is a priority. With both "file" and "path" in the evidence, resultPath tries "path"
// first, wherever it stands in the text.
const char* const kEvidencePathKeys[] = {"path", "destination", "file", "result"};

// One skill entry settles the answer at once, whatever surrounds it. A "task" message with no kind
// still counts as a task, and a thread with neither falls back to kRequest. The kind already on
// the thread is not consulted, which is why removeTask can use this to lower it.
ChatKind kindOfEntries(const ChatThread& thread) {
  bool task = false;
  for (const ChatMessage& message : thread.messages) {
    if (message.kind == ChatKind::kSkill) return ChatKind::kSkill;
    task = task || message.role == "task";
  }
  return task ? ChatKind::kTask : ChatKind::kRequest;
}

}  // namespace

void ChatStore::addTask(const std::optional<std::string>& id, const std::string& taskId, Kind kind,
                        const std::optional<std::string>& title) {
  const Thread* found = find(id);
  if (found == nullptr) return;
  Thread thread = *found;
  // The member function needs its qualifier here because the parameter of the same name hides it.
  const std::string text = title ? ChatStore::title(*title) : taskTitle(id);
  thread.messages.push_back(Message{"task", text, now(), Status::kRunning, taskId, kind});
  // A skill thread stays one: adding a plain task to it keeps kSkill, while a request thread
  // becomes kTask or kSkill according to the new entry.
  thread.kind = kind == Kind::kSkill || thread.kind == Kind::kSkill ? Kind::kSkill : Kind::kTask;
  thread.updated = now();
  save(std::move(thread));
}

// Searches from the newest message backwards, so the task is named after the latest thing the user
// said. An unknown thread, or one without user messages, gets the title of an empty text.
std::string ChatStore::taskTitle(const std::optional<std::string>& id) const {
  const std::optional<Thread> found = thread(id);
  if (!found) return title("");
  for (auto it = found->messages.rbegin(); it != found->messages.rend(); ++it) {
    if (it->role == "user") return title(it->text);
  }
  return title("");
}

void ChatStore::finishTask(const std::optional<std::string>& id, const std::string& taskId, Status status,
                           const std::optional<std::string>& result) {
  const Thread* found = find(id);
  if (found == nullptr) return;
  Thread thread = *found;
  // Messages without a task id never match. If an id occurs twice, only the first entry is
  // changed, whereas removeTask erases every match.
  const auto entry = std::find_if(thread.messages.begin(), thread.messages.end(),
                                  [&taskId](const Message& message) { return message.taskId == taskId; });
  if (entry == thread.messages.end()) return;
  entry->status = status;
  // Without a new result the thread keeps the one it had.
  if (result) thread.result = *result;
  thread.updated = now();
  save(std::move(thread));
}

// Drops the entry and works the kind out again from what is left: a thread with one skill and one
// task entry becomes kTask once the skill entry goes, and kRequest once both are gone. The
// thread's time and result stay as they were.
void ChatStore::removeTask(const std::optional<std::string>& id, const std::string& taskId) {
  const Thread* found = find(id);
  if (found == nullptr) return;
  Thread thread = *found;
  std::erase_if(thread.messages, [&taskId](const Message& message) { return message.taskId == taskId; });
  thread.kind = kindOfEntries(thread);
  save(std::move(thread));
}

// Each argument that is absent leaves its part of the thread alone. The status goes to a task
// entry because a thread has no status field of its own.
void ChatStore::update(const std::optional<std::string>& id, std::optional<Kind> kind, std::optional<Status> status,
                       const std::optional<std::string>& result) {
  const Thread* found = find(id);
  if (found == nullptr) return;
  Thread thread = *found;
  if (kind) thread.kind = *kind;
  if (status) {
    // Searching in reverse finds the newest task entry; with none, the status is dropped but the
    // rest is still saved.
    const auto entry = std::find_if(thread.messages.rbegin(), thread.messages.rend(),
                                    [](const Message& message) { return message.role == "task"; });
    if (entry != thread.messages.rend()) entry->status = *status;
  }
  if (result) thread.result = *result;
  thread.updated = now();
  save(std::move(thread));
}

void ChatStore::recoverInterrupted() {
  // The loop runs over a copy, so it stays valid even if save changes threads_.
  const std::vector<Thread> listed = threads_;
  for (Thread thread : listed) {
    bool changed = false;
    for (Message& message : thread.messages) {
      if (message.role != "task" || message.status != Status::kRunning) continue;
      message.status = Status::kFailed;
      // chatThreadLastLine shows this text as it stands, without the suffix that other failed
      // entries get.
      message.text = kStoppedWhenQuit;
      changed = true;
    }
    if (changed) save(std::move(thread));
  }
}

void ChatStore::removeLegacyFixtures(AppPreferences& preferences) {
  if (readOnly_ || inMemory_) return;
  // The flag is set only at the end of a full pass. A failed unlink returns before that, so a
  // later call tries again.
  if (preferences.fixtureChatsRemoved()) return;
  // The ids are copied out first because the loop below erases from threads_, which would
  // invalidate an iteration over it.
  const std::vector<std::string> ids = [this] {
    std::vector<std::string> listed;
    for (const Thread& thread : threads_) listed.push_back(thread.id);
    return listed;
  }();
  const UniqueFd folder = folder_.openExisting();
  int removed = 0;
  for (const std::string& id : ids) {
    if (!folder.valid()) break;
    const std::string name = id + ".json";
    const Result<std::string> bytes = ChatFolder::readEntry(folder.get(), name);
    if (!bytes.ok()) continue;
    Result<Json> document = parseJsonDocument(bytes.value());
    if (!document.ok()) continue;
    // The title is taken from the file, not from the loaded thread: reading a thread recomputes
    // its title from the messages, so the two can differ.
    const Json* stored = jsonMember(document.value(), "title");
    if (stored == nullptr || !stored->is_string()) continue;
    const std::string& title = stored->get_ref<const std::string&>();
    if (std::none_of(std::begin(kFixtureTitles), std::end(kFixtureTitles),
                     [&title](const char* fixture) { return title == fixture; })) {
      continue;
    }
    // The file goes first. If that fails, this thread is still listed in memory, in step with the
    // disk.
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
      onError(kChatFixtureRemovalFailed);
      return;
    }
    std::erase_if(threads_, [&id](const Thread& thread) { return thread.id == id; });
    if (currentSession_ == id) endSession();
    ++removed;
  }
  // Syncing the folder makes the removals durable before the preference records them as done.
  if (removed > 0) (void)::fsync(folder.get());
  preferences.setFixtureChatsRemoved(true);
  trace_("Removed " + std::to_string(removed) + " legacy fixture chats");
  if (removed > 0) onChange();
}

// A JSON object offers only the strings under the known keys; any other text is itself the one
// candidate. For {"path":"out.pdf","file":"/tmp/out.pdf"}, the relative first value is passed over
// and "/tmp/out.pdf" is returned if it exists. A directory passes the test too, since only the
// success of stat counts.
std::optional<std::string> ChatStore::resultPath(const std::string& text) {
  std::vector<std::string> candidates;
  Result<Json> parsed = parseJsonDocument(text);
  if (parsed.ok() && parsed.value().is_object()) {
    for (const char* key : kEvidencePathKeys) {
      const Json* value = jsonMember(parsed.value(), key);
      if (value != nullptr && value->is_string()) candidates.push_back(value->get<std::string>());
    }
  } else {
    candidates.push_back(text);
  }
  for (const std::string& candidate : candidates) {
    struct stat info {};
    // A NUL would end the path early and name another file.
    if (!candidate.empty() && candidate[0] == '/' && candidate.find('\0') == std::string::npos &&
        ::stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace orvanel::app
