// The "sessions telemetry" and "sessions telemetry-summary" commands: the token usage that
// Codex and Claude wrote into their own transcripts, read in bounded pieces, summed per
// session and per provider. Usage is never priced: every report says so.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/decimal_integer.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/system_error.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_consumers.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Sums the token usage found in native transcripts. For one session the source file is located,
// read in pieces and cut into lines, and the lines update one shared state that is then turned
// into a report. The summary command does the same for the most recently updated sessions and
// folds the reports into one group per provider; there a failing session becomes an entry in the
// failure list instead of ending the command. Values are matched to totals by position, so the
// code that handles them relies on the one order set by the table of totals.
constexpr std::int64_t kMaximumTelemetrySourceBytes = 536870912;
// Applies to whole lines and to the unfinished rest kept between reads, newline not counted. As
// the rest is checked after each piece, the buffer holds at most this limit plus one piece, 17
// MiB.
constexpr std::int64_t kMaximumTelemetryLineBytes = 16777216;
constexpr std::int64_t kTelemetryReadBytes = 1048576;

// Each total and the source keys that feed it, in order of preference.
struct UsageTotal {
  const char* total;
  std::vector<const char*> sources;
};
// Built at the first call and then shared, so the returned reference stays valid. An index into
// this list identifies a total in usageValues(), isOutputTotal() and replyOutput(); they follow a
// reordering, but a renamed output total must be changed in the latter two as well.
const std::vector<UsageTotal>& usageTotals() {
  static const std::vector<UsageTotal> kTotals = {
      {"input_tokens", {"input_tokens"}},
      {"cached_input_tokens", {"cached_input_tokens", "cache_read_input_tokens"}},
      {"cache_write_input_tokens", {"cache_write_input_tokens", "cache_creation_input_tokens"}},
      {"output_tokens", {"output_tokens"}},
      {"reasoning_output_tokens", {"reasoning_output_tokens"}},
  };
  return kTotals;
}

KnowledgeError totalOverflow() {
  return {codes::kTelemetryTotalOverflow,
          "Native telemetry totals exceed the 64-bit integer range"};
}

// A usage value: a number in the signed 64-bit range (its fraction cut off) or decimal text.
std::optional<std::int64_t> usageValue(const Json* value) {
  if (value != nullptr && value->is_string()) {
    return parseDecimalInteger(value->get_ref<const std::string&>());
  }
  return jsonTruncatedInteger(value);
}

// A name not yet present starts from zero. The new sum is stored after the overflow check, so a
// failure leaves the old value in place. The amount may be negative, which accumulateLine() uses
// to correct a reply's output downwards.
KnowledgeStatus addChecked(Json& totals, const std::string& name, std::int64_t amount) {
  std::int64_t current = 0;
  if (const Json* stored = jsonMember(totals, name)) current = stored->get<std::int64_t>();
  std::int64_t sum = 0;
  if (__builtin_add_overflow(current, amount, &sum)) return totalOverflow();
  totals[name] = sum;
  return {};
}

// What one Claude reply has added to the output totals so far: a reply written over several
// lines repeats its usage with a growing output count, so only its last line's output holds.
struct ReplyOutput {
  // Empty means that no output has been counted for this reply yet, which differs from a counted
  // zero: the first value is then added in full rather than as a difference.
  std::optional<std::int64_t> output;
  std::optional<std::int64_t> reasoning;
};

struct TelemetryState {
  // A total appears here once a usable value for it has been seen, so a missing name means the
  // transcript gave no figure, not that the figure was zero.
  Json totals = Json::object();
  std::set<std::string> models;
  std::int64_t events = 0;
  // Entries stay until the transcript has been read, so the lines of one reply are matched even
  // when other lines stand between them.
  std::map<std::string, ReplyOutput> replies;  // by the reply's message id
};

// The first usable value of each total's source keys, in usageTotals() order.
std::vector<std::optional<std::int64_t>> usageValues(const Json& usage) {
  std::vector<std::optional<std::int64_t>> values;
  for (const UsageTotal& total : usageTotals()) {
    std::optional<std::int64_t> found;
    for (const char* source : total.sources) {
      // The test is whether a value was found, not whether it is nonzero. With
      // "cached_input_tokens" at 0 and "cache_read_input_tokens" at 7, the result is 0 and the
      // second key is not looked at.
      if ((found = usageValue(jsonMember(usage, source)))) break;
    }
    // Pushed even when empty, so that positions keep matching usageTotals().
    values.push_back(found);
  }
  return values;
}

bool isOutputTotal(std::size_t index) {
  // A string view compares the characters; comparing the plain pointers would compare addresses.
  const std::string_view name = usageTotals()[index].total;
  return name == "output_tokens" || name == "reasoning_output_tokens";
}

// The reply's stored output value for the total at `index` (one of the output totals).
std::optional<std::int64_t>& replyOutput(ReplyOutput& reply, std::size_t index) {
  // Returns a reference so that the caller can update the stored value. An index other than that
  // of "output_tokens" yields the reasoning field, so callers must check isOutputTotal() first.
  return std::string_view(usageTotals()[index].total) == "output_tokens" ? reply.output : reply.reasoning;
}

// One transcript line: collects its model name and, when it holds a usage record, adds the
// record to the totals and counts an event. A Claude reply (one message id) counts once
// over all its lines: input and cache figures from its first line, output from its last.
KnowledgeStatus accumulateLine(std::string_view line, Provider provider, TelemetryState& state) {
  Result<Json> parsed = parseJsonDocument(line);
  // A line that is not a JSON object is skipped without an error, so one such line does not cost
  // the session its other figures.
  if (!parsed || !parsed.value().is_object()) return {};
  const Json& record = parsed.value();
  const Json* usage = nullptr;
  std::string model;
  std::string replyId;
  if (provider == Provider::kCodex) {
    if (const Json* payload = jsonMember(record, "payload")) {
      if (const Json* info = jsonMember(*payload, "info")) {
        usage = jsonMember(*info, "last_token_usage");
        // A value of the wrong kind is treated as missing, so that the record directly under the
        // payload still gets its turn.
        if (usage != nullptr && !usage->is_object()) usage = nullptr;
      }
      if (usage == nullptr) usage = jsonMember(*payload, "last_token_usage");
      model = jsonStringOr(*payload, "model", "");
    }
  } else if (const Json* message = jsonMember(record, "message")) {
    usage = jsonMember(*message, "usage");
    model = jsonStringOr(*message, "model", "");
    replyId = jsonStringOr(*message, "id", "");
  }
  // Done before the usage check, so a line that names a model but holds no usage still adds to the
  // list of models.
  if (!model.empty()) state.models.insert(model);
  if (usage == nullptr || !usage->is_object()) return {};
  const std::vector<std::optional<std::int64_t>> values = usageValues(*usage);
  ReplyOutput* reply = nullptr;
  bool repeated = false;
  // Codex lines leave the id empty, as do Claude messages without one. Such lines are not tied to
  // earlier ones: their figures are added in full and they count as events of their own.
  if (!replyId.empty()) {
    // An existing entry is left untouched, and the flag then tells that this reply has been seen
    // before. The pointer taken from the entry stays valid because nothing is removed from the
    // map.
    auto [entry, created] = state.replies.try_emplace(replyId);
    reply = &entry->second;
    repeated = !created;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    std::int64_t amount = *values[i];
    if (repeated && !isOutputTotal(i)) continue;
    if (reply != nullptr && isOutputTotal(i)) {
      // Output counts of 3, 10 and 25 on three lines of one reply add 3, 7 and 15, which makes 25.
      // A count smaller than the previous one gives a negative amount, so the last line's figure
      // holds in that case too.
      std::optional<std::int64_t>& counted = replyOutput(*reply, i);
      // Only the growth since the reply's previous line is new.
      if (counted && __builtin_sub_overflow(*values[i], *counted, &amount)) return totalOverflow();
      counted = *values[i];
    }
    if (KnowledgeStatus added = addChecked(state.totals, usageTotals()[i].total, amount); !added) {
      return added;
    }
  }
  // Recomputed from the current totals after each usage record instead of being added to. The loop
  // goes over usageTotals(), which does not contain "total_tokens", so the old sum is not counted
  // into the new one.
  std::int64_t sum = 0;
  for (const UsageTotal& total : usageTotals()) {
    if (const Json* value = jsonMember(state.totals, total.total)) {
      if (__builtin_add_overflow(sum, value->get<std::int64_t>(), &sum)) return totalOverflow();
    }
  }
  state.totals["total_tokens"] = sum;
  if (!repeated) state.events += 1;
  return {};
}

Json costObject() {
  // Amount and currency are null rather than zero, so that an unknown cost cannot be read as no
  // cost.
  return Json{{"supported", false},
              {"amount", nullptr},
              {"currency", nullptr},
              {"reason", "Native transcripts do not contain authoritative billing rates"}};
}

Json telemetryReport(const Json& header, const TelemetryState& state, bool complete,
                     const std::string& reason) {
  Json report = consumerEnvelope("sessions.telemetry");
  report["provider"] = jsonStringOr(header, "provider", "");
  const Json* id = jsonMember(header, "id");
  report["session_id"] = id != nullptr ? *id : Json("");
  report["token_usage"] = state.totals;
  // The set has already dropped duplicates and sorted the names, so the list does not depend on
  // the order of lines in the transcript.
  report["models"] = Json(std::vector<std::string>(state.models.begin(), state.models.end()));
  report["usage_events"] = state.events;
  report["complete"] = complete;
  report["cost"] = costObject();
  // The key is absent from a complete report, so callers can pass a reason without checking first.
  if (!complete) report["reason"] = reason;
  return report;
}

KnowledgeResult<Json> telemetryOf(SQLiteDatabase& database, const std::string& key) {
  SessionQueries queries(database);
  KnowledgeResult<Json> header = queries.sessionHeader(key);
  if (!header) return header;
  KnowledgeResult<std::optional<NativeSourceDescriptor>> descriptor =
      queries.sourceDescriptor(key);
  if (!descriptor) return descriptor.error();
  TelemetryState state;
  // This is a successful answer with empty totals, marked incomplete. In the summary such a
  // session therefore counts under its provider's sessions but not under its complete ones.
  if (!descriptor.value() || (descriptor.value()->provider != Provider::kCodex &&
                              descriptor.value()->provider != Provider::kClaude)) {
    return telemetryReport(header.value(), state, false, "native_usage_not_available_for_provider");
  }
  const NativeSourceDescriptor& source = *descriptor.value();
  struct stat attributes {};
  if (::stat(source.url.c_str(), &attributes) != 0) {
    // Saved first, because building the message allocates strings and may change errno.
    const int error = errno;
    return KnowledgeError{codes::kSourceAttributesFailed,
                          errnoMessage("Could not read the attributes of " + source.url, error)};
  }
  // This size is the snapshot for the whole run. Bytes appended to the file later are not read,
  // and completeness is judged against this number.
  const std::int64_t size = std::max<std::int64_t>(0, attributes.st_size);
  if (size > kMaximumTelemetrySourceBytes) {
    return KnowledgeError{codes::kTelemetrySourceTooLarge,
                          "Native telemetry source exceeds 512 MiB"};
  }
  std::optional<OpenedRegularFile> opened = openRegularFile(source.url, false);
  if (!opened) {
    const int error = errno;
    return KnowledgeError{codes::kSourceOpenFailed,
                          errnoMessage("Could not open " + source.url, error)};
  }
  const KnowledgeError tooLarge{codes::kTelemetryRecordTooLarge,
                                "Native telemetry record exceeds 16 MiB"};
  std::string pending;
  std::string piece;
  std::int64_t consumed = 0;
  while (consumed < size) {
    // The last piece is cut to what remains, so reading does not pass the snapshot. A file of
    // 2500000 bytes is read as 1048576, 1048576 and 402848.
    piece.resize(static_cast<std::size_t>(std::min(kTelemetryReadBytes, size - consumed)));
    const long long got = readFully(opened->fd.get(), piece.data(),
                                    static_cast<long long>(piece.size()));
    if (got < 0) {
      const int error = errno;
      return KnowledgeError{codes::kSourceReadFailed,
                            errnoMessage("Could not read " + source.url, error)};
    }
    // The file has become shorter than its snapshot. The loop ends without an error, and the
    // consumed count, now below the size, marks the report as incomplete.
    if (got == 0) break;
    consumed += got;
    pending.append(piece.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    // One piece may end several lines or none. The text after the last newline stays in the
    // buffer, and the next piece is appended to it, so a line split between two reads is still
    // parsed as a whole.
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (static_cast<std::int64_t>(end - start) > kMaximumTelemetryLineBytes) return tooLarge;
      // A view into the buffer, valid until the buffer is changed; hence the lines already handled
      // are removed after the loop and not within it.
      const std::string_view line(pending.data() + start, end - start);
      if (KnowledgeStatus added = accumulateLine(line, source.provider, state); !added) {
        return added.error();
      }
    }
    pending.erase(0, start);
    if (static_cast<std::int64_t>(pending.size()) > kMaximumTelemetryLineBytes) return tooLarge;
  }
  if (!pending.empty() && consumed == size) {
    // A last line without its newline counts once the file has settled and the line is a
    // whole record, as the index takes it: both then agree on what the session holds.
    const double modified = static_cast<double>(attributes.st_mtim.tv_sec) +
                            static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    const double now =
        std::chrono::duration<double>(database.currentTime().time_since_epoch()).count();
    const Result<Json> last = parseJsonDocument(pending);
    // The record is checked here because accumulateLine() skips a broken line silently; without
    // the check a half-written record would be dropped and the report still called complete. The
    // small tolerance absorbs rounding from holding both times as doubles.
    if (now - modified >= kQuietPeriodSeconds - 1e-6 && last && last.value().is_object()) {
      if (KnowledgeStatus added = accumulateLine(pending, source.provider, state); !added) {
        return added.error();
      }
      pending.clear();
    }
  }
  // Text still in the buffer means that the last line was not accepted. The totals of the lines
  // before it are reported all the same, with the reason for the gap.
  const bool complete = consumed == size && pending.empty();
  return telemetryReport(header.value(), state, complete, "incomplete_native_snapshot");
}

std::string accountingKind(const std::string& provider) {
  if (provider == "codex") return "sum_of_native_last_token_usage_events";
  if (provider == "claude") return "sum_of_native_message_usage";
  return "unsupported";
}

// Adds one report to its provider's group; telemetry_total_overflow (the group unchanged)
// when a sum would leave the 64-bit range.
KnowledgeStatus addToGroup(Json& group, std::set<std::string>& models, const Json& report) {
  // Sums are made in a copy and stored once the event count has passed its check too. An overflow
  // in the third name, say, then leaves no trace of the first two in the group.
  Json usage = group["token_usage"];
  // The report's "total_tokens" is summed like the other names, not worked out again for the
  // group.
  for (const auto& [name, value] : report["token_usage"].items()) {
    if (KnowledgeStatus added = addChecked(usage, name, value.get<std::int64_t>()); !added) {
      return added;
    }
  }
  std::int64_t events = 0;
  if (__builtin_add_overflow(group["usage_events"].get<std::int64_t>(),
                             report["usage_events"].get<std::int64_t>(), &events)) {
    return totalOverflow();
  }
  group["token_usage"] = std::move(usage);
  group["usage_events"] = events;
  group["sessions"] = group["sessions"].get<std::int64_t>() + 1;
  if (report["complete"].get<bool>()) {
    group["complete_sessions"] = group["complete_sessions"].get<std::int64_t>() + 1;
  }
  for (const Json& model : report["models"]) models.insert(model.get<std::string>());
  return {};
}

}  // namespace

KnowledgeResult<Json> sessionsTelemetryCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  return telemetryOf(runtime.database(), key.value());
}

KnowledgeResult<Json> sessionsTelemetrySummaryCommand(KnowledgeRuntime& runtime,
                                                      const CommandInput& input) {
  const std::int64_t limit = input.numbers.at("--limit");
  // The session key as second sort key settles equal update times, so the limit cuts at the same
  // place on a repeated run over the same rows.
  KnowledgeResult<std::vector<SQLiteRow>> rows = runtime.database().query(
      "SELECT session_key,provider FROM sessions ORDER BY updated_at DESC,session_key LIMIT ?",
      {SQLiteValue::integer(limit)});
  if (!rows) return rows.error();
  std::map<std::string, Json> groups;
  std::map<std::string, std::set<std::string>> groupModels;
  Json failures = Json::array();
  for (const SQLiteRow& row : rows.value()) {
    const std::string provider = row.string("provider");
    KnowledgeResult<Json> report = telemetryOf(runtime.database(), row.string("session_key"));
    KnowledgeStatus added;
    if (report) {
      // The group is made once a report exists, so a provider whose sessions all fail has entries
      // among the failures but no group of zeros.
      auto [group, created] = groups.try_emplace(provider);
      if (created) {
        group->second = Json{{"provider", provider},
                             {"sessions", 0},
                             {"complete_sessions", 0},
                             {"usage_events", 0},
                             {"token_usage", Json::object()}};
      }
      added = addToGroup(group->second, groupModels[provider], report.value());
      // A group made for this very report is taken out again if the report could not be added,
      // along with the model set that the call above created. A group that already held sessions
      // stays as it was.
      if (created && !added) {
        groups.erase(group);
        groupModels.erase(provider);
      }
    }
    // The report's error is looked at first, since the status keeps its default of success when
    // there was no report to add. The pointer refers to objects of this loop pass and must not be
    // kept.
    const KnowledgeError* failure = !report ? &report.error() : (!added ? &added.error() : nullptr);
    if (failure != nullptr) {
      failures.push_back(
          Json{{"provider", provider}, {"error", failure->code + ": " + failure->message}});
    }
  }
  Json providers = Json::array();
  // The map yields the providers in name order. The groups are moved out here and must not be read
  // afterwards.
  for (auto& [provider, group] : groups) {
    const std::set<std::string>& models = groupModels[provider];
    group["models"] = Json(std::vector<std::string>(models.begin(), models.end()));
    group["complete"] = group["complete_sessions"] == group["sessions"];
    group["accounting_kind"] = accountingKind(provider);
    providers.push_back(std::move(group));
  }
  Json summary = consumerEnvelope("sessions.telemetry-summary");
  // Counts the rows read, failures included. With 10 rows and one failure this is 10, while the
  // sessions of the groups add up to 9.
  summary["inspected_sessions"] = static_cast<std::int64_t>(rows.value().size());
  summary["limit"] = limit;
  summary["providers"] = std::move(providers);
  summary["failures"] = std::move(failures);
  summary["cost"] = costObject();
  return summary;
}

}  // namespace orvanel::knowledge
