// Saving writes the changed copy first and touches the list only after the file is in
// place, so a failed save leaves memory as it was on disk.
#include "app/chats/chat_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "app/core/log/store_safety.h"
#include "app/chats/chat_document.h"
#include "base/private_file.h"
#include "base/random_uuid.h"

namespace orvanel::app {
namespace {

constexpr ChatTime kSessionSeconds = 600;
constexpr std::size_t kTimeDigitsMargin = 64;

std::string threadFileName(const std::string& id) { return id + ".json"; }

}  // namespace

ChatTime chatTime(WallTime at) {
  const auto sinceUnixEpoch = at.time_since_epoch();
  return std::chrono::duration<double>(sinceUnixEpoch).count() - kChatEpochAfterUnixEpoch;
}

Result<std::unique_ptr<ChatStore>> ChatStore::open(ChatStoreSetup setup) {
  if (setup.clock == nullptr) return Error{"ChatStore: no clock to date changes by"};
  ChatFolder folder = ChatFolder::choose(setup.directory, setup.environment, setup.data);
  const orvanel::Status<> allowed = StoreSafety(setup.environment, setup.data).check(folder.path(), "ChatStore");
  if (!allowed) return Error{allowed.error()};
  std::unique_ptr<ChatStore> store(new ChatStore(std::move(folder), setup));
  if (store->inMemory_) return store;

  std::vector<Thread>& threads = store->threads_;
  // A thread file that is not loaded stays where it is, untouched, and says so in the log:
  // the user's words in it are not lost, only not shown.
  const Trace& trace = store->trace_;
  const auto skip = [&trace](const std::string&, const std::string& why) {
    trace("Chat thread file not loaded, left in place: " + why);
  };
  store->folder_.readThreadFiles(
      [&threads, &skip](const std::string& name, std::string bytes) {
        std::optional<Thread> thread = parseChatDocument(bytes);
        if (!thread) {
          skip(name, name + ": not a readable chat thread");
        } else if (name != threadFileName(thread->id)) {
          // The id must name the file exactly: a file renamed by hand, or named in other
          // letter case, is not that thread's file.
          skip(name, name + ": holds the thread " + thread->id);
        } else {
          threads.push_back(std::move(*thread));
        }
      },
      skip);
  std::stable_sort(store->threads_.begin(), store->threads_.end(),
                   [](const Thread& a, const Thread& b) { return a.updated > b.updated; });
  return store;
}

ChatStore::ChatStore(ChatFolder folder, const ChatStoreSetup& setup)
    : folder_(std::move(folder)),
      inMemory_(setup.inMemory),
      readOnly_(setup.readOnly),
      clock_(*setup.clock),
      trace_(setup.trace ? setup.trace : Trace([](std::string_view) {})) {}

std::optional<ChatThread> ChatStore::thread(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  for (const Thread& thread : threads_) {
    if (thread.id == *id) return thread;
  }
  return std::nullopt;
}

ChatThread* ChatStore::find(const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (Thread& thread : threads_) {
    if (thread.id == *id) return &thread;
  }
  return nullptr;
}

void ChatStore::setCurrentSession(std::optional<std::string> id) {
  currentSession_ = std::move(id);
  if (!currentSession_) lastMessageAt_.reset();
}

void ChatStore::selectSession(const std::string& id) {
  if (find(id) == nullptr) return;
  currentSession_ = id;
  lastMessageAt_ = now();
}

void ChatStore::endSession() {
  currentSession_.reset();
  lastMessageAt_.reset();
}

std::string ChatStore::recordUser(const std::string& text) {
  if (currentSession_ && lastMessageAt_ && find(currentSession_) != nullptr &&
      now() - *lastMessageAt_ < kSessionSeconds) {
    const std::string id = *currentSession_;
    if (text.empty() || hasRoomFor(*find(id), text)) {
      append(id, "user", text);
      return id;
    }
    trace_("Chat " + id + " is full; the conversation goes on in a new thread");
  }
  return begin(text, Kind::kRequest);
}

bool ChatStore::hasRoomFor(const Thread& thread, const std::string& text) const {
  Thread grown = thread;
  grown.messages.push_back(Message{"user", text, now(), std::nullopt, std::nullopt, std::nullopt});
  grown.updated = now();
  const Result<std::string> document = writeChatDocument(grown);
  // The margin covers the times of the real append, which are read again and may be written
  // with more digits.
  return !document.ok() || document.value().size() + kTimeDigitsMargin <= kLargestChatFile;
}

void ChatStore::append(const std::optional<std::string>& id, const std::string& role, const std::string& text) {
  const Thread* found = find(id);
  if (found == nullptr || text.empty()) return;
  Thread thread = *found;
  thread.messages.push_back(Message{role, text, now(), std::nullopt, std::nullopt, std::nullopt});
  thread.updated = now();
  if (currentSession_ == thread.id && (role == "user" || role == "assistant")) lastMessageAt_ = now();
  save(std::move(thread));
}

std::string ChatStore::begin(const std::string& text, Kind kind) {
  const std::optional<std::string> id = randomUuid(UuidLetters::upper);
  if (!id) {
    // Without a random source no thread can be named; nothing is kept.
    onError(kChatSaveFailed);
    return "";
  }
  const ChatTime at = now();
  Thread thread;
  thread.id = *id;
  thread.kind = kind;
  thread.title = title(text);
  thread.messages.push_back(Message{"user", text, at, std::nullopt, std::nullopt, std::nullopt});
  thread.updated = at;
  currentSession_ = *id;
  lastMessageAt_ = at;
  save(std::move(thread));
  return *id;
}

bool ChatStore::deleteThread(const std::string& id) {
  if (readOnly_) return false;
  const auto found = std::find_if(threads_.begin(), threads_.end(), [&id](const Thread& t) { return t.id == id; });
  if (found == threads_.end()) return false;
  if (!inMemory_) {
    const UniqueFd folder = folder_.openExisting();
    // A folder that is gone took the file with it.
    if (!folder.valid() && errno != ENOENT) {
      onError(kChatDeleteFailed);
      return false;
    }
    if (folder.valid() && ::unlinkat(folder.get(), threadFileName(id).c_str(), 0) != 0 && errno != ENOENT) {
      onError(kChatDeleteFailed);
      return false;
    }
  }
  threads_.erase(found);
  if (currentSession_ == id) endSession();
  onChange();
  return true;
}

bool ChatStore::save(Thread thread) {
  if (readOnly_) return false;
  const auto moveToFront = [this](Thread saved) {
    const auto old = std::find_if(threads_.begin(), threads_.end(), [&saved](const Thread& t) { return t.id == saved.id; });
    if (old != threads_.end()) threads_.erase(old);
    threads_.insert(threads_.begin(), std::move(saved));
  };
  Result<std::string> document = writeChatDocument(thread);
  if (document.ok() && document.value().size() > kLargestChatFile) {
    // Loading would skip such a file, and with it every message already in the thread.
    trace_("Chat " + thread.id + " not saved: its file would be " +
           std::to_string(document.value().size()) + " bytes, more than the " +
           std::to_string(kLargestChatFile) + " that loading reads");
    onError(kChatSaveFailed);
    return false;
  }
  if (inMemory_) {
    moveToFront(std::move(thread));
    if (threads_.size() > kMostChatThreads) threads_.resize(kMostChatThreads);
    onChange();
    return true;
  }

  UniqueFd folder;
  if (folder_.openForWriting(folder) || !document.ok() ||
      !replaceFileDurablyAt(folder.get(), threadFileName(thread.id), document.value())) {
    onError(kChatSaveFailed);
    return false;
  }
  moveToFront(std::move(thread));
  bool trimmed = false;
  while (threads_.size() > kMostChatThreads) {
    const std::string id = threads_.back().id;
    threads_.pop_back();
    trimmed = true;
    if (::unlinkat(folder.get(), threadFileName(id).c_str(), 0) != 0 && errno != ENOENT) {
      onError(kChatSaveFailed);
      return false;
    }
  }
  // The removals last as the writes do.
  if (trimmed) (void)::fsync(folder.get());
  onChange();
  return true;
}

}  // namespace orvanel::app
