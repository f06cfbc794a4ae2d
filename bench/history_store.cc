// history_store: the activity history's store against the sqlite3 program doing the same
// work on an identical copy of the database. It makes a year of synthetic history through
// the store's own append (deterministic seed), then measures, on a warm cache: the
// per-snapshot append against raw autocommit inserts, the day listing and a busy day's
// blocks against their SQL, and search and block matching for a common and a rare word
// against the same FTS5 statements, each in rounds that alternate the two sides and compared
// on their medians. The shell's `.timer on` times the raw side, leaving out its start-up. Prints absolute figures, the ratios and their goals with a met or NOT met
// verdict each, and the time of the segment backfill of the whole history (no goal). Exits 1
// when a goal is not met.
//   history_store [--days N] [--keep DIR]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/log/store_safety.h"
#include "app/history/history_store.h"
#include "base/environment.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kFirstDay = 1740787200;  // 2025-03-01T00:00:00Z
constexpr int kActiveHours = 8;
constexpr double kEvery = 15;
constexpr int kApps = 40;
constexpr int kDocuments = 2000;
constexpr int kExtraAppends = 2000;
constexpr char kPragmas[] =
    "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=4096; PRAGMA cache_size=-2048; "
    "PRAGMA cache_spill=512; PRAGMA temp_store=FILE; PRAGMA mmap_size=0; PRAGMA busy_timeout=5000;\n";
constexpr int kRepetitions = 20;
constexpr int kRounds = 5;
// Of the words of the texts, about one in 2,000 is "saffron" and one in 50,000 "quokka".
constexpr char kCommonWord[] = "report";
constexpr char kRareWord[] = "quokka";

const std::vector<std::string>& wordList() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    const char* base[] = {"report", "meeting", "budget", "draft", "review", "design", "update", "notes",
                          "invoice", "customer", "release", "branch", "summary", "project", "schedule", "status",
                          "email", "message", "team", "plan", "market", "sales", "order", "ticket", "issue",
                          "feature", "build", "test", "deploy", "server", "client", "window", "editor", "browser"};
    for (const char* word : base) list.emplace_back(word);
    for (int i = 0; i < 400; ++i) list.push_back("term" + std::to_string(i));
    return list;
  }();
  return words;
}

struct Generator {
  std::mt19937_64 random{20260302};
  std::string text(int characters) {
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, wordList().size() - 1);
    std::uniform_int_distribution<int> rare(0, 49999);
    while (static_cast<int>(out.size()) < characters) {
      if (!out.empty()) out += ' ';
      const int roll = rare(random);
      if (roll == 0) {
        out += kRareWord;
      } else if (roll < 25) {
        out += "saffron";
      } else {
        out += wordList()[pick(random)];
      }
    }
    return out;
  }
  HistoryEntry next(double ts, const HistoryEntry* previous) {
    std::uniform_int_distribution<int> coin(0, 1);
    if (previous != nullptr && coin(random) == 0) {
      HistoryEntry repeat = *previous;
      repeat.timestamp = ts;
      return repeat;
    }
    std::uniform_int_distribution<int> app(0, kApps - 1);
    std::uniform_int_distribution<int> document(0, kDocuments - 1);
    std::uniform_int_distribution<int> length(200, 1500);
    const int a = previous != nullptr && coin(random) == 0 ? -1 : app(random);
    HistoryEntry entry;
    entry.timestamp = ts;
    entry.app = a < 0 ? previous->app : "App " + std::to_string(a);
    entry.bundle = a < 0 ? previous->bundle : std::optional<std::string>("org.example.app" + std::to_string(a));
    entry.window = "Document " + std::to_string(document(random));
    entry.text = text(length(random));
    return entry;
  }
};

double secondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

std::unique_ptr<HistoryStore> openStore(const std::string& folder) {
  const UserFolder data = resolveProgramFolders(Program::kApp, {}, "/nonexistent-home").data;
  Result<std::unique_ptr<HistoryStore>> made = HistoryStore::create(StoreSafety(Environment{}, data), folder);
  if (!made) {
    std::fprintf(stderr, "history_store: %s\n", made.error().c_str());
    std::exit(2);
  }
  return std::move(made).value();
}

void check(const HistoryStatus& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "history_store: %s: %s\n", what, status.error().message.c_str());
    std::exit(2);
  }
}

// Runs one line of SQL (any number of statements) in the sqlite3 shell after the store's
// pragmas, rows sent to /dev/null; the real time `.timer on` reports for that line. The
// shell reports milliseconds, so callers put many repetitions on the one line.
double shellSeconds(const std::string& database, const std::string& line) {
  const std::string file = database + ".bench.sql";
  std::ofstream(file) << ".output /dev/null\n" << kPragmas << ".timer on\n" << line << "\n";
  const std::string command = "sqlite3 -batch '" + database + "' < '" + file + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) std::exit(2);
  double total = 0;
  char text[4096];
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    double real = 0;
    if (std::sscanf(text, "Run Time: real %lf", &real) == 1) {
      total += real;
    } else if (std::strstr(text, "rror") != nullptr) {
      std::fprintf(stderr, "sqlite3: %s", text);
    }
  }
  ::pclose(pipe);
  fs::remove(file);
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string loadText() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct PerCall {
  double ours = 0;
  double raw = 0;
};

// Seconds per call of `work` and per repetition of `statements` in the shell: kRounds rounds
// of `repetitions` each, the two sides alternating which goes first so that a load that
// swings during the run weighs on both alike; the median round of each side.
template <typename Work>
PerCall interleaved(int repetitions, Work&& work, const std::string& database, const std::string& statements) {
  std::string line;
  for (int i = 0; i < repetitions; ++i) line += statements;
  std::vector<double> ours;
  std::vector<double> raw;
  for (int round = 0; round < kRounds; ++round) {
    auto runOurs = [&] {
      const auto start = Steady::now();
      for (int i = 0; i < repetitions; ++i) work();
      ours.push_back(secondsSince(start) / repetitions);
    };
    auto runRaw = [&] { raw.push_back(shellSeconds(database, line) / repetitions); };
    if (round % 2 == 0) {
      runOurs();
      runRaw();
    } else {
      runRaw();
      runOurs();
    }
  }
  return {median(ours), median(raw)};
}

// Prints one comparison with its goal and verdict; returns whether the goal is met.
bool report(const char* what, double ours, double raw, double goal, const char* unit, double scale) {
  const double ratio = raw > 0 ? ours / raw : 0;
  std::printf("%-34s %10.3f %s  sqlite3 %10.3f %s  ratio %5.2f (goal <= %.2f): %s  (load %s, machine shared)\n",
              what, ours * scale, unit, raw * scale, unit, ratio, goal, ratio <= goal ? "met" : "NOT met",
              loadText().c_str());
  return ratio <= goal;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  int days = 365;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--days") days = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--keep") keep = argv[i + 1];
  }
  char pattern[] = "/tmp/history-bench-XXXXXX";
  const std::string root = keep.empty() ? std::string(::mkdtemp(pattern)) : keep;
  fs::create_directories(root);
  const std::string ours = root + "/ours";
  const std::string raw = root + "/raw";

  // A year of history through the store's own append, one transaction per hour.
  Generator generator;
  std::int64_t observations = 0;
  const auto generating = Steady::now();
  {
    std::unique_ptr<HistoryStore> store = openStore(ours);
    check(store->open(), "open");
    std::optional<HistoryEntry> previous;
    for (int day = 0; day < days; ++day) {
      for (int hour = 0; hour < kActiveHours; ++hour) {
        const double from = kFirstDay + day * 86400.0 + (9 + hour) * 3600.0;
        check(store->transaction([&]() -> HistoryStatus {
          for (double ts = from; ts < from + 3600; ts += kEvery) {
            HistoryEntry entry = generator.next(ts, previous ? &*previous : nullptr);
            HistoryResult<bool> appended = store->append(entry);
            if (!appended) return appended.error();
            previous = std::move(entry);
            ++observations;
          }
          return {};
        }),
              "generate");
      }
    }
  }
  std::printf("generated %lld observations over %d days in %.1f s\n", static_cast<long long>(observations), days,
              secondsSince(generating));
  fs::remove_all(raw);
  fs::copy(ours, raw, fs::copy_options::recursive);

  // Per-snapshot insert cost: the recorder's appends, each its own transaction, against the
  // same rows inserted by the shell one autocommit statement each.
  const double later = kFirstDay + days * 86400.0 + 9 * 3600.0;
  std::vector<HistoryEntry> extra;
  for (int i = 0; i < kExtraAppends; ++i) extra.push_back(generator.next(later + i * kEvery, nullptr));
  std::unique_ptr<HistoryStore> store = openStore(ours);
  check(store->open(), "open");
  const auto appending = Steady::now();
  for (const HistoryEntry& entry : extra) {
    HistoryResult<bool> appended = store->append(entry);
    if (!appended) check(appended.error(), "append");
  }
  const double appendSeconds = secondsSince(appending);
  std::string inserts;
  for (const HistoryEntry& entry : extra) {
    inserts += "INSERT INTO entries(ts,app,window,url,digest,text,bundle,segment_id) VALUES(" +
               std::to_string(entry.timestamp) + "," + quoted(entry.app) + "," + quoted(*entry.window) + ",NULL," +
               quoted(HistoryStore::digest(entry)) + "," + quoted(entry.text) + "," + quoted(*entry.bundle) +
               ",NULL);";
  }
  const double rawInsertSeconds = shellSeconds(raw + "/history.sqlite", inserts);
  bool allMet = report("append, per observation", appendSeconds / kExtraAppends, rawInsertSeconds / kExtraAppends,
                       1.25, "us", 1e6);

  // The shell's inserts gave its copy the extra rows without their segments, so the reads
  // below would meet an empty busiest day there. They are compared on a fresh copy of the
  // store's own database instead, taken while the store is closed.
  store.reset();
  fs::remove_all(raw);
  fs::copy(ours, raw, fs::copy_options::recursive);
  store = openStore(ours);
  check(store->open(), "open");

  // Day listing and the blocks of the busiest day.
  const std::string database = raw + "/history.sqlite";
  const PerCall daysTimes = interleaved(
      kRepetitions, [&] { (void)store->days(); }, database,
      "SELECT MIN(ts),COUNT(DISTINCT CAST((ts-CAST(strftime('%M',ts,'unixepoch','localtime') AS INTEGER)%10*60)/600 "
      "AS INTEGER)) FROM entries GROUP BY date(ts,'unixepoch','localtime') ORDER BY MIN(ts) DESC;");
  allMet = report("days()", daysTimes.ours, daysTimes.raw, 1.1, "ms", 1e3) && allMet;

  std::vector<HistoryDay> allDays = store->days().value();
  const HistoryDay busiest =
      *std::max_element(allDays.begin(), allDays.end(), [](const HistoryDay& a, const HistoryDay& b) {
        return a.count < b.count;
      });
  const double dayFrom = busiest.start;
  const double dayTo = busiest.start + 86400;
  const PerCall blocksTimes = interleaved(
      kRepetitions, [&] { (void)store->blocks(busiest.start + 3600); }, database,
      "SELECT end-start FROM segments INDEXED BY segments_duration ORDER BY end-start DESC LIMIT 1;"
      "SELECT start,end,app,bundle,entry_count,titles FROM segments INDEXED BY segments_start WHERE start>=" +
          std::to_string(dayFrom - 3600) + " AND start<" + std::to_string(dayTo) + " AND end>=" +
          std::to_string(dayFrom) + " ORDER BY start,id;"
          "SELECT start,end,title,summary,apps,entry_count,source,created FROM blocks WHERE start>=" +
          std::to_string(dayFrom) + " AND start<" + std::to_string(dayTo) + " ORDER BY start DESC;");
  allMet = report("blocks(day:) of the busiest day", blocksTimes.ours, blocksTimes.raw, 2.0, "ms", 1e3) && allMet;

  // Search and block matching for a common and a rare word.
  for (const char* word : {kCommonWord, kRareWord}) {
    const std::string match = HistoryStore::matchQuery(word);
    const PerCall searchTimes = interleaved(
        kRepetitions, [&] { (void)store->search(word, 5, false); }, database,
        "SELECT e.ts,e.app,e.window,e.text FROM entries_fts JOIN entries e ON e.id=entries_fts.rowid WHERE "
        "entries_fts MATCH " + quoted(match) + " ORDER BY bm25(entries_fts),e.ts DESC LIMIT 5;");
    allMet = report((std::string("search ") + word).c_str(), searchTimes.ours, searchTimes.raw, 1.2, "ms", 1e3) &&
             allMet;
    const PerCall blocksMatchTimes = interleaved(
        kRepetitions, [&] { (void)store->matchingBlocks(word); }, database,
        "SELECT e.ts FROM entries_fts JOIN entries e ON e.id=entries_fts.rowid WHERE entries_fts MATCH " +
            quoted(match) + ";");
    allMet =
        report((std::string("matchingBlocks ") + word).c_str(), blocksMatchTimes.ours, blocksMatchTimes.raw, 1.2,
               "ms", 1e3) &&
        allMet;
  }
  store.reset();

  // The segment backfill of the whole history, as an older database needs it once.
  const std::string backfill = root + "/backfill";
  fs::remove_all(backfill);
  fs::copy(ours, backfill, fs::copy_options::recursive);
  (void)shellSeconds(backfill + "/history.sqlite",
                     "DELETE FROM segments; DELETE FROM imports; UPDATE entries SET segment_id=NULL;");
  std::unique_ptr<HistoryStore> older = openStore(backfill);
  const auto backfilling = Steady::now();
  check(older->open(), "backfill");
  std::printf("segment backfill of %lld stored rows: %.1f s\n",
              static_cast<long long>(older->count(0, 1e12).value()), secondsSince(backfilling));
  older.reset();
  if (keep.empty()) fs::remove_all(root);
  std::printf("goals: %s\n", allMet ? "met" : "NOT all met");
  return allMet ? 0 : 1;
}
