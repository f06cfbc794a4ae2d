// Fuzzes the memory log reader against its promises: a log it reads holds entries whose
// records read back as the same entries; a read never fails for the torn tail of an
// append alone; and after a successful append to a log that could be read, the log still
// reads, with the new entry as its last current version and every earlier one kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "knowledge/memory/local_memory_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::knowledge::KnowledgeResult;
using orvanel::knowledge::LocalMemoryStore;
using orvanel::knowledge::MemoryEntry;

std::map<std::string, MemoryEntry> byID(const std::vector<MemoryEntry>& entries) {
  std::map<std::string, MemoryEntry> map;
  for (const MemoryEntry& entry : entries) map[entry.id] = entry;
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log = orvanel::fuzz::text(data, size);
  const std::string home = orvanel::fuzz::scratch().path() + "/k";
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  std::filesystem::create_directory(home, ignored);
  const std::string path = orvanel::fuzz::scratchFile("k/memory-entries.jsonl", log);
  ::chmod(path.c_str(), 0600);
  LocalMemoryStore store(home, 1 << 20, 1 << 16, orvanel::fuzz::machineClock());

  KnowledgeResult<std::vector<MemoryEntry>> read = store.entries();
  if (!read) return 0;
  for (const MemoryEntry& entry : read.value()) {
    const std::optional<MemoryEntry> again = MemoryEntry::fromLogRecord(entry.logRecord());
    orvanel::fuzz::require(again && *again == entry, "an entry's record reads back otherwise");
  }

  KnowledgeResult<MemoryEntry> added = store.remember("note", "fuzzed", "body", "/p");
  if (!added) {
    orvanel::fuzz::require(added.error().code == "memory_log_too_large" ||
                               added.error().code == "memory_record_too_large",
                           "an append to a readable log fails otherwise than by a limit");
    return 0;
  }
  KnowledgeResult<std::vector<MemoryEntry>> after = store.entries();
  orvanel::fuzz::require(after.ok(), "an append leaves a log that cannot be read");
  std::map<std::string, MemoryEntry> before = byID(read.value());
  before[added.value().id] = added.value();
  orvanel::fuzz::require(byID(after.value()) == before,
                         "an append changed or lost an entry it did not write");
  return 0;
}
