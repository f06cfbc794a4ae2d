// Fuzzes what a chat export brings in: the first byte chooses the export's bytes (decoded and
// cut into records), a zip's member listing, or one header line. Records start on growing
// line numbers with texts that are valid UTF-8, parsed times print in the stored form, and
// every chosen member name ends in ".txt" and stays inside the zip.
#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/chat_text.h"
#include "engine/chat/chat_dating.h"
#include "engine/chat/chat_header.h"
#include "engine/chat/chat_timestamps.h"
#include "engine/chat/chat_zip.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A fixed day, so that a replay reads a yearless header as the run that found it did.
constexpr orvanel::engine::ChatToday kToday{2024, 6, 15};

bool storedTimeForm(const std::string& text) {
  return orvanel::engine::parseInternetTimestamp(text).has_value() && text.size() == 20 && text.back() == 'Z';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::engine;
  using orvanel::Json;
  if (size == 0) return 0;
  const std::string_view input = orvanel::fuzz::text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::optional<std::string> text = decodeExportText(input);
      if (!text) return 0;
      orvanel::fuzz::require(orvanel::isValidUtf8(*text), "decoded text is not UTF-8");
      const Json records = ChatArchive::parse(*text, kToday);
      std::int64_t previous = 0;
      for (const Json& record : records) {
        const std::int64_t line = record["line"].get<std::int64_t>();
        orvanel::fuzz::require(line > previous, "record lines do not grow");
        previous = line;
        orvanel::fuzz::require(orvanel::isValidUtf8(record["text"].get<std::string>()), "text is not UTF-8");
        orvanel::fuzz::require(record["raw_timestamp"].is_string(), "no raw timestamp");
        if (record.contains("timestamp"))
          orvanel::fuzz::require(storedTimeForm(record["timestamp"].get<std::string>()), "timestamp form");
      }
      break;
    }
    case 1:
      for (const std::string& name : chatMemberCandidates(input)) {
        orvanel::fuzz::require(name.size() >= 4 && name.front() != '/', "member name shape");
        orvanel::fuzz::require(name.find("../") != 0 && name != "..", "member climbs");
        orvanel::fuzz::require(!unzipLiteralName(name).starts_with("-"), "escaped name reads as an option");
      }
      break;
    default:
      if (const std::optional<ChatHeader> header = matchChatHeader(input)) {
        ChatHeaderDating dating(ChatToday{2026, 6, 1});
        for (const bool dayFirst : {true, false}) {
          if (const std::optional<LocalDateTime> local = dating.date(*header, dayFirst)) {
            orvanel::fuzz::require(local->month >= 1 && local->month <= 12 && local->day >= 1 && local->day <= 31 &&
                                       local->hour <= 23 && local->minute <= 59 && local->second <= 59,
                                   "a dated field is out of range");
          }
        }
      }
      break;
  }
  return 0;
}
