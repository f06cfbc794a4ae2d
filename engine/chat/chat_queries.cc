// The read-only questions about the archives: listing, paging, search, statistics and reply
// latencies. Each loads what it needs, answers, and forgets it.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_members.h"
#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "base/unicode_text.h"
#include "engine/chat/chat_archive.h"
#include "engine/chat/chat_list_summary.h"
#include "engine/chat/chat_timestamps.h"
#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Read, stats and timeline give this one text for whatever error load returns, so their replies
// don't tell a missing archive from an unreadable one.
constexpr std::string_view kArchiveUnavailable = "the requested local archive is unavailable";

// The request's integer under `key` (an integral number), else `fallback`, held in range.
std::int64_t boundedInteger(const Json& request, std::string_view key, std::int64_t fallback, std::int64_t low,
                            std::int64_t high) {
  // A member that is absent, not a number, or a fraction such as 2.5 leaves the fallback in place;
  // a whole-valued float such as 50.0 counts as 50. Out-of-range numbers are pulled to the nearest
  // bound rather than refused: with bounds 1 to 1000, 0 gives 1 and 5000 gives 1000. Callers must
  // pass low <= high, which std::clamp requires.
  std::int64_t value = fallback;
  if (const Json* member = jsonMember(request, key)) {
    if (member->is_number_integer()) {
      // An unsigned value above the signed maximum would turn negative in a plain conversion and
      // then clamp to the low bound; saturating first sends it to the high bound.
      value = member->is_number_unsigned() && member->get<std::uint64_t>() >
                                                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                  ? std::numeric_limits<std::int64_t>::max()
                  : member->get<std::int64_t>();
    } else if (member->is_number_float()) {
      const double number = member->get<double>();
      if (std::isfinite(number) && std::trunc(number) == number) {
        // Converting a double outside the signed 64-bit range is undefined behaviour, so the cut
        // is made at 9.2e18, just inside the limit of about 9.223e18.
        value = number >= 9.2e18    ? std::numeric_limits<std::int64_t>::max()
                : number <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                    : static_cast<std::int64_t>(number);
      }
    }
  }
  return std::clamp(value, low, high);
}

// The pointer refers into `object` itself, so it holds only while that object lives unchanged.
// Null stands for both an absent member and one that is not a string.
const std::string* textMember(const Json& object, std::string_view key) {
  const Json* member = jsonMember(object, key);
  return member != nullptr && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// The archive's records: its "messages" when that is a list (of objects, for the callers
// that need them), else none.
const Json& recordsOf(const Json& archive) {
  // Static, because the function returns a reference: the empty list must outlive the call. In the
  // other case the reference points into the caller's archive, which must stay alive while the
  // records are used.
  static const Json kNone = Json::array();
  const Json* messages = jsonMember(archive, "messages");
  return messages != nullptr && messages->is_array() ? *messages : kNone;
}

// Case and diacritics folded the same way for query and haystack; blanks are kept, so a
// query of blanks finds only texts that hold them.
std::string searchFolded(std::string_view text) { return untrimmedSearchKey(text); }

}  // namespace

Json ChatArchive::list(const Json& request, const Environment& environment,
                       const ProgramFolders& folders) {
  const std::string folder = root(environment, folders);
  const Json unavailable = failure("chat_list_failed", "local chat archives are unavailable");
  // This check has to come before the loop below, since chatListSummary relies on the folder
  // having been checked private.
  if (const std::error_code refused = ensurePrivateDirectory(folder)) {
    return failure("chat_list_failed",
                   "local chat archives are unavailable: " + privateDirectoryFailure(folder, refused));
  }
  const std::int64_t limit = boundedInteger(request, "limit", 100, 1, 1000);
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return unavailable;
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // Besides "." and "..", this skips the hidden ".NAME.summary" files that chatListSummary keeps
    // in the same folder.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  // Saved before closedir, which may overwrite errno. A listing that broke off partway is reported
  // as a failure, not returned as a shorter list.
  const int listingError = errno;
  ::closedir(directory);
  if (listingError != 0) return unavailable;
  // readdir promises no order; sorting by file name makes the limit pick the same first archives
  // each time.
  std::stable_sort(names.begin(), names.end());
  Json archives = Json::array();
  for (const std::string& name : names) {
    // The limit counts archives listed, not files looked at, so a file without a summary uses up
    // no place.
    if (static_cast<std::int64_t>(archives.size()) >= limit) break;
    if (!name.ends_with(".json") || name.size() <= 5) continue;
    // Read whole once per file; later listings take the summary kept beside it.
    if (std::optional<Json> summary = chatListSummary(folder, name)) archives.push_back(std::move(*summary));
  }
  // Taken before the list is moved into the reply.
  const std::size_t count = archives.size();
  return ok({{"operation", "chat_list"}, {"archives", std::move(archives)}, {"count", count}});
}

Json ChatArchive::read(const Json& request, const Environment& environment,
                       const ProgramFolders& folders) {
  const std::optional<std::string> id = safeID(jsonMember(request, "id"));
  if (!id) return failure("invalid_archive_id", "chat read requires a valid archive id");
  const Result<Json> archive = load(*id, environment, folders);
  if (!archive) return failure("chat_archive_not_found", kArchiveUnavailable);
  const Json& records = recordsOf(archive.value());
  const auto total = static_cast<std::int64_t>(records.size());
  // The offset is held within 0 to total, so one past the end gives an empty page rather than an
  // error, and the reply reports the offset actually used.
  const std::int64_t offset = boundedInteger(request, "offset", 0, 0, total);
  const std::int64_t limit = boundedInteger(request, "limit", 200, 1, 5000);
  // With 250 records, offset 200 and limit 200, end is min(250, 400) = 250 and the page holds 50
  // records. The sum cannot overflow, as the limit is at most 5000 and the offset at most the
  // record count.
  const std::int64_t end = std::min(total, offset + limit);
  Json page = Json::array();
  for (std::int64_t i = offset; i < end; ++i) page.push_back(records[static_cast<std::size_t>(i)]);
  const std::size_t count = page.size();
  return ok({{"operation", "chat_read"},
             {"archive_id", *id},
             {"name", jsonStringOr(archive.value(), "name", "")},
             {"messages", std::move(page)},
             {"offset", offset},
             {"count", count},
             {"total", total}});
}

Json ChatArchive::search(const Json& request, const Environment& environment,
                         const ProgramFolders& folders) {
  const std::string* query = textMember(request, "query");
  if (query == nullptr || query->empty()) return failure("invalid_chat_query", "chat search requires a query");
  const std::string foldedQuery = searchFolded(*query);
  const std::int64_t limit = boundedInteger(request, "limit", 100, 1, 1000);
  const Json searchFailed = failure("chat_search_failed", "local chat archives could not be searched");
  const Result<std::vector<std::string>> ids = requestedArchiveIDs(request, environment, folders);
  if (!ids) return failure("chat_search_failed", "local chat archives could not be searched: " + ids.error());
  // One archive named by the request is the whole search; over every archive, one that
  // cannot be read must not hide the others' matches.
  const bool requestedOne = safeID(jsonMember(request, "id")).has_value();
  Json matches = Json::array();
  Json unreadable = Json::array();
  for (const std::string& id : ids.value()) {
    const Result<Json> archive = load(id, environment, folders);
    if (!archive) {
      if (requestedOne) return searchFailed;
      unreadable.push_back({{"archive_id", id}, {"message", archive.error()}});
      continue;
    }
    const std::string archiveName = jsonStringOr(archive.value(), "name", "");
    for (const Json& record : recordsOf(archive.value())) {
      if (static_cast<std::int64_t>(matches.size()) >= limit) break;
      if (!record.is_object()) continue;
      // The line break keeps a query without one from matching across the join: "nab" does not
      // find sender "Ann" with text "abel".
      const std::string haystack =
          jsonStringOr(record, "sender", "") + "\n" + jsonStringOr(record, "text", "");
      if (searchFolded(haystack).find(foldedQuery) == std::string::npos) continue;
      // The match is a copy of the whole record; the two archive members added next replace any of
      // the same name in it.
      Json match = record;
      match["archive_id"] = id;
      match["archive_name"] = archiveName;
      matches.push_back(std::move(match));
    }
    // The break above leaves only the record loop; this one stops further archives from being
    // loaded. Archives after that point are therefore not tried, nor reported as unreadable.
    if (static_cast<std::int64_t>(matches.size()) >= limit) break;
  }
  const std::size_t count = matches.size();
  Json reply = {{"operation", "chat_search"}, {"query", *query}, {"matches", std::move(matches)}, {"count", count}};
  if (!unreadable.empty()) reply["unreadable_archives"] = std::move(unreadable);
  return ok(std::move(reply));
}

Json ChatArchive::stats(const Json& request, const Environment& environment,
                        const ProgramFolders& folders) {
  const std::optional<std::string> id = safeID(jsonMember(request, "id"));
  if (!id) return failure("invalid_archive_id", "chat stats requires a valid archive id");
  const Result<Json> archive = load(*id, environment, folders);
  if (!archive) return failure("chat_archive_not_found", kArchiveUnavailable);
  const Json& records = recordsOf(archive.value());
  std::map<std::string, std::int64_t> words;
  for (const Json& record : records) {
    const std::string* sender = textMember(record, "sender");
    if (sender == nullptr) continue;
    const std::string* text = textMember(record, "text");
    // Words add up per exact sender string. A record with a sender but no text adds 0, and one
    // without a sender is left out here, though total_messages still counts it.
    words[*sender] += text == nullptr ? 0 : static_cast<std::int64_t>(whiteSpaceSeparatedWords(*text).size());
  }
  Json participants = Json::array();
  for (const auto& [sender, messages] : participantCounts(records)) {
    participants.push_back({{"sender", sender}, {"messages", messages}, {"words", words[sender]}});
  }
  return ok({{"operation", "chat_stats"},
             {"archive_id", *id},
             {"total_messages", records.size()},
             {"participants", std::move(participants)}});
}

Json ChatArchive::timeline(const Json& request, const Environment& environment,
                           const ProgramFolders& folders) {
  const std::optional<std::string> id = safeID(jsonMember(request, "id"));
  if (!id) return failure("invalid_archive_id", "chat timeline requires a valid archive id");
  const Result<Json> archive = load(*id, environment, folders);
  if (!archive) return failure("chat_archive_not_found", kArchiveUnavailable);
  std::map<std::string, std::vector<std::int64_t>> latencies;
  std::optional<std::pair<std::string, std::int64_t>> previous;
  for (const Json& record : recordsOf(archive.value())) {
    const std::string* sender = textMember(record, "sender");
    const std::string* timestamp = textMember(record, "timestamp");
    if (sender == nullptr || timestamp == nullptr) continue;
    const std::optional<std::int64_t> time = parseInternetTimestamp(*timestamp);
    // A record skipped here or above leaves `previous` untouched, so the next usable record is
    // compared with the last usable one.
    if (!time) continue;
    if (previous && previous->first != *sender) {
      const std::int64_t latency = *time - previous->second;
      // Only gaps from 0 to 604,800 seconds (7 days), both included, count as replies. A longer
      // gap or a step back in time gives no sample, but the record still becomes `previous`.
      if (latency >= 0 && latency <= 604'800) latencies[previous->first + " -> " + *sender].push_back(latency);
    }
    // Updated for the same sender too, so a reply is timed from the last message of a run: A at 0,
    // A at 60 and B at 100 give "A -> B" a sample of 40, not 100.
    previous = std::pair{*sender, *time};
  }
  Json replyLatency = Json::array();
  for (auto& [transition, samples] : latencies) {
    // The median is read by position and needs sorted samples. With an even count it is the upper
    // of the two middle ones: 10, 20, 30, 40 gives index 2, so 30. A transition enters the map
    // only together with a sample, so neither the index nor the division meets an empty list.
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (const std::int64_t sample : samples) sum += static_cast<double>(sample);
    replyLatency.push_back({{"transition", transition},
                            {"replies", samples.size()},
                            {"median_seconds", static_cast<double>(samples[samples.size() / 2])},
                            {"average_seconds", sum / static_cast<double>(samples.size())}});
  }
  return ok({{"operation", "chat_timeline"}, {"archive_id", *id}, {"reply_latency", std::move(replyLatency)}});
}

}  // namespace orvanel::engine
