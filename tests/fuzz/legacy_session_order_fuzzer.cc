// Fuzzes the reader of legacy session-order files against its promises: the first byte
// picks the file name (gauge, finish or audit report), the rest is the file. An accepted
// file gives a record whose hash is that of its kind and canonical payload, whose payload
// reads back to the same text, and whose session and time fit their limits; a refused one
// fails only with the reader's own codes.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/memory/legacy_metadata_importer.h"
#include "knowledge/model/canonical_json.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"gauge.json", "finish.json", "audit-report.json"};
  const std::string name = kNames[data[0] % 3];
  const std::string_view file = orvanel::fuzz::text(data + 1, size - 1);
  const auto record = orvanel::knowledge::sessionOrderRecord(name, file, "digest");
  if (!record) {
    static const std::set<std::string> kCodes = {
        "invalid_legacy_record", "unsupported_legacy_schema", "legacy_metadata_record_too_large"};
    orvanel::fuzz::require(kCodes.count(record.error().code) == 1,
                           "a session-order file is refused with a foreign code");
    return 0;
  }
  const auto& value = record.value();
  orvanel::fuzz::require(value.hash == orvanel::sha256("session_order." + value.kind +
                                                       std::string(1, '\0') + value.payloadJSON),
                         "a record's hash is not that of its kind and payload");
  const auto parsed = orvanel::parseJsonDocument(value.payloadJSON);
  orvanel::fuzz::require(parsed.ok() && orvanel::knowledge::CanonicalJSON::payload(
                                            parsed.value()) == value.payloadJSON,
                         "a record's payload does not read back to the same text");
  orvanel::fuzz::require(
      !value.sessionID.empty() && value.sessionID.size() <= 65536 && value.recordedAt.size() <= 128,
      "a record's session or time is out of its limits");
  return 0;
}
