// The probe's `history` command: runs a script of steps against one HistoryStore and
// prints one JSON line per step, so every rule of the store can be watched from a shell.
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/core/log/app_log.h"
#include "app/core/log/store_safety.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/history/doc_key.h"
#include "app/history/history_store.h"
#include "app/history/history_summarizer.h"
#include "app/testing/probe/probe_setup.h"
#include "base/decimal_integer.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::probe {
namespace {

struct HistoryStep {
  std::string op;
  Json fields;
};

enum class Kind { kNumber, kText, kBoolean, kInteger, kEntry, kBlock, kReplies, kNullableNumber, kMode };

struct Field {
  const char* name;
  Kind kind;
  bool required;
};

struct OpSpec {
  const char* op;
  std::vector<Field> fields;
};

const std::vector<OpSpec>& opSpecs() {
  static const std::vector<OpSpec> specs = {
      {"open", {}},
      {"append", {{"entry", Kind::kEntry, true}}},
      {"days", {}},
      {"blocks", {{"day", Kind::kNumber, true}}},
      {"block_start", {{"time", Kind::kNumber, true}}},
      {"count", {{"from", Kind::kNumber, true}, {"to", Kind::kNumber, true}}},
      {"segments", {{"from", Kind::kNumber, true}, {"to", Kind::kNumber, true}}},
      {"candidates", {{"before", Kind::kNumber, true}, {"today_only", Kind::kBoolean, true}}},
      {"save_summary",
       {{"block", Kind::kBlock, true},
        {"title", Kind::kText, true},
        {"summary", Kind::kText, true},
        {"created", Kind::kNumber, true}}},
      {"search", {{"query", Kind::kText, true}, {"limit", Kind::kInteger, false}, {"full", Kind::kBoolean, false}}},
      {"matching_blocks", {{"query", Kind::kText, true}}},
      {"summary_matches", {{"query", Kind::kText, true}}},
      {"snapshots", {{"from", Kind::kNumber, true}, {"to", Kind::kNumber, true}}},
      {"delete", {{"from", Kind::kNumber, true}, {"to", Kind::kNumber, true}}},
      {"words", {{"text", Kind::kText, true}}},
      {"match_query", {{"text", Kind::kText, true}}},
      {"excerpt", {{"text", Kind::kText, true}, {"query", Kind::kText, true}, {"limit", Kind::kInteger, false}}},
      {"digest", {{"entry", Kind::kEntry, true}}},
      {"doc_key",
       {{"app", Kind::kText, true}, {"bundle", Kind::kText, false}, {"window", Kind::kText, false},
        {"url", Kind::kText, false}}},
      {"clean_title", {{"title", Kind::kText, true}, {"app", Kind::kText, true}}},
      {"summarize",
       {{"now", Kind::kNumber, true},
        {"battery", Kind::kBoolean, false},
        {"low_power", Kind::kBoolean, false},
        {"last_request", Kind::kNullableNumber, false},
        {"replies", Kind::kReplies, false},
        {"mode", Kind::kMode, false}}},
      {"power", {{"root", Kind::kText, true}}},
  };
  return specs;
}

bool fieldFits(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::kNumber:
      return value.is_number() && std::isfinite(value.get<double>());
    case Kind::kText:
      return value.is_string();
    case Kind::kBoolean:
      return value.is_boolean();
    case Kind::kInteger:
      return value.is_number_integer() || value.is_number_unsigned();
    case Kind::kEntry:
      return entryFromJson(value).ok();
    case Kind::kBlock:
      return blockFromJson(value).ok();
    case Kind::kNullableNumber:
      return value.is_null() || (value.is_number() && std::isfinite(value.get<double>()));
    case Kind::kMode:
      return value == "start" || value == "backfill_today";
    case Kind::kReplies:
      if (value.is_null()) return true;
      if (!value.is_array()) return false;
      for (const Json& reply : value) {
        if (!reply.is_null() && !(reply.is_object() && jsonString(reply, "title") && jsonString(reply, "summary"))) {
          return false;
        }
      }
      return true;
  }
  return false;
}

// Parses and checks every step before anything runs; the error text on failure.
Result<std::vector<HistoryStep>> parseHistorySteps(const std::vector<std::string>& texts) {
  std::vector<HistoryStep> steps;
  for (const std::string& text : texts) {
    Result<Json> parsed = parseJsonDocument(text);
    if (!parsed.ok() || !parsed.value().is_object()) return Error{"a step is not a JSON object: " + text};
    HistoryStep step{jsonString(parsed.value(), "op").value_or(""), std::move(parsed).value()};
    const auto spec = std::find_if(opSpecs().begin(), opSpecs().end(),
                                   [&](const OpSpec& candidate) { return step.op == candidate.op; });
    if (spec == opSpecs().end()) return Error{"unknown step: " + text};
    for (const Field& field : spec->fields) {
      const auto found = step.fields.find(field.name);
      if (found == step.fields.end()) {
        if (field.required) return Error{step.op + " needs " + field.name};
        continue;
      }
      if (!fieldFits(*found, field.kind)) return Error{step.op + " has a mistyped " + field.name};
    }
    steps.push_back(std::move(step));
  }
  return steps;
}


Json daysJson(const std::vector<HistoryDay>& days) {
  Json array = Json::array();
  for (const HistoryDay& day : days) array.push_back(Json{{"count", day.count}, {"start", day.start}});
  return array;
}

template <typename T, typename Encode>
Json listJson(const std::vector<T>& items, Encode encode) {
  Json array = Json::array();
  for (const T& item : items) array.push_back(encode(item));
  return array;
}

// Runs the summarizer once on a fake loop against the store, with scripted replies.
Json summarizeOnce(HistoryStore& store, const Json& fields) {
  FakeMainLoop loop;
  const double now = *jsonNumber(fields, "now");
  loop.stepWallClock(seconds(now) - loop.wallNow().time_since_epoch());
  const HistorySummarizer::Power power{jsonIsTrue(fields, "battery"), jsonIsTrue(fields, "low_power")};
  std::vector<std::optional<HistorySummarizer::Summary>> replies;
  if (const Json* list = jsonMember(fields, "replies"); list != nullptr && list->is_array()) {
    for (const Json& reply : *list) {
      if (reply.is_object()) {
        replies.emplace_back(HistorySummarizer::Summary{*jsonString(reply, "title"), *jsonString(reply, "summary")});
      } else {
        replies.emplace_back(std::nullopt);
      }
    }
  }
  Json requested = Json::array();
  Json saved = Json::array();
  std::size_t asked = 0;
  HistorySummarizer::Functions functions;
  functions.load = [&](double before, bool todayOnly, std::function<void(HistorySummarizer::Blocks)> done) {
    HistoryResult<std::vector<hands::HistoryBlock>> found = store.summaryCandidates(before, todayOnly);
    HistorySummarizer::Blocks blocks = found ? std::move(found).value() : HistorySummarizer::Blocks{};
    loop.post([done = std::move(done), blocks = std::move(blocks)]() mutable { done(std::move(blocks)); });
  };
  functions.request = [&](const hands::HistoryBlock& block,
                          std::function<void(std::optional<HistorySummarizer::Summary>)> done) {
    requested.push_back(block.start);
    std::optional<HistorySummarizer::Summary> reply = asked < replies.size() ? replies[asked] : std::nullopt;
    ++asked;
    loop.post([done = std::move(done), reply] { done(reply); });
  };
  functions.save = [&](const hands::HistoryBlock& block, const HistorySummarizer::Summary& summary,
                       std::function<void()> done) {
    HistoryResult<bool> written = store.saveSummary(block, summary.title, summary.summary, now);
    if (written && written.value()) saved.push_back(block.start);
    loop.post(std::move(done));
  };
  functions.power = [power] { return power; };
  if (std::optional<double> last = jsonNumber(fields, "last_request")) functions.lastRequest = *last;
  std::shared_ptr<HistorySummarizer> summarizer = HistorySummarizer::create(loop, std::move(functions));
  if (jsonStringOr(fields, "mode", "start") == "backfill_today") {
    summarizer->backfillToday();
  } else {
    summarizer->start();
  }
  loop.runUntilIdle();
  summarizer->stop();
  const std::optional<double> last = summarizer->lastRequest();
  return Json{{"requested", requested}, {"saved", saved}, {"last_request", last ? Json(*last) : Json(nullptr)}};
}

HistoryResult<Json> runStep(HistoryStore& store, const HistoryStep& step) {
  const Json& f = step.fields;
  const std::string& op = step.op;
  auto number = [&](const char* key) { return *jsonNumber(f, key); };
  if (op == "open") {
    if (HistoryStatus opened = store.open(); !opened) return opened.error();
    return Json{{"segments_ready", store.segmentsReady()}};
  }
  if (op == "append") {
    HistoryResult<bool> appended = store.append(entryFromJson(f["entry"]).value());
    if (!appended) return appended.error();
    return Json(appended.value());
  }
  if (op == "days") {
    HistoryResult<std::vector<HistoryDay>> days = store.days();
    if (!days) return days.error();
    return daysJson(days.value());
  }
  if (op == "blocks" || op == "candidates" || op == "summary_matches") {
    HistoryResult<std::vector<hands::HistoryBlock>> blocks =
        op == "blocks"       ? store.blocks(number("day"))
        : op == "candidates" ? store.summaryCandidates(number("before"), jsonIsTrue(f, "today_only"))
                             : store.summaryMatches(*jsonString(f, "query"));
    if (!blocks) return blocks.error();
    return listJson(blocks.value(), [](const hands::HistoryBlock& block) { return toJson(block); });
  }
  if (op == "block_start") return Json(store.blockStart(number("time")));
  if (op == "count") {
    HistoryResult<std::int64_t> counted = store.count(number("from"), number("to"));
    if (!counted) return counted.error();
    return Json(counted.value());
  }
  if (op == "segments") {
    HistoryResult<std::vector<HistorySegment>> segments = store.segments(number("from"), number("to"));
    if (!segments) return segments.error();
    return listJson(segments.value(), [](const HistorySegment& segment) { return toJson(segment); });
  }
  if (op == "save_summary") {
    HistoryResult<bool> saved = store.saveSummary(blockFromJson(f["block"]).value(), *jsonString(f, "title"),
                                                  *jsonString(f, "summary"), number("created"));
    if (!saved) return saved.error();
    return Json(saved.value());
  }
  if (op == "search") {
    HistoryResult<std::string> answer =
        store.search(*jsonString(f, "query"), jsonSaturatedInteger(f, "limit").value_or(5), jsonIsTrue(f, "full"));
    if (!answer) return answer.error();
    return Json(answer.value());
  }
  if (op == "matching_blocks") {
    HistoryResult<std::set<double>> starts = store.matchingBlocks(*jsonString(f, "query"));
    if (!starts) return starts.error();
    return Json(std::vector<double>(starts.value().begin(), starts.value().end()));
  }
  if (op == "snapshots") {
    HistoryResult<std::vector<HistoryEntry>> entries = store.snapshots(number("from"), number("to"));
    if (!entries) return entries.error();
    return listJson(entries.value(), [](const HistoryEntry& entry) { return toJson(entry); });
  }
  if (op == "delete") {
    if (HistoryStatus erased = store.deleteRange(number("from"), number("to")); !erased) return erased.error();
    return Json(nullptr);
  }
  if (op == "words") return Json(HistoryStore::words(*jsonString(f, "text")));
  if (op == "match_query") return Json(HistoryStore::matchQuery(*jsonString(f, "text")));
  if (op == "excerpt") {
    return Json(HistoryStore::excerpt(*jsonString(f, "text"), *jsonString(f, "query"),
                                      jsonSaturatedInteger(f, "limit").value_or(600)));
  }
  if (op == "digest") return Json(HistoryStore::digest(entryFromJson(f["entry"]).value()));
  if (op == "doc_key") {
    return Json(DocKey::make(*jsonString(f, "app"), jsonString(f, "bundle"), jsonString(f, "window"),
                             jsonString(f, "url")));
  }
  if (op == "clean_title") return Json(DocKey::cleanedTitle(*jsonString(f, "title"), *jsonString(f, "app")));
  if (op == "summarize") return summarizeOnce(store, f);
  // "power"
  const HistorySummarizer::Power power = HistorySummarizer::currentPower(*jsonString(f, "root"));
  return Json{{"battery", power.battery}, {"low_power", power.lowPower}};
}

void printLine(std::size_t index, const char* key, const std::string& valueText) {
  const std::string line = "{\"step\":" + std::to_string(index) + ",\"" + key + "\":" + valueText + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int historyUsage(const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: %s\nusage: corvantis-probe history --dir DIR [--batch-limit N] STEP…\n",
               why.c_str());
  return kUsage;
}

}  // namespace

int runHistoryCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  std::optional<std::string> directory;
  std::optional<std::int64_t> batchLimit;
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at].starts_with("--")) {
    if (at + 1 >= arguments.size()) return historyUsage(arguments[at] + " needs a value");
    if (arguments[at] == "--dir") {
      directory = arguments[at + 1];
    } else if (arguments[at] == "--batch-limit") {
      batchLimit = parseDecimalInteger(arguments[at + 1]);
      if (!batchLimit) return historyUsage("--batch-limit needs an integer");
    } else {
      return historyUsage("unknown option " + arguments[at]);
    }
    at += 2;
  }
  if (!directory) return historyUsage("history needs --dir");
  Result<std::vector<HistoryStep>> steps =
      parseHistorySteps(std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end()));
  if (!steps) return historyUsage(steps.error());

  const SystemClock clock;
  const AppLog log(context.options.appLog, clock);
  Result<std::unique_ptr<HistoryStore>> made =
      HistoryStore::create(StoreSafety(context.environment, context.folders.data), *directory, context.home,
                           batchLimit, log.tracer());
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  HistoryStore& store = *made.value();
  bool failed = false;
  std::thread runner([&] {
    for (std::size_t i = 0; i < steps.value().size(); ++i) {
      HistoryResult<Json> value = runStep(store, steps.value()[i]);
      if (!value) {
        failed = true;
        std::string text;
        appendJsonString(text, value.error().message);
        printLine(i, "failure", text);
        continue;
      }
      Result<std::string> text = writeJson(value.value());
      printLine(i, "value", text ? text.value() : "null");
    }
  });
  runner.join();
  return failed ? 1 : 0;
}

}  // namespace orvanel::app::probe
