// Price estimates. Every bucket is priced on its own: uncached input at the input price,
// cached and cache-write input at their own, output (reasoning included) at the output
// price; nothing is ever added back a second time.
#include "engine/usage/usage_presentation.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <set>
#include <vector>

#include "base/utf8.h"
#include "engine/usage/usage_line_accounting.h"

namespace orvanel::engine {
namespace {

using BucketCounters = std::map<std::string, std::int64_t, std::less<>>;

// A counter the bucket does not hold reads as 0, so a bucket without "cached_input_tokens" is
// priced as if nothing had come from the cache.
std::int64_t bucketCounter(const BucketCounters& counters, std::string_view name) {
  const auto found = counters.find(name);
  return found == counters.end() ? 0 : found->second;
}

// Empty pieces are kept, so n separators give n + 1 pieces and an empty text gives one empty
// piece. Callers rely on that when they check the number of fields.
std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = text.find(separator, at);
    parts.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// Lines at every line break character: LF, VT, FF, CR, NEL, LS and PS.
std::vector<std::string_view> pageLines(std::string_view page) {
  // The views point into `page`, which must outlive them. CR LF counts as two breaks and gives an
  // extra empty line, which parse passes over.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < page.size()) {
    const unsigned char byte = static_cast<unsigned char>(page[at]);
    std::size_t breakLength = 0;
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') {
      breakLength = 1;
    } else if (byte == 0xC2 && at + 1 < page.size() && static_cast<unsigned char>(page[at + 1]) == 0x85) {
      breakLength = 2;
    } else if (byte == 0xE2 && at + 2 < page.size() && static_cast<unsigned char>(page[at + 1]) == 0x80 &&
               (static_cast<unsigned char>(page[at + 2]) == 0xA8 ||
                static_cast<unsigned char>(page[at + 2]) == 0xA9)) {
      breakLength = 3;
    }
    if (breakLength == 0) {
      // Stepping by single bytes cannot hit a false break inside a longer character: in UTF-8 the
      // continuation bytes are 0x80 to 0xBF, and 0xC2, 0xE2 and the ASCII breaks lie outside that
      // range.
      ++at;
      continue;
    }
    lines.push_back(page.substr(start, at - start));
    at += breakLength;
    start = at;
  }
  // The rest after the last break is a line too, even when it is empty.
  lines.push_back(page.substr(start));
  return lines;
}

// Whether the character at `at` is a blank (tab or a space separator); its byte length.
std::size_t blankLength(std::string_view text, std::size_t at) {
  const std::size_t length = utf8SequenceLength(text, at);
  if (length == 0) return 0;
  UChar32 c = static_cast<unsigned char>(text[at]);
  if (length > 1) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    // The payload bits are put together by hand. The no-break space C2 A0 gives (0x02 << 6) | 0x20
    // = 0xA0, which Unicode classes as a space separator.
    if (length == 2) c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    else if (length == 3) c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    else c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
  // Tab is tested by itself because Unicode classes it as a control character, not as a space
  // separator.
  return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR ? length : 0;
}

std::string trimmedCell(std::string_view cell) {
  std::size_t begin = 0;
  while (begin < cell.size()) {
    const std::size_t length = blankLength(cell, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = cell.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(cell[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = blankLength(cell, start);
    // The blank must end exactly at `end`. If stray continuation bytes follow it, the step back
    // lands on its first byte but its length falls short of `end`, and trimming stops there.
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return std::string(cell.substr(begin, end - begin));
}

// The whole text as one floating-point literal of strtod in the "C" locale.
std::optional<double> priceOf(std::string cell) {
  // Currency signs and thousands separators go first, so "$1,250.00" is read as 1250.00.
  std::erase_if(cell, [](char c) { return c == '$' || c == ','; });
  // The empty test matters: strtod would consume nothing, the end check below would still hold,
  // and a blank cell would become a price of 0 instead of an absent one.
  if (cell.empty() || cell.find('\0') != std::string::npos) return std::nullopt;
  // Made once on first use and kept for the life of the process. With it a point is the decimal
  // sign whatever locale the process has set.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const unsigned char first = static_cast<unsigned char>(cell.front());
  // strtod skips leading white space by itself, so such text has to be refused before the call.
  if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
  char* end = nullptr;
  const double value = ::strtod_l(cell.c_str(), &end, cLocale);
  // Anything left over makes the price absent: "-" converts nothing, and "2.50 / 1M" stops after
  // 2.50. Words such as "inf" and "nan" do convert, which is why parse checks for finite values
  // afterwards.
  if (end != cell.c_str() + cell.size()) return std::nullopt;
  return value;
}

// Second 0 gives "1970-01-01T00:00:00Z", 20 characters and the terminator, which fits the buffer
// of 32.
std::string utcTimestamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts {};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string labelOf(const std::string& model) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"gpt-6-astra", "Astra"}, {"gpt-5.6-sol", "Sol"},      {"gpt-5.6-terra", "Terra"},
      {"gpt-5.6-luna", "Luna"}, {"unknown", "Unknown"}, {"unknown-counter-gap", "Unknown (gap)"},
  };
  const auto found = kLabels.find(model);
  // A model without a label is shown under its own name.
  return found == kLabels.end() ? model : found->second;
}

// The buckets of a "cost_buckets" value, or none when it is not an object of objects of
// 64-bit integers.
std::map<std::string, BucketCounters> bucketsOf(const Json& value) {
  std::map<std::string, BucketCounters> buckets;
  if (!value.is_object()) return {};
  for (const auto& [key, counters] : value.items()) {
    // One malformed bucket discards all of them, so the result is either the complete set or
    // empty, never a part that would give too low an estimate.
    if (!counters.is_object()) return {};
    BucketCounters map;
    for (const auto& [name, count] : counters.items()) {
      // The unsigned case is tested first because is_number_integer also holds for unsigned
      // values. A count above INT64_MAX is refused here, as the cast would turn it negative.
      if (count.is_number_unsigned()) {
        if (count.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return {};
        map[name] = static_cast<std::int64_t>(count.get<std::uint64_t>());
      } else if (count.is_number_integer()) {
        map[name] = count.get<std::int64_t>();
      } else {
        return {};
      }
    }
    buckets.emplace(key, std::move(map));
  }
  return buckets;
}

bool isArrayOfObjects(const Json* value) {
  // An empty array passes, so a document with "rows": [] counts as having rows and gets no
  // estimate at the top.
  return value != nullptr && value->is_array() &&
         std::all_of(value->begin(), value->end(), [](const Json& row) { return row.is_object(); });
}

std::string periodOf(const Json& row) {
  const Json* period = jsonMember(row, "period");
  return period != nullptr && period->is_string() ? period->get<std::string>() : std::string();
}

// Sums for one period and model. The optional amounts stay empty until a first bucket is priced,
// so a row with no priced bucket shows null and not a cost of 0. A row can hold both an estimate
// and unpriced tokens when only some of its buckets had a price.
struct RowAccumulator {
  BucketCounters counters;
  std::optional<double> estimate;
  std::optional<double> noncachedInput;
  std::optional<double> withoutCache;
  std::int64_t unpriced = 0;
};

Json optionalNumber(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string UsagePresentation::failureText(const PricingFetchFailure& failure) {
  if (!failure.error) return failure.launchError;
  return "LocalToolError(code: \"" + failure.error->code + "\", message: \"" +
         failure.error->message + "\")";
}

// Works line by line with one piece of state, the tier of the last "### " heading. Table rows
// count only under one of the four known headings; any other "### " heading clears the tier, so
// tables below it are ignored.
RateTable UsagePresentation::parse(std::string_view page) {
  RateTable table;
  std::string tier;
  for (std::string_view line : pageLines(page)) {
    if (line.rfind("### ", 0) == 0) {
      if (line == "### Standard pricing data") tier = "standard";
      else if (line == "### Fast pricing data") tier = "fast";
      else if (line == "### Flex pricing data") tier = "flex";
      else if (line == "### Batch pricing data") tier = "batch";
      else tier.clear();
      continue;
    }
    if (tier.empty() || line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> pieces = splitAll(line, '|');
    if (pieces.size() < 2) continue;
    std::vector<std::string> cells;
    // The pieces before the first bar and after the last are not cells. A full row has 10 bars,
    // hence 11 pieces and 9 cells: the model and its eight prices in RateList order.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) cells.push_back(trimmedCell(pieces[i]));
    if (cells.size() != 9) continue;
    std::string model;
    // Only the first word of the first cell names the model, so a note after the name does not
    // become part of the key.
    for (const std::string& word : splitAll(cells[0], ' ')) {
      if (!word.empty()) {
        model = word;
        break;
      }
    }
    // Heading and separator rows are dropped here, since their second cell does not begin with
    // "$". A model without an input price for standard context is dropped too.
    if (model.empty() || cells[1].rfind("$", 0) != 0) continue;
    RateList rates;
    bool dropped = false;
    for (std::size_t i = 0; i < 8; ++i) {
      rates[i] = priceOf(cells[i + 1]);
      // An absent price is allowed and stays empty, but one negative or non-finite price discards
      // the whole row.
      if (rates[i] && (!std::isfinite(*rates[i]) || *rates[i] < 0)) dropped = true;
    }
    if (dropped) continue;
    // A later row for the same tier and model replaces the earlier one.
    table[tier + "|" + model] = rates;
  }
  return table;
}

// Gives nothing rather than a partial sum when a needed price is absent or the counters contradict
// each other; priceBuckets then counts the bucket as unpriced.
std::optional<double> UsagePresentation::quote(const BucketCounters& counters, const RateList& rates,
                                               bool longContext) {
  // Index of the first of four prices: 0 to 3 are for standard context, 4 to 7 for long context,
  // each in the order input, cached, cache write, output.
  const std::size_t b = longContext ? 4 : 0;
  const std::int64_t input = bucketCounter(counters, "input_tokens");
  const std::int64_t cached = bucketCounter(counters, "cached_input_tokens");
  const std::int64_t cacheWrite = bucketCounter(counters, "cache_write_input_tokens");
  const std::int64_t output = bucketCounter(counters, "output_tokens");
  // Input and output prices are required even when those counters are 0. The two cache prices are
  // required only when there are tokens to charge at them.
  if (!rates[b] || !rates[b + 3]) return std::nullopt;
  if ((cached > 0 && !rates[b + 1]) || (cacheWrite > 0 && !rates[b + 2])) return std::nullopt;
  // Cached and cache-write tokens are parts of the input and may not exceed it together. Negative
  // values are ruled out first and the test subtracts instead of adding the two, so it cannot
  // overflow.
  if (input < 0 || cached < 0 || cacheWrite < 0 || output < 0 || cached > input ||
      cacheWrite > input - cached) {
    return std::nullopt;
  }
  // With prices 2, 0.5, 2.5 and 8, and 1000000 input tokens of which 400000 are cached and 100000
  // cache writes, plus 50000 output: 500000 * 2 = 1000000, then + 200000 + 250000 + 400000 =
  // 1850000, which divided by a million is 1.85 dollars.
  double u = *rates[b] * static_cast<double>(input - cached - cacheWrite);
  u = u + rates[b + 1].value_or(0) * static_cast<double>(cached);
  u = u + rates[b + 2].value_or(0) * static_cast<double>(cacheWrite);
  const double t = *rates[b + 3] * static_cast<double>(output) + u;
  return t / 1000000.0;
}

namespace {

// The rate table of one decorate call, when it was had, and the status that says so.
struct FetchedRates {
  RateTable rates;
  // Stays null unless the status becomes "live".
  Json fetchedAt = nullptr;
  std::string status;
};

FetchedRates fetchRates(const PricingSource& pricing) {
  FetchedRates fetched;
  // Tested before anything else, so an offline call never invokes `fetch`.
  if (pricing.offline) {
    fetched.status = "offline: prices unavailable";
    return fetched;
  }
  Result<std::string, PricingFetchFailure> page =
      pricing.fetch ? pricing.fetch()
                    : Result<std::string, PricingFetchFailure>(PricingFetchFailure{
                          LocalToolError{"pricing_unavailable", "Official pricing fetch failed"}, ""});
  if (!page) {
    fetched.status = "prices unavailable: " + UsagePresentation::failureText(page.error());
    return fetched;
  }
  fetched.rates = UsagePresentation::parse(page.value());
  const RateTable& rates = fetched.rates;
  const auto hasTier = [&](std::string_view prefix) {
    return std::any_of(rates.begin(), rates.end(),
                       [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
  };
  if (!hasTier("standard|") || !hasTier("fast|")) {
    fetched.status = "prices unavailable: " +
                     UsagePresentation::failureText(
                         {LocalToolError{"pricing_format_changed", "Official pricing table format changed"}, ""});
    return fetched;
  }
  fetched.status = "live";
  fetched.fetchedAt = utcTimestamp(
      std::chrono::duration_cast<std::chrono::seconds>(pricing.clock->wallNow().time_since_epoch()).count());
  return fetched;
}

// The buckets priced and gathered by period and by period and model.
struct PricedBuckets {
  std::map<std::string, double> periodEstimate;
  std::map<std::string, std::int64_t> periodUnpriced;
  std::map<std::string, RowAccumulator> rowsByKey;  // "PERIOD|MODEL"
  std::set<std::string> unpricedModels;
};

// Each bucket ("HOUR|MODEL|TIER|CONTEXT") in the period the operation groups by, priced at
// its tier's rates where the table has them.
PricedBuckets priceBuckets(const std::map<std::string, BucketCounters>& buckets, const RateTable& rates,
                           const std::string& operation) {
  PricedBuckets priced;
  for (const auto& [key, counters] : buckets) {
    const std::vector<std::string> fields = splitAll(key, '|');
    // A key without exactly four fields is passed over entirely: it adds neither to the estimates
    // nor to the unpriced tokens.
    if (fields.size() != 4) continue;
    const std::string& hour = fields[0];
    const std::string& model = fields[1];
    std::string period = "Total";
    // The period is a prefix of the hour text. One that starts YYYY-MM-DD gives the day from its
    // first 10 characters and the month from its first 7. Other operations keep everything under
    // "Total".
    if (operation == "daily") period = hour.substr(0, std::min<std::size_t>(10, hour.size()));
    else if (operation == "monthly") period = hour.substr(0, std::min<std::size_t>(7, hour.size()));
    else if (operation == "hourly") period = hour;
    // The row is made before the price is looked up, so a model without prices still appears with
    // its token counts.
    RowAccumulator& row = priced.rowsByKey[period + "|" + model];
    for (const auto& [name, value] : counters) row.counters[name] = saturatingAdd(row.counters[name], value);
    std::string tier = fields[2];
    // Bucket tiers are mapped to the names parse uses in its keys. Others, such as "flex", pass
    // unchanged, and a tier the table lacks leaves the bucket unpriced.
    if (tier == "priority" || tier == "fast") tier = "fast";
    else if (tier == "default") tier = "standard";
    const bool longContext = fields[3] == "long";
    const auto rate = rates.find(tier + "|" + model);
    std::optional<double> cost;
    if (rate != rates.end()) cost = UsagePresentation::quote(counters, rate->second, longContext);
    // A cost implies that the rate entry was found and that its input and output prices exist, so
    // the dereferences below need no checks of their own.
    if (cost) {
      const RateList& prices = rate->second;
      const std::size_t b = longContext ? 4 : 0;
      const auto input = static_cast<double>(bucketCounter(counters, "input_tokens"));
      const auto cached = static_cast<double>(bucketCounter(counters, "cached_input_tokens"));
      const auto cacheWrite = static_cast<double>(bucketCounter(counters, "cache_write_input_tokens"));
      const auto output = static_cast<double>(bucketCounter(counters, "output_tokens"));
      priced.periodEstimate[period] += *cost;
      row.estimate = row.estimate.value_or(0) + *cost;
      // The part of the cost that comes from input neither read from nor written to the cache. In
      // the example at quote this is 500000 * 2 / 1000000 = 1.00.
      row.noncachedInput =
          row.noncachedInput.value_or(0) + *prices[b] * (input - cached - cacheWrite) / 1000000.0;
      // What the bucket would cost with all its input at the plain input price. In the same
      // example it is 2.00 + 0.40 = 2.40, against 1.85 with the cache.
      row.withoutCache =
          row.withoutCache.value_or(0) + (*prices[b] * input + output * *prices[b + 3]) / 1000000.0;
    } else {
      // The size of an unpriced bucket comes from its own "total_tokens" counter. Without that
      // counter it adds 0, but the model is still listed as unknown.
      const std::int64_t total = bucketCounter(counters, "total_tokens");
      priced.periodUnpriced[period] = saturatingAdd(priced.periodUnpriced[period], total);
      row.unpriced = saturatingAdd(row.unpriced, total);
      priced.unpricedModels.insert(model);
    }
  }
  return priced;
}

// One row per period and model; for a grouped operation only the periods the rows show.
Json modelRowsOf(const std::map<std::string, RowAccumulator>& rowsByKey, const std::string& operation,
                 const std::set<std::string>& shownPeriods) {
  Json modelRows = Json::array();
  for (const auto& [key, row] : rowsByKey) {
    // Both parts came from a key already split at the bars, so neither contains one and the first
    // bar is the only one.
    const std::size_t bar = key.find('|');
    const std::string period = key.substr(0, bar);
    const std::string model = key.substr(bar + 1);
    // Without usable rows in the document the set of shown periods is empty, and a grouped
    // operation then gets no model rows.
    if (operation != "totals" && shownPeriods.count(period) == 0) continue;
    Json usage = Json::object();
    for (const auto& [name, value] : row.counters) usage[name] = value;
    modelRows.push_back(Json{{"period", period},
                             {"provider", "codex"},
                             {"model", model},
                             {"provider_label", "Codex " + labelOf(model)},
                             {"token_usage", std::move(usage)},
                             {"estimated_usd", optionalNumber(row.estimate)},
                             {"noncached_input_usd", optionalNumber(row.noncachedInput)},
                             {"without_cache_usd", optionalNumber(row.withoutCache)},
                             {"unpriced_tokens", row.unpriced}});
  }
  return modelRows;
}

// One row per tier and model of the rate table.
Json priceRowsOf(const RateTable& rates) {
  Json priceRows = Json::array();
  for (const auto& [key, prices] : rates) {
    const std::size_t bar = key.find('|');
    Json list = Json::array();
    // All eight places are written, with null for an absent price, so a reader can go by position.
    for (const std::optional<double>& price : prices) list.push_back(optionalNumber(price));
    priceRows.push_back(Json{{"tier", key.substr(0, bar)},
                             {"model", key.substr(bar + 1)},
                             {"rates_per_million", std::move(list)}});
  }
  return priceRows;
}

}  // namespace

// The order of steps counts: the buckets are taken out first, then prices are fetched, buckets
// priced, estimates put on the rows, and only then are model rows added and the rows sorted.
Json UsagePresentation::decorate(Json document, const PricingSource& pricing) {
  std::map<std::string, BucketCounters> buckets;
  if (document.is_object()) {
    if (const auto found = document.find("cost_buckets"); found != document.end()) {
      // Read before the erase, which invalidates `found`. The member is removed even when the
      // operation below is not one that gets priced.
      buckets = bucketsOf(*found);
      document.erase(found);
    }
  }
  const Json* operationValue = jsonMember(document, "operation");
  const std::string operation =
      operationValue != nullptr && operationValue->is_string() ? operationValue->get<std::string>() : "";
  if (operation != "totals" && operation != "daily" && operation != "hourly" &&
      operation != "monthly" && operation != "prices") {
    return document;
  }
  const FetchedRates fetched = fetchRates(pricing);
  const RateTable& rates = fetched.rates;
  const PricedBuckets priced = priceBuckets(buckets, rates, operation);

  Json unknown = Json::array();
  for (const std::string& model : priced.unpricedModels) unknown.push_back(model);
  document["pricing"] = Json{{"source", pricing.address},
                             {"fetched_at", fetched.fetchedAt},
                             {"status", fetched.status},
                             {"currency", "USD"},
                             {"model_rate_count", rates.size()},
                             {"basis", std::string(kPricingBasis)},
                             {"unknown_models", std::move(unknown)}};
  const auto estimateOf = [&](const std::string& period) {
    const auto found = priced.periodEstimate.find(period);
    // A period in which nothing was priced shows null, so an unknown cost is not mistaken for a
    // cost of 0.
    return found == priced.periodEstimate.end() ? Json(nullptr) : Json(found->second);
  };
  const auto unpricedOf = [&](const std::string& period) {
    const auto found = priced.periodUnpriced.find(period);
    return found == priced.periodUnpriced.end() ? std::int64_t{0} : found->second;
  };
  // The estimates go on the rows, or at the top without rows.
  Json* rows = document.contains("rows") ? &document["rows"] : nullptr;
  const bool hasRows = isArrayOfObjects(rows);
  if (hasRows) {
    for (Json& row : *rows) {
      const std::string period = periodOf(row);
      // Rows are matched by the text of their period. Several rows of one period each get the
      // figure for the whole period, not a share of it.
      row["estimated_usd"] = estimateOf(period);
      row["unpriced_tokens"] = unpricedOf(period);
    }
  } else {
    document["estimated_usd"] = estimateOf("Total");
    document["unpriced_tokens"] = unpricedOf("Total");
  }
  std::set<std::string> shownPeriods;
  if (hasRows) {
    // Collected before the "prices" branch replaces the rows, and used below to limit the model
    // rows to periods the document shows.
    for (const Json& row : *rows) shownPeriods.insert(periodOf(row));
  }
  if (operation == "prices") {
    // Replaces whatever rows the document had. The "prices" result leaves here without model rows,
    // and its order is that of the table's "TIER|MODEL" keys.
    document["rows"] = priceRowsOf(rates);
    return document;
  }
  document["model_rows"] = modelRowsOf(priced.rowsByKey, operation, shownPeriods);
  if (hasRows) {
    // Looked up again because "model_rows" was added since `rows` was taken, so nothing depends on
    // that pointer surviving the insertion.
    Json& sorted = document["rows"];
    // Periods compare as text. The sort is stable, so rows with the same period, or with none,
    // keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Json& a, const Json& b) { return periodOf(a) < periodOf(b); });
  }
  return document;
}

}  // namespace orvanel::engine
