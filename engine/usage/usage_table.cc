// The usage table: a framed, column-aligned text for a person at a terminal. Numbers and
// money go through ICU's en_US formatters; widths count user-perceived characters.
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/unicode_text.h"
#include "engine/usage/usage_line_accounting.h"
#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {
namespace {

// Renders one JSON usage document as terminal text. UsagePresentation::table picks the operation,
// has dataRowsOf reduce the document to a list of row objects, and lets one of three builders turn
// those into a grid of ready-formatted strings with the header first. appendFramed then measures
// and pads that grid, while the coverage and pricing parts append to the same list of lines, so
// call order is output order. Missing or mistyped members become fallbacks such as 0, a dash or a
// default word instead of errors. The usage builder and appendFramed must agree on when a sum row
// exists.
struct FormatCloser {
  void operator()(UNumberFormat* format) const { unum_close(format); }
};
using NumberFormat = std::unique_ptr<UNumberFormat, FormatCloser>;

// Converts in two passes: the first has no buffer and only measures, the second writes into a
// string of exactly that size. Returns an empty string on failure, which count() turns into "0".
std::string utf8Of(const UChar* text, std::int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed, text, length, &status);
  // Measuring with zero capacity normally reports a buffer overflow, so that one error means the
  // length is known; other failures end here.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  // ICU calls return at once when handed a failed status, so the overflow left by the first pass
  // must be cleared before the second.
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, text, length, &status);
  return U_FAILURE(status) ? std::string() : out;
}

// Holds the two ICU formatters for one rendering. A handle left null means ICU could not open or
// configure it; count() then yields "0" and money() a dash, so building the table goes on.
class TableFormatters {
 public:
  TableFormatters() {
    UErrorCode status = U_ZERO_ERROR;
    decimal_.reset(unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &status));
    if (U_FAILURE(status)) decimal_.reset();
    // Reset so that a failed decimal formatter does not also stop the currency formatter from
    // opening.
    status = U_ZERO_ERROR;
    currency_.reset(unum_open(UNUM_CURRENCY, nullptr, 0, "en_US", nullptr, &status));
    if (U_SUCCESS(status) && currency_) {
      static const UChar kUsd[] = {'U', 'S', 'D', 0};
      unum_setTextAttribute(currency_.get(), UNUM_CURRENCY_CODE, kUsd, 3, &status);
      unum_setAttribute(currency_.get(), UNUM_MIN_FRACTION_DIGITS, 2);
      unum_setAttribute(currency_.get(), UNUM_MAX_FRACTION_DIGITS, 2);
      // Ties go to the even cent: 0.125 shows as $0.12 and 0.375 as $0.38.
      unum_setAttribute(currency_.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    }
    // Also catches a failure to set the currency code, so money() shows a dash rather than an
    // amount in a currency that was not confirmed.
    if (U_FAILURE(status)) currency_.reset();
  }

  // A number grouped in thousands; anything else counts as 0.
  std::string count(const Json* value) const {
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    if (!decimal_) return "0";
    // Floating values keep their fraction instead of being cut to an integer: 1234.5 shows as
    // 1,234.5.
    if (value != nullptr && value->is_number_float()) {
      length = unum_formatDouble(decimal_.get(), value->get<double>(), buffer, 128, nullptr, &status);
    } else {
      std::int64_t number = 0;
      if (value != nullptr && value->is_number_unsigned()) {
        // Unsigned values are tested before the general integer case and capped at INT64_MAX, as a
        // larger one would otherwise turn negative in the signed type.
        number = static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
      } else if (value != nullptr && value->is_number_integer()) {
        number = value->get<std::int64_t>();
      }
      length = unum_formatInt64(decimal_.get(), number, buffer, 128, nullptr, &status);
    }
    const std::string text = U_FAILURE(status) ? std::string() : utf8Of(buffer, length);
    return text.empty() ? "0" : text;
  }

  // Wraps the number in a local Json, which lives until the pointer overload returns, so sums are
  // formatted exactly like row values.
  std::string count(std::int64_t number) const {
    const Json value = number;
    return count(&value);
  }

  // US dollars with exactly two decimals; "—" for anything that is not a double.
  std::string money(const Json* value) const {
    // Integers get the dash too: a cost stored as 5 is not shown, while 5.0 gives $5.00. Producers
    // must therefore store costs as floating values.
    if (value == nullptr || !value->is_number_float() || !currency_) return "\xE2\x80\x94";
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        unum_formatDouble(currency_.get(), value->get<double>(), buffer, 128, nullptr, &status);
    if (U_FAILURE(status)) return "\xE2\x80\x94";
    return utf8Of(buffer, length);
  }

 private:
  NumberFormat decimal_;
  NumberFormat currency_;
};

// The fallback covers a missing or non-string member only; an empty string that is present is
// returned as it is.
std::string textOr(const Json& object, const char* key, const std::string& fallback) {
  const Json* value = jsonMember(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

// Gives the value used for sums and thresholds: oversized unsigned values are capped at INT64_MAX,
// fractions are cut toward zero (2.9 gives 2), and null or non-numeric input gives 0.
std::int64_t integerOf(const Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) return static_cast<std::int64_t>(value->get<double>());
  return 0;
}

// An empty array passes, and a single non-object element rejects the whole array. Callers can thus
// read members of every row without checking its type again.
bool arrayOfObjects(const Json* value) {
  if (value == nullptr || !value->is_array()) return false;
  for (const Json& row : *value) {
    if (!row.is_object()) return false;
  }
  return true;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

}  // namespace

namespace {

using Lines = std::vector<std::string>;
using Table = std::vector<std::vector<std::string>>;

// The coverage lines: complete (every discovered log read to its end) or partial, what the
// totals may miss though every log was read, and the gaps and legacy events that limit them.
void appendCoverage(const Json& coverage, const TableFormatters& format, Lines& lines) {
  // A missing or non-boolean member reads as false, so coverage that does not say it is complete
  // is reported as PARTIAL.
  const auto flag = [&](const char* key) {
    const Json* value = jsonMember(coverage, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
  };
  const bool complete = flag("complete");
  lines.push_back(std::string(complete ? "Complete" : "PARTIAL") + " \xC2\xB7 " +
                  format.count(jsonMember(coverage, "complete_files")) + "/" +
                  format.count(jsonMember(coverage, "discovered_files")) + " files \xC2\xB7 " +
                  format.count(jsonMember(coverage, "duplicate_events_skipped")) +
                  " repeated snapshots skipped");
  if (!complete) {
    lines.push_back("Some usage is missing or unreadable. Run again to resume scanning; inspect "
                    "--json for coverage details.");
  }
  // Unlike format.count, this ignores floating values, so the warnings below appear only for true
  // integer counts above zero.
  const auto plainInteger = [&](const char* key) -> std::int64_t {
    const Json* value = jsonMember(coverage, key);
    return value != nullptr && value->is_number_integer() ? integerOf(value) : 0;
  };
  // Lines the logs hold that no run can read: the totals say so, and running again would not
  // change it.
  std::vector<std::string> unread;
  if (const std::int64_t dropped = plainInteger("dropped_oversized_lines"); dropped > 0) {
    unread.push_back(std::to_string(dropped) + (dropped == 1 ? " line" : " lines") + " over 1 MiB");
  }
  if (const std::int64_t invalid = plainInteger("invalid_json_lines"); invalid > 0) {
    unread.push_back(std::to_string(invalid) + (invalid == 1 ? " line" : " lines") + " not JSON");
  }
  if (const std::int64_t uncounted = plainInteger("events_without_counters"); uncounted > 0) {
    unread.push_back(std::to_string(uncounted) + (uncounted == 1 ? " token event" : " token events") +
                     " without counters");
  }
  // With 2 oversized lines and 1 invalid line this gives "Not countable on any run: 2 lines over 1
  // MiB, 1 line not JSON; totals may miss their usage." It appears for partial scans as well,
  // since resuming does not recover these lines.
  if (!unread.empty()) {
    std::string line = "Not countable on any run: ";
    for (std::size_t i = 0; i < unread.size(); ++i) line += (i > 0 ? ", " : "") + unread[i];
    // Reached only when no unreadable lines were named. A partial scan is left out because its own
    // line above already points to --json.
    lines.push_back(line + "; totals may miss their usage.");
  } else if (complete && !flag("totals_authoritative_for_all_discovered_files")) {
    lines.push_back("Totals are not authoritative; inspect --json for coverage details.");
  }
  if (const std::int64_t gaps = plainInteger("recovered_counter_gaps"); gaps > 0) {
    lines.push_back(std::to_string(gaps) +
                    " counter gaps recovered; affected usage is unpriced and assigned to the "
                    "recovery time.");
  }
  if (const std::int64_t legacy = plainInteger("events_without_cumulative_counter"); legacy > 0) {
    lines.push_back(std::to_string(legacy) +
                    " legacy events lack cumulative counters; duplicate detection is limited.");
  }
  // Leaves a blank line between the coverage block and the table frame.
  lines.emplace_back();
}

// The data rows: the model rows, else the rows, else one total row of a totals document.
std::vector<Json> dataRowsOf(const Json& document) {
  std::vector<Json> rows;
  // An empty "model_rows" array still wins over "rows" and yields an empty table; one that holds a
  // non-object falls through to "rows".
  if (const Json* modelRows = jsonMember(document, "model_rows"); arrayOfObjects(modelRows)) {
    rows.assign(modelRows->begin(), modelRows->end());
  } else if (const Json* plainRows = jsonMember(document, "rows"); arrayOfObjects(plainRows)) {
    rows.assign(plainRows->begin(), plainRows->end());
  }
  // Without "model_rows", a top-level "token_usage" replaces whatever was taken from "rows" with
  // one Total row. With "model_rows" present the total is not used, as the sum row is built from
  // the shown rows instead.
  if (jsonMember(document, "model_rows") == nullptr) {
    if (const Json* usage = jsonMember(document, "token_usage")) {
      const Json* estimate = jsonMember(document, "estimated_usd");
      const Json* unpriced = jsonMember(document, "unpriced_tokens");
      // A missing estimate is stored as null so that it prints as a dash, not as a cost of zero;
      // missing unpriced tokens do count as 0.
      rows = {Json{{"period", "Total"},
                   {"token_usage", *usage},
                   {"estimated_usd", estimate != nullptr ? *estimate : Json(nullptr)},
                   {"unpriced_tokens", unpriced != nullptr ? *unpriced : Json(0)}}};
    }
  }
  return rows;
}

Table pricesTable(const std::vector<Json>& rows) {
  Table table;
  table.push_back({"MODEL", "TIER", "INPUT / 1M", "CACHED / 1M", "OUTPUT / 1M"});
  for (const Json& row : rows) {
    const Json* rates = jsonMember(row, "rates_per_million");
    // Returns a dash when the rates are not an array, are too short or hold a non-number at that
    // index. Integers are accepted here, unlike in money().
    const auto price = [&](std::size_t index) -> std::string {
      if (rates == nullptr || !rates->is_array() || index >= rates->size() || !(*rates)[index].is_number()) {
        return "\xE2\x80\x94";
      }
      char text[64];
      // Three decimals keep sub-cent rates visible: 0.125 prints as $0.125, where the currency
      // formatter would round it to cents.
      std::snprintf(text, sizeof text, "$%.3f", (*rates)[index].get<double>());
      return text;
    };
    // The columns do not follow the array one to one: the output price is read from index 3, and
    // index 2 is not displayed.
    table.push_back({textOr(row, "model", "?"), textOr(row, "tier", "?"), price(0), price(1), price(3)});
  }
  return table;
}

Table indexedTable(const std::string& operation, const std::vector<Json>& rows, const TableFormatters& format) {
  Table table;
  // The member name and the header below are chosen by the same test and must change together;
  // every operation other than "sessions" is read as models.
  const char* key = operation == "sessions" ? "provider" : "model";
  table.push_back({operation == "sessions" ? "PROVIDER" : "MODEL", "INDEXED COUNT"});
  for (const Json& row : rows) {
    table.push_back({textOr(row, key, "unknown"), format.count(jsonMember(row, "count"))});
  }
  return table;
}

// The usage rows and, below them when there are any, the sum of what they show.
Table usageTable(const std::vector<Json>& rows, const TableFormatters& format) {
  Table table;
  table.push_back({"PERIOD", "PROVIDER", "INPUT", "CACHED*", "OUTPUT", "TOTAL", "EST. USD",
                   "NONCACHED USD", "UNPRICED"});
  std::int64_t sums[4] = {0, 0, 0, 0};
  // Stays empty until a row has a floating cost, so a table with no priced rows sums to a dash
  // rather than $0.00.
  std::optional<double> estimateSum;
  std::optional<double> withoutCacheSum;
  std::int64_t unpricedSum = 0;
  // The order must match the INPUT, CACHED*, OUTPUT and TOTAL headers, since cells and sums are
  // both filled by this index.
  static constexpr const char* kCounters[4] = {"input_tokens", "cached_input_tokens",
                                               "output_tokens", "total_tokens"};
  for (const Json& row : rows) {
    const Json* usage = jsonMember(row, "token_usage");
    const Json empty = Json::object();
    // Binds to the row's own object or to the local empty one without copying; with the empty one
    // all four counters show as 0.
    const Json& counters = usage != nullptr && usage->is_object() ? *usage : empty;
    std::vector<std::string> cells = {textOr(row, "period", ""), textOr(row, "provider_label", "Codex")};
    for (int i = 0; i < 4; ++i) {
      const Json* value = jsonMember(counters, kCounters[i]);
      cells.push_back(format.count(value));
      // Saturating addition keeps huge counters at the limit instead of overflowing into a
      // negative sum.
      sums[i] = saturatingAdd(sums[i], value != nullptr && value->is_number() ? integerOf(value) : 0);
    }
    const Json* estimate = jsonMember(row, "estimated_usd");
    const Json* withoutCache = jsonMember(row, "without_cache_usd");
    cells.push_back(format.money(estimate));
    cells.push_back(format.money(withoutCache));
    const Json* unpriced = jsonMember(row, "unpriced_tokens");
    cells.push_back(format.count(unpriced));
    if (estimate != nullptr && estimate->is_number_float()) {
      // Adds the unrounded value, so the sum may differ from adding the printed cents: two rows of
      // 0.004 each show $0.00 but sum to $0.01.
      estimateSum = estimateSum.value_or(0) + estimate->get<double>();
    }
    if (withoutCache != nullptr && withoutCache->is_number_float()) {
      withoutCacheSum = withoutCacheSum.value_or(0) + withoutCache->get<double>();
    }
    unpricedSum = saturatingAdd(unpricedSum, unpriced != nullptr && unpriced->is_number() ? integerOf(unpriced) : 0);
    table.push_back(std::move(cells));
  }
  // The sum row must come last and exist only when there are data rows, because appendFramed takes
  // it from the back of the table under the same condition.
  if (!rows.empty()) {
    const Json estimate = estimateSum ? Json(*estimateSum) : Json(nullptr);
    const Json withoutCache = withoutCacheSum ? Json(*withoutCacheSum) : Json(nullptr);
    table.push_back({"SUM", "All shown", format.count(sums[0]), format.count(sums[1]),
                     format.count(sums[2]), format.count(sums[3]), format.money(&estimate),
                     format.money(&withoutCache), format.count(unpricedSum)});
  }
  return table;
}

// The table framed by rules, columns as wide as their widest cell; the sum row of a usage
// table below a rule of its own.
void appendFramed(const Table& table, std::size_t dataRows, bool withSum, Lines& lines) {
  const std::size_t columns = table.front().size();
  std::vector<std::size_t> widths(columns, 0);
  // Header and sum row are measured too, so a sum wider than each value above it still fits its
  // column.
  for (const auto& row : table) {
    for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], graphemeCount(row[c]));
  }
  // The PERIOD header marks a usage table, whose second column holds provider names and is aligned
  // left like the first; the remaining columns are aligned right.
  const bool secondLeft = table.front().front() == "PERIOD";
  const auto render = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) line += "  ";
      // Cannot go below zero, as the width is the maximum over these same cells; the unsigned
      // subtraction relies on that.
      const std::string fill(widths[c] - graphemeCount(row[c]), ' ');
      line += c == 0 || (c == 1 && secondLeft) ? row[c] + fill : fill + row[c];
    }
    return line;
  };
  // Two spaces stand between neighbouring columns: widths 6, 8 and 5 give 19 + 2 * 2 = 23 rule
  // characters.
  std::size_t ruleWidth = 2 * (columns - 1);
  for (std::size_t width : widths) ruleWidth += width;
  // The rule character takes three bytes in UTF-8, so it is repeated as a piece of text rather
  // than by a single-char fill.
  const std::string rule = repeated("\xE2\x94\x80", ruleWidth);
  lines.push_back(rule);
  lines.push_back(render(table.front()));
  lines.push_back(rule);
  for (std::size_t r = 1; r <= dataRows; ++r) lines.push_back(render(table[r]));
  // Without the dataRows test an empty table would print its header again, as that is then its
  // last row.
  if (withSum && dataRows > 0) {
    lines.push_back(rule);
    lines.push_back(render(table.back()));
  }
  lines.push_back(rule);
  if (dataRows == 0) lines.push_back("No records available.");
}

// Each missing member has its own fallback; a missing basis leaves an empty line, so the footer
// keeps its number of lines.
void appendPricingFooter(const Json& pricing, Lines& lines) {
  lines.emplace_back();
  lines.push_back("* Cached tokens are included in input. NONCACHED USD is total estimated cost "
                  "with caching disabled: all input at the uncached rate, plus output. SUM covers "
                  "shown rows; costs exclude unpriced tokens.");
  lines.push_back("Prices: " + textOr(pricing, "status", "unavailable") + " \xC2\xB7 " +
                  textOr(pricing, "fetched_at", "not fetched"));
  lines.push_back(textOr(pricing, "basis", ""));
  lines.push_back("Source: " + textOr(pricing, "source", std::string(kPricingPageAddress)));
}

}  // namespace

// An absent operation counts as "usage", and an unknown name is printed in the title but still
// gets the usage layout.
std::string UsagePresentation::table(const Json& document) {
  const TableFormatters format;
  const std::string operation = textOr(document, "operation", "usage");
  const bool indexed = operation == "sessions" || operation == "models";
  Lines lines;
  lines.push_back("Orvanel \xC2\xB7 " + operation + " \xC2\xB7 " +
                  (indexed ? "cross-provider index" : "Codex \xC2\xB7 UTC"));
  lines.emplace_back();
  if (const Json* coverage = jsonMember(document, "coverage"); coverage != nullptr && coverage->is_object()) {
    appendCoverage(*coverage, format, lines);
  }
  // Kept as a list of its own because its size tells appendFramed where the data ends and the sum
  // row begins.
  const std::vector<Json> rows = dataRowsOf(document);
  const bool usage = operation != "prices" && !indexed;
  const Table table = operation == "prices" ? pricesTable(rows)
                      : indexed             ? indexedTable(operation, rows, format)
                                            : usageTable(rows, format);
  appendFramed(table, rows.size(), usage, lines);
  if (const Json* pricing = jsonMember(document, "pricing"); pricing != nullptr && pricing->is_object()) {
    appendPricingFooter(*pricing, lines);
  }
  std::string text;
  // Every line ends in a newline, including the last, so the text can be written out as it stands.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace orvanel::engine
