// chat_store: the chat store on a folder of 500 threads of 50 messages (about 10 KB each),
// next to jq on the same files and file system. (a) Load: constructing the store (list,
// read, parse, check, sort) against one `jq -c .` over every file. (b) Save: one durable
// save of each thread through the store against the shell's jq rewrite with sync and mv.
// Also the p50 and p99 of one append on a store of 500 threads. Goals: the store loads at
// least 1.5 times as fast as jq and saves at least as fast as the shell; each is printed met
// or NOT met, and the program exits 1 when one is not met.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/chats/chat_document.h"
#include "base/clock.h"
#include "app/chats/chat_store.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using SteadyClock = std::chrono::steady_clock;

// Builds a temporary folder of generated chat threads and times the chat store against jq and
// shell commands on it. The phases run in order on the same files: repeated loads, one save of
// each thread by the store and then by the shell, and single appends. Each phase opens its own
// store, and the appends reuse the thread ids gathered for the saves. The load and save ratios
// decide the exit code, while the append times are only printed.
constexpr int kThreads = 500;
constexpr int kMessages = 50;
constexpr int kRounds = 5;

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The values must not be empty. With five rounds this picks index 2 of the sorted times, so one
  // slow outlier does not move the result.
  return values[values.size() / 2];
}

std::string words(std::mt19937& random, int count) {
  static const char* const kWords[] = {"open",  "the",    "report", "and",  "send", "it",   "to",
                                       "Anna",  "before", "noon",   "file", "tidy", "desk", "/tmp/x"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % (sizeof kWords / sizeof *kWords)];
  }
  return text;
}

void makeFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  // The fixed seed gives the same texts on every run, so runs stay comparable.
  std::mt19937 random(7);
  for (int n = 0; n < kThreads; ++n) {
    char id[40];
    // The id is 36 characters and a terminator, which fits in 40. Thread 1 becomes
    // 00000001-0000-4000-8000-000000001EEF.
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012X", n, n * 7919);
    ChatThread thread;
    thread.id = id;
    // Threads start 100 seconds apart and each spans 50 * 1.25 = 62.5 seconds, so their times do
    // not overlap and every thread has its own updated time.
    ChatTime at = 790000000.0 + n * 100.0;
    for (int m = 0; m < kMessages; ++m) {
      at += 1.25;
      // True for m = 5, 22 and 39, so each thread holds three task messages and ends up with the
      // task kind.
      if (m % 17 == 5) {
        thread.messages.push_back(ChatMessage{"task", "Tidy the desk", at, ChatStatus::kDone, "t" + std::to_string(m),
                                              ChatKind::kTask});
        thread.kind = ChatKind::kTask;
      } else {
        const bool user = m % 2 == 0;
        const int count = static_cast<int>(user ? 4 + random() % 16 : 20 + random() % 60);
        thread.messages.push_back(
            ChatMessage{user ? "user" : "assistant", words(random, count), at, std::nullopt, std::nullopt, std::nullopt});
      }
    }
    // Message 0 is a user message, so the title comes from generated words and not from the task
    // text.
    thread.title = chatTitle(thread.messages.front().text);
    thread.updated = at;
    // The temporary stream closes at the end of the statement, so the file is handed to the system
    // before the next thread is built.
    std::ofstream(folder + "/" + id + ".json") << writeChatDocument(thread).value();
  }
}

std::unique_ptr<ChatStore> openStore(const std::string& folder, const std::string& home) {
  // The setup keeps only a pointer to the clock; being static, it outlives every store returned
  // from here.
  static const orvanel::SystemClock clock;
  ChatStoreSetup setup;
  setup.directory = folder;
  setup.data = resolveProgramFolders(Program::kApp, {}, home).data;
  setup.clock = &clock;
  Result<std::unique_ptr<ChatStore>> store = ChatStore::open(std::move(setup));
  // A short load would make the timings meaningless, so the count is checked and the program ends
  // with 2, apart from the 1 of a missed goal.
  if (!store.ok() || store.value()->threads().size() != static_cast<std::size_t>(kThreads)) {
    std::fprintf(stderr, "chat_store: the store did not load the folder\n");
    std::exit(2);
  }
  return std::move(store).value();
}

double shellSeconds(const std::string& command) {
  const SteadyClock::time_point start = SteadyClock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "chat_store: failed: %s\n", command.c_str());
    std::exit(2);
  }
  return secondsSince(start);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/orvanel-chat-bench-XXXXXX";
  // mkdtemp fills in the X's of pattern in place, so it has to be a writable array.
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) return 2;
  const std::string root = made;
  const std::string folder = root + "/chats";
  makeFolder(folder);
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
  std::printf("chat_store: %d threads of %d messages, %.1f KB per file\n", kThreads, kMessages,
              static_cast<double>(bytes) / kThreads / 1024);

  std::vector<double> store;
  std::vector<double> jq;
  for (int round = 0; round < kRounds; ++round) {
    const SteadyClock::time_point start = SteadyClock::now();
    // The returned store is dropped at once, so its destruction falls inside the measured time
    // along with the thread count check.
    openStore(folder, root);
    store.push_back(secondsSince(start));
    // One jq process takes all the files; its time includes starting the shell and expanding the
    // file names.
    jq.push_back(shellSeconds("jq -c . '" + folder + "'/*.json > /dev/null"));
  }
  const double loadRatio = median(jq) / median(store);
  std::printf("(a) load: store %.1f ms, jq %.1f ms, jq / store %.2f (goal >= 1.5): %s\n", median(store) * 1e3,
              median(jq) * 1e3, loadRatio, loadRatio >= 1.5 ? "met" : "NOT met");

  std::unique_ptr<ChatStore> saver = openStore(folder, root);
  std::vector<std::string> ids;
  // Copying the ids before the clock starts keeps this walk out of the timing and avoids iterating
  // over the store's own list while updating it.
  for (const ChatThread& thread : saver->threads()) ids.push_back(thread.id);
  SteadyClock::time_point start = SteadyClock::now();
  for (const std::string& id : ids) saver->update(id, std::nullopt, std::nullopt, std::nullopt);
  const double storeSave = secondsSince(start);
  // Here jq, sync and mv start anew for each file, so process start-up is part of the shell's
  // time.
  const double shellSave = shellSeconds("cd '" + folder + "' && for f in *.json; do jq -c . \"$f\" > \"$f.tmp\" && "
                                        "sync \"$f.tmp\" && mv \"$f.tmp\" \"$f\" && sync .; done");
  // The shell's time is on top, so a value above 1 means the store was faster: 3 s against 2 s
  // gives 1.5.
  const double saveRatio = shellSave / storeSave;
  std::printf("(b) save: store %.1f ms, shell with jq %.1f ms, shell / store %.2f (goal >= 1.0): %s\n",
              storeSave * 1e3, shellSave * 1e3, saveRatio, saveRatio >= 1.0 ? "met" : "NOT met");

  // The shell has just rewritten the files, so a new store reads them as they are now.
  std::unique_ptr<ChatStore> appender = openStore(folder, root);
  std::vector<double> appends;
  for (int i = 0; i < kThreads; ++i) {
    start = SteadyClock::now();
    // Each append goes to a different thread, so no thread grows by more than one message.
    appender->append(ids[static_cast<std::size_t>(i)], "assistant", "one more reply of ordinary length");
    appends.push_back(secondsSince(start));
  }
  std::sort(appends.begin(), appends.end());
  // With 500 sorted samples, p50 is index 250 and p99 is index 495, the fifth slowest.
  std::printf("append on 500 threads: p50 %.2f ms, p99 %.2f ms\n", appends[appends.size() / 2] * 1e3,
              appends[appends.size() * 99 / 100] * 1e3);
  std::filesystem::remove_all(root);
  return loadRatio >= 1.5 && saveRatio >= 1.0 ? 0 : 1;
}
