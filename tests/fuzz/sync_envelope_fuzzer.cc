// Fuzzes the sync envelope reader with a fixed key against its promises: an input either
// opens to a JSON object or is refused with one of the reader's own codes, and a payload
// that opened seals again into an envelope that opens to the same payload.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "knowledge/sync/sync_crypto.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using orvanel::Json;
using orvanel::knowledge::KnowledgeResult;
namespace SyncCrypto = orvanel::knowledge::SyncCrypto;

// The key the seeds are sealed under (tests/fuzz/seed_corpus.py).
constexpr std::string_view kSeedKey =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";

const std::string& keyPath() {
  static const std::string path = [] {
    const std::string written = orvanel::fuzz::scratchFile("sync.key", kSeedKey);
    ::chmod(written.c_str(), 0600);
    return written;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view envelope = orvanel::fuzz::text(data, size);
  KnowledgeResult<Json> opened = SyncCrypto::open(envelope, keyPath());
  if (!opened) {
    static const std::set<std::string> kCodes = {"knowledge_failed", "invalid_sync_envelope",
                                                 "sync_authentication_failed",
                                                 "invalid_sync_payload"};
    orvanel::fuzz::require(kCodes.contains(opened.error().code),
                           "an envelope is refused with a foreign code");
    return 0;
  }
  orvanel::fuzz::require(opened.value().is_object(), "an envelope opened to no object");
  KnowledgeResult<std::string> sealed = SyncCrypto::seal(opened.value(), keyPath());
  orvanel::fuzz::require(sealed.ok(), "an opened payload does not seal again");
  KnowledgeResult<Json> again = SyncCrypto::open(sealed.value(), keyPath());
  orvanel::fuzz::require(again.ok() && again.value() == opened.value(),
                         "a sealed payload opens to another one");
  return 0;
}
