/*
 * Checks the text that UsagePresentation::table makes from a JSON document, comparing whole
 * outputs where the layout matters and searching for a fragment where one figure is enough. The
 * golden cases share their coverage, pricing and footer through the helpers at the top. The other
 * tests look at the coverage lines between title and table, and at how money and rates are
 * written. All input is in the document passed in, so no files or clock are needed.
 */
#include <gtest/gtest.h>

#include "engine/usage/usage_presentation.h"

namespace orvanel::engine {
namespace {

// Ends the daily tables that use offlinePricing(): its status follows "Prices:" and its null
// fetched_at reads "not fetched". The bytes C2 B7 are a middle dot in UTF-8. The space after them
// also ends the hex escape, which would otherwise take a following hex digit, such as the d of
// daily, as part of itself.
const std::string kFooter =
    "\n* Cached tokens are included in input. NONCACHED USD is total estimated cost with caching disabled: all "
    "input at the uncached rate, plus output. SUM covers shown rows; costs exclude unpriced tokens.\n"
    "Prices: offline: prices unavailable \xC2\xB7 not fetched\n"
    "Current API equivalent estimate, not a bill. Missing tier assumes standard; context threshold 272000 input "
    "tokens. Historical rates, regional uplifts and tool charges excluded.\n"
    "Source: https://developers.openai.com/api/docs/pricing.md\n";

Json offlinePricing() {
  return Json{{"source", std::string(kPricingPageAddress)}, {"fetched_at", nullptr},
              {"status", "offline: prices unavailable"}, {"basis", std::string(kPricingBasis)}};
}

// complete sets both flags, so a result that is read to its end but not authoritative has to be
// built elsewhere. The partial file counts are above 999 to show the commas in 1,234/2,345,
// whereas 1234 gaps are written without one.
Json coverage(bool complete, std::int64_t gaps = 0, std::int64_t legacy = 0) {
  return Json{{"complete", complete},
              {"totals_authoritative_for_all_discovered_files", complete},
              {"complete_files", complete ? 1 : 1234},
              {"discovered_files", complete ? 1 : 2345},
              {"duplicate_events_skipped", 0},
              {"recovered_counter_gaps", gaps},
              {"events_without_cumulative_counter", legacy}};
}

TEST(UsageTable, RendersTheGoldenTexts) {
  // The rule is as long as a table line: columns of 10, 9, 5, 7, 6, 5, 8, 13 and 8 characters make
  // 71, and eight gaps of two bring that to 87. A box character takes three bytes, so widths are
  // counted in characters.
  const std::string rule87 = [] {
    std::string r;
    for (int i = 0; i < 87; ++i) r += "\xE2\x94\x80";
    return r;
  }();
  struct Case {
    const char* name;
    Json document;
    std::string text;
  };
  // The total is 2000 + 350; the 800 cached tokens are part of the input and are not added again.
  const Json usage = {{"input_tokens", 2000}, {"cached_input_tokens", 800}, {"output_tokens", 350},
                      {"total_tokens", 2350}};
  // The daily table takes its lines from model_rows, while rows stays empty. Null prices become a
  // dash, in the SUM line too. With no lines there is no SUM, and the first two columns shrink
  // from 10 and 9 to the 6 and 8 of their headings, which turns 87 into 82. The sessions document
  // has no coverage or pricing, so it gets no coverage line and no footer, and its row without a
  // provider reads unknown.
  const std::vector<Case> cases = {
      {"a daily result offline",
       Json{{"operation", "daily"},
            {"coverage", coverage(true)},
            {"rows", Json::array()},
            {"model_rows", Json::array({Json{{"period", "2025-06-01"}, {"provider_label", "Codex Sol"},
                                             {"token_usage", usage}, {"estimated_usd", nullptr},
                                             {"without_cache_usd", nullptr}, {"unpriced_tokens", 2350}}})},
            {"pricing", offlinePricing()}},
       "Orvanel \xC2\xB7 daily \xC2\xB7 Codex \xC2\xB7 UTC\n\n"
       "Complete \xC2\xB7 1/1 files \xC2\xB7 0 repeated snapshots skipped\n\n" +
           rule87 + "\n"
           "PERIOD      PROVIDER   INPUT  CACHED*  OUTPUT  TOTAL  EST. USD  NONCACHED USD  UNPRICED\n" +
           rule87 + "\n"
           "2025-06-01  Codex Sol  2,000      800     350  2,350         \xE2\x80\x94              \xE2\x80\x94     2,350\n" +
           rule87 + "\n"
           "SUM         All shown  2,000      800     350  2,350         \xE2\x80\x94              \xE2\x80\x94     2,350\n" +
           rule87 + "\n" + kFooter},
      {"no rows, partial, with gaps and legacy events",
       Json{{"operation", "daily"}, {"coverage", coverage(false, 1234, 2)}, {"rows", Json::array()},
            {"model_rows", Json::array()}, {"pricing", offlinePricing()}},
       "Orvanel \xC2\xB7 daily \xC2\xB7 Codex \xC2\xB7 UTC\n\n"
       "PARTIAL \xC2\xB7 1,234/2,345 files \xC2\xB7 0 repeated snapshots skipped\n"
       "Some usage is missing or unreadable. Run again to resume scanning; inspect --json for coverage details.\n"
       "1234 counter gaps recovered; affected usage is unpriced and assigned to the recovery time.\n"
       "2 legacy events lack cumulative counters; duplicate detection is limited.\n\n" +
           [] { std::string r; for (int i = 0; i < 82; ++i) r += "\xE2\x94\x80"; return r; }() + "\n"
           "PERIOD  PROVIDER  INPUT  CACHED*  OUTPUT  TOTAL  EST. USD  NONCACHED USD  UNPRICED\n" +
           [] { std::string r; for (int i = 0; i < 82; ++i) r += "\xE2\x94\x80"; return r; }() + "\n" +
           [] { std::string r; for (int i = 0; i < 82; ++i) r += "\xE2\x94\x80"; return r; }() + "\n" +
           "No records available.\n" + kFooter},
      {"sessions from the index",
       Json{{"operation", "sessions"},
            {"rows", Json::array({Json{{"provider", "codex"}, {"count", 12345}}, Json{{"count", 1}}})}},
       "Orvanel \xC2\xB7 sessions \xC2\xB7 cross-provider index\n\n"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"
       "PROVIDER  INDEXED COUNT\n"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"
       "codex            12,345\n"
       "unknown               1\n"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
       "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UsagePresentation::table(c.document), c.text);
  }
}

TEST(UsageTable, SaysCompleteWhenTheCoverageDoesAndNamesWhatNoRunCanRead) {
  const auto lines = [](bool complete, bool authoritative, std::int64_t dropped, std::int64_t invalid,
                        std::int64_t uncounted) {
    const Json document = {{"operation", "daily"},
                           {"coverage",
                            {{"complete", complete},
                             {"totals_authoritative_for_all_discovered_files", authoritative},
                             {"complete_files", complete ? 3 : 2},
                             {"discovered_files", 3},
                             {"duplicate_events_skipped", 0},
                             {"dropped_oversized_lines", dropped},
                             {"invalid_json_lines", invalid},
                             {"events_without_counters", uncounted}}},
                           {"rows", Json::array()}};
    const std::string text = UsagePresentation::table(document);
    // The part wanted starts after the empty line below the title and ends at the first box
    // character, where the table's rule begins; the cut relies on both being there. It takes in
    // the empty line before the rule, which is why each expected text ends in an extra line break.
    const std::size_t start = text.find("\n\n") + 2;
    return text.substr(start, text.find("\xE2\x94\x80") - start);
  };
  struct Case {
    const char* name;
    std::string lines;
    std::string expected;
  };
  const std::string complete = "Complete \xC2\xB7 3/3 files \xC2\xB7 0 repeated snapshots skipped\n";
  const std::string partial = "PARTIAL \xC2\xB7 2/3 files \xC2\xB7 0 repeated snapshots skipped\n"
                              "Some usage is missing or unreadable. Run again to resume scanning; inspect "
                              "--json for coverage details.\n";
  // The opening word follows complete alone, so it can say Complete while the totals are not
  // authoritative. Kinds of line with a count of 0 are left out, and each noun agrees with its own
  // number. The general sentence about authority appears when the logs are read to their end and
  // no such kind explains the gap.
  const Case cases[] = {
      {"every line counted", lines(true, true, 0, 0, 0), complete + "\n"},
      {"a line over 1 MiB in logs read to their end", lines(true, false, 1, 0, 0),
       complete + "Not countable on any run: 1 line over 1 MiB; totals may miss their usage.\n\n"},
      {"every kind of line no run can read", lines(true, false, 2, 1, 3),
       complete +
           "Not countable on any run: 2 lines over 1 MiB, 1 line not JSON, 3 token events without "
           "counters; totals may miss their usage.\n\n"},
      {"read to their end, yet not authoritative", lines(true, false, 0, 0, 0),
       complete + "Totals are not authoritative; inspect --json for coverage details.\n\n"},
      {"a log still to read", lines(false, false, 0, 2, 0),
       partial + "Not countable on any run: 2 lines not JSON; totals may miss their usage.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, c.expected);
  }
}

TEST(UsageTable, FormatsMoneyToTheCentHalfToEvenAndPriceRows) {
  const Json totals = {{"operation", "totals"},
                       {"token_usage", {{"input_tokens", 12345678}}},
                       {"estimated_usd", 1234.565},
                       {"unpriced_tokens", 0}};
  const std::string text = UsagePresentation::table(totals);
  // The leading line break ties the match to the start of a line. Three spaces fill Total up to
  // the 6 characters of PERIOD and add the gap of two; the next six fill the provider up to the 9
  // of "All shown" and add the gap.
  EXPECT_NE(text.find("\nTotal   Codex      12,345,678"), std::string::npos) << text;
  EXPECT_NE(text.find("$1,234.56"), std::string::npos) << text;  // 1234.565 is below the half in binary
  // A cost of 0.0 is a known price and is written out, where null gives a dash.
  const std::string zero = UsagePresentation::table(
      Json{{"operation", "totals"}, {"token_usage", Json::object()}, {"estimated_usd", 0.0}});
  EXPECT_NE(zero.find("$0.00"), std::string::npos) << zero;
  // Binary holds 0.125 exactly, so this is a true tie; rounding half up would give $0.13.
  const std::string half = UsagePresentation::table(
      Json{{"operation", "totals"}, {"token_usage", Json::object()}, {"estimated_usd", 0.125}});
  EXPECT_NE(half.find("$0.12"), std::string::npos) << half;  // exactly half: to even
  const std::string prices = UsagePresentation::table(
      Json{{"operation", "prices"},
           {"rows", Json::array({Json{{"model", "gpt-5.6-sol"}, {"tier", "standard"},
                                      {"rates_per_million", Json::parse("[1.25,null,null,10]")}}})}});
  EXPECT_NE(prices.find("MODEL            TIER  INPUT / 1M  CACHED / 1M  OUTPUT / 1M\n"), std::string::npos)
      << prices;
  // The first of the four rates is shown as input and the last as output, and a missing rate as a
  // dash. Rates have three decimals, unlike the two of costs.
  EXPECT_NE(prices.find("gpt-5.6-sol  standard      $1.250            \xE2\x80\x94      $10.000\n"), std::string::npos)
      << prices;
}

}  // namespace
}  // namespace orvanel::engine
