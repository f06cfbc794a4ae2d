/*
 * Parses a Markdown price page into a rate table and checks how usage reports are priced with it.
 * `decorate` gets the page through the fetch function of a `PricingSource`, parses it, quotes each
 * cost bucket by model, tier and context size, and adds estimates and a pricing status to the
 * report. The tests replace the download with fixed text and the clock with a fixed time, so the
 * sums can be worked out by hand. Missing prices must leave the token counts intact and the costs
 * empty.
 */
#include "engine/usage/usage_presentation.h"

#include <gtest/gtest.h>

#include "base/simulated_clock.h"

namespace orvanel::engine {
namespace {

// Five rows of this page are usable. The mini row has too few cells and the image row has no
// dollar sign. The audio section repeats a known model under a heading that is not a tier, so its
// high prices show up as a sixth entry if the heading fails to end the batch section.
const char* kPage =
    "# Pricing\n"
    "### Standard pricing data\n"
    "| Model | Input | Cached input | Cache write | Output | Long input | Long cached | Long write | Long output |\n"
    "| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
    "| gpt-5.6-sol | $1.25 | $0.125 | - | $10.00 | $2.50 | $0.25 | - | $15.00 |\n"
    "| gpt-6-astra (preview) | $5.00 | $0.50 | $6.25 | $40.00 | - | - | - | - |\n"
    "| gpt-5.6-sol-mini | $0.25 | $0.025 | - | $2.00 |\n"
    "| Image tokens | 5.00 | - | - | - | - | - | - | - |\n"
    "### Fast pricing data\n"
    "| gpt-5.6-sol | $2.50 | $0.25 | - | $20.00 | - | - | - | - |\n"
    "### Flex pricing data\n"
    "| gpt-5.6-terra | $0.625 | $0.0625 | - | $5.00 | - | - | - | - |\n"
    "### Batch pricing data\n"
    "| gpt-5.6-luna | $0.10 | $0.01 | - | $0.80 | - | - | - | - |\n"
    "### Audio pricing data\n"
    "| gpt-5.6-sol | $9.00 | $0.90 | - | $90.00 | - | - | - | - |\n";

// The clock that dates a fetched page: 2025-06-01T12:00:00Z.
const SimulatedClock kFetchClock(std::chrono::seconds(1),
                                 WallTime(std::chrono::seconds(1748779200)));

PricingSource pageSource(std::string page) {
  PricingSource source;
  // The lambda holds its own copy of the page, so the source can be copied and used after the
  // argument is gone.
  source.fetch = [page]() -> Result<std::string, PricingFetchFailure> { return page; };
  source.clock = &kFetchClock;
  return source;
}

// Cached tokens are left out of the total because they are already inside the input. The same
// shape serves for whole reports and single buckets.
Json bucket(std::int64_t input, std::int64_t cached, std::int64_t output) {
  return Json{{"input_tokens", input}, {"cached_input_tokens", cached}, {"cache_write_input_tokens", 0},
              {"output_tokens", output}, {"reasoning_output_tokens", 0}, {"total_tokens", input + output}};
}

// The buckets of the reference session: two turns in two hours.
Json referenceTotals() {
  // The overall usage is the sum of the two buckets: 1200 + 800 input, 200 + 600 cached and 300 +
  // 50 output. If a bucket is changed, the first line has to follow.
  return Json{{"operation", "totals"},
              {"token_usage", bucket(2000, 800, 350)},
              {"cost_buckets",
               {{"2025-06-01T10|gpt-5.6-sol|default|short", bucket(1200, 200, 300)},
                {"2025-06-01T11|gpt-5.6-sol|default|short", bucket(800, 600, 50)}}}};
}

TEST(UsagePrices, ParsesTheFourTiersAndOnlyNineCellRowsWithADollarSign) {
  const RateTable table = UsagePresentation::parse(kPage);
  EXPECT_EQ(table.size(), 5u);
  // The eight places are input, cached input, cache write and output, first for short context and
  // then for long. A dash in the table becomes an empty value, which means no price is known and
  // is not the same as a price of zero.
  const RateList sol = {1.25, 0.125, std::nullopt, 10, 2.5, 0.25, std::nullopt, 15};
  EXPECT_EQ(table.at("standard|gpt-5.6-sol"), sol);
  const RateList astra = {5, 0.5, 6.25, 40, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The key takes the first word of the model cell, so the "(preview)" behind the name is gone.
  EXPECT_EQ(table.at("standard|gpt-6-astra"), astra);
  EXPECT_EQ(table.at("fast|gpt-5.6-sol")[0], 2.5);
  EXPECT_TRUE(table.count("flex|gpt-5.6-terra"));
  EXPECT_TRUE(table.count("batch|gpt-5.6-luna"));
  EXPECT_FALSE(table.count("standard|gpt-5.6-sol-mini"));
  EXPECT_FALSE(table.count("standard|Image"));
}

TEST(UsagePrices, DropsRowsThatDoNotFitTheTable) {
  // A cell that is no number at all, such as `n/a` or a blank one, is merely absent and the row
  // stays. A number that cannot be a price, such as a negative, infinite or NaN value, drops the
  // whole row. The `inf` and `nan` rows do carry a dollar sign, so they get past that check and
  // fail on the value.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"| m | $1 | - | - | $2 | - | - | - | - |", true},
      {"| m | 1 | - | - | $2 | - | - | - | - |", false},            // no "$"
      {"| m | $1 | - | - | $2 | - | - | - |", false},                // 8 cells
      {"| m | $1 | - | - | $2 | - | - | - | - | - |", false},        // 10 cells
      {"| m | $1 | - | - | $2 | - | - | - | -", false},              // no closing bar
      {"| m | $1 | - | - | $-2 | - | - | - | - |", false},           // negative
      {"| m | $1 | - | - | inf | - | - | - | - |", false},           // not finite
      {"| m | $1 | - | - | nan | - | - | - | - |", false},
      {"| m | $1,000 | n/a |  | $0x10 | - | - | - | - |", true},
      {"|   | $1 | - | - | $2 | - | - | - | - |", false},            // no model word
      {"| m | $ 1 | - | - | $2 | - | - | - | - |", true},             // a blank inside: absent
      {"|m | $1 | - | - | $2 | - | - | - | - |", false},             // not "| "
  };
  for (const auto& [row, kept] : rows) {
    SCOPED_TRACE(row);
    // The carriage returns must be stripped from heading and row alike, otherwise neither the
    // section name nor the closing bar would be recognized.
    const RateTable table = UsagePresentation::parse("### Standard pricing data\r\n" + row + "\r\n");
    EXPECT_EQ(table.count("standard|m"), kept ? 1u : 0u);
  }
  const RateList odd = UsagePresentation::parse(
      "### Standard pricing data\n| m | $1,000 | n/a |  | $0x10 | - | - | - | - |\n").at("standard|m");
  // The comma is removed before the number is read, and `$0x10` below is read as hexadecimal,
  // giving 16.
  EXPECT_EQ(odd[0], 1000);
  EXPECT_EQ(odd[1], std::nullopt);
  EXPECT_EQ(odd[3], 16);
  EXPECT_TRUE(UsagePresentation::parse("| m | $1 | - | - | $2 | - | - | - | - |").empty());  // no heading
  // A heading that names no tier closes the section above it, so a row below it belongs to no tier
  // and is left out.
  EXPECT_TRUE(UsagePresentation::parse("### Standard pricing data\n### Other\n| m | $1 | - | - | $2 | - | - | - | - |")
                  .empty());
}

TEST(UsagePrices, QuotesOnlyBucketsTheirPricesCover) {
  const RateList standard = {1.25, 0.125, std::nullopt, 10, 2.5, 0.25, std::nullopt, 15};
  const RateList noCached = {1.25, std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  using Counters = std::map<std::string, std::int64_t, std::less<>>;
  struct Case {
    const char* name;
    Counters counters;
    // Held by reference, so the two rate lists above must stay alive as long as the cases do.
    const RateList& rates;
    bool longContext;
    std::optional<double> cost;
  };
  // Cached tokens are taken out of the input before pricing. In the first case 1000 × 1.25 + 200 ×
  // 0.125 + 300 × 10 makes 4275, divided by a million because prices are per million tokens. A
  // missing price matters only when its counter is above zero, and missing counters count as zero.
  // Impossible counters, such as more cached than input tokens, give no quote instead of a wrong
  // one.
  const std::vector<Case> cases = {
      {"cached input once inside input", {{"input_tokens", 1200}, {"cached_input_tokens", 200}, {"output_tokens", 300}},
       standard, false, (1000 * 1.25 + 200 * 0.125 + 300 * 10) / 1e6},
      {"long context uses prices 4 to 7", {{"input_tokens", 1000}, {"output_tokens", 10}}, standard, true,
       (1000 * 2.5 + 10 * 15) / 1e6},
      {"long context without long prices", {{"input_tokens", 1000}}, noCached, true, std::nullopt},
      {"cached tokens without a cached price", {{"input_tokens", 10}, {"cached_input_tokens", 1}}, noCached, false,
       std::nullopt},
      {"no cached tokens need no cached price", {{"input_tokens", 10}}, noCached, false, 10 * 1.25 / 1e6},
      {"cache-write tokens without a price", {{"input_tokens", 10}, {"cache_write_input_tokens", 1}}, standard,
       false, std::nullopt},
      {"cached above input", {{"input_tokens", 10}, {"cached_input_tokens", 11}}, standard, false, std::nullopt},
      {"a negative counter", {{"input_tokens", 10}, {"output_tokens", -1}}, standard, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> cost = UsagePresentation::quote(c.counters, c.rates, c.longContext);
    // Stops the test at the first mismatch, so both values are present when they are read below.
    ASSERT_EQ(cost.has_value(), c.cost.has_value());
    if (cost) {
      EXPECT_DOUBLE_EQ(*cost, *c.cost);
    }
  }
}

TEST(UsagePrices, DecoratesTotalsWithEstimatesThatCountCachedInputOnce) {
  const Json decorated = UsagePresentation::decorate(referenceTotals(), pageSource(kPage));
  // The buckets serve the calculation alone and must not reach the caller's report.
  EXPECT_FALSE(decorated.contains("cost_buckets"));
  const Json& pricing = decorated["pricing"];
  EXPECT_EQ(pricing["status"], "live");
  EXPECT_EQ(pricing["fetched_at"], "2025-06-01T12:00:00Z");
  EXPECT_EQ(pricing["model_rate_count"], 5);
  EXPECT_EQ(pricing["unknown_models"], Json::array());
  EXPECT_EQ(pricing["source"], std::string(kPricingPageAddress));
  EXPECT_EQ(pricing["basis"], std::string(kPricingBasis));
  // The first hour costs 4275 and the second 200 × 1.25 + 600 × 0.125 + 50 × 10 = 825, each in
  // millionths of a dollar. Together that is 5100, or 0.0051.
  EXPECT_NEAR(decorated["estimated_usd"].get<double>(), 0.0051, 1e-12);
  EXPECT_EQ(decorated["unpriced_tokens"], 0);
  // The two hours share a model and a totals report has a single period, so their buckets merge
  // into one row.
  ASSERT_EQ(decorated["model_rows"].size(), 1u);
  const Json& row = decorated["model_rows"][0];
  EXPECT_EQ(row["period"], "Total");
  EXPECT_EQ(row["provider_label"], "Codex Sol");
  EXPECT_NEAR(row["estimated_usd"].get<double>(), 0.0051, 1e-12);
  // Only the 1200 uncached input tokens count here, 1200 × 1.25 = 1500 millionths. The next value
  // prices all 2000 input tokens at the full rate and adds 3500 for output, which makes 6000.
  EXPECT_NEAR(row["noncached_input_usd"].get<double>(), 0.0015, 1e-12);
  EXPECT_NEAR(row["without_cache_usd"].get<double>(), 0.006, 1e-12);
  EXPECT_EQ(row["token_usage"], bucket(2000, 800, 350));
}

TEST(UsagePrices, KeepsNumbersWithoutPricesAndSaysWhy) {
  struct Case {
    const char* name;
    PricingSource source;
    std::string status;
    std::int64_t rateCount;
    bool priced;
  };
  // The fetch function would work here, so the case shows that the offline flag wins over a usable
  // page.
  PricingSource offline = pageSource(kPage);
  offline.offline = true;
  PricingSource failing;
  failing.fetch = []() -> Result<std::string, PricingFetchFailure> {
    return PricingFetchFailure{LocalToolError{"pricing_unavailable", "Official pricing fetch failed"}, ""};
  };
  PricingSource unlaunched;
  // This failure carries no error object, only a text, and the status then shows the bare text
  // instead of the code and message form.
  unlaunched.fetch = []() -> Result<std::string, PricingFetchFailure> {
    return PricingFetchFailure{std::nullopt, "No such file or directory"};
  };
  std::string withoutFast = kPage;
  // Cuts from the fast heading up to the flex heading, which takes away one of the five rates and
  // leaves four.
  withoutFast.erase(withoutFast.find("### Fast"), withoutFast.find("### Flex") - withoutFast.find("### Fast"));
  const std::vector<Case> cases = {
      {"offline", offline, "offline: prices unavailable", 0, false},
      {"a failed download", failing,
       "prices unavailable: LocalToolError(code: \"pricing_unavailable\", message: \"Official pricing fetch failed\")",
       0, false},
      {"curl missing", unlaunched, "prices unavailable: No such file or directory", 0, false},
      {"a page without the fast section", pageSource(withoutFast),
       "prices unavailable: LocalToolError(code: \"pricing_format_changed\", message: \"Official pricing table "
       "format changed\")",
       4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json decorated = UsagePresentation::decorate(referenceTotals(), c.source);
    EXPECT_EQ(decorated["pricing"]["status"], c.status);
    EXPECT_EQ(decorated["pricing"]["model_rate_count"], c.rateCount);
    // The time stays empty for the incomplete page as well, even though it was downloaded and some
    // of its prices are used.
    EXPECT_TRUE(decorated["pricing"]["fetched_at"].is_null());
    EXPECT_EQ(decorated["model_rows"][0]["token_usage"], bucket(2000, 800, 350));
    // The buckets are in the default tier, which is priced from the standard section, so the
    // missing fast section does not change the amount.
    if (c.priced) {
      EXPECT_NEAR(decorated["model_rows"][0]["estimated_usd"].get<double>(), 0.0051, 1e-12);
    } else {
      EXPECT_TRUE(decorated["estimated_usd"].is_null());
      // Unpriced tokens are input plus output, 2000 + 350. The 800 cached ones are inside the
      // input and are not added again.
      EXPECT_EQ(decorated["unpriced_tokens"], 2350);
      EXPECT_EQ(decorated["pricing"]["unknown_models"], Json::array({"gpt-5.6-sol"}));
    }
  }
}

TEST(UsagePrices, PricesEachBucketByItsTierAndSortsRows) {
  // The rows come newest first to show the sorting. The buckets mix priceable ones with an unknown
  // tier, a model in capitals, a day that has no row and two keys with the wrong number of fields.
  Json daily = {{"operation", "daily"},
                {"rows", Json::array({Json{{"period", "2025-06-02"}}, Json{{"period", "2025-06-01"}}})},
                {"cost_buckets",
                 {{"2025-06-01T10|gpt-5.6-sol|priority|short", bucket(1000, 0, 0)},
                  {"2025-06-01T10|gpt-5.6-terra|flex|short", bucket(1000, 0, 0)},
                  {"2025-06-01T10|gpt-5.6-sol|weird|short", bucket(5, 0, 0)},
                  {"2025-06-01T10|GPT-5.6-SOL|standard|short", bucket(7, 0, 0)},
                  {"2025-06-02T10|gpt-5.6-sol|default|long", bucket(1000, 0, 0)},
                  {"2025-05-31T10|gpt-5.6-luna|batch|short", bucket(9, 0, 0)},
                  {"2025-06-01T10|three|fields", bucket(1, 0, 0)},
                  {"a|b|c|d|e", bucket(1, 0, 0)}}}};
  const Json decorated = UsagePresentation::decorate(daily, pageSource(kPage));
  ASSERT_EQ(decorated["rows"].size(), 2u);
  EXPECT_EQ(decorated["rows"][0]["period"], "2025-06-01");
  // The priority tier is priced from the fast section: 1000 × 2.5 plus 1000 × 0.625 from flex is
  // 3125 millionths.
  EXPECT_NEAR(decorated["rows"][0]["estimated_usd"].get<double>(), (1000 * 2.5 + 1000 * 0.625) / 1e6, 1e-12);
  // The 12 are the 5 tokens of the unknown tier and the 7 of the capitalized model, since names
  // are compared by case. The key with three fields adds nothing, or this would be 13.
  EXPECT_EQ(decorated["rows"][0]["unpriced_tokens"], 12);
  EXPECT_NEAR(decorated["rows"][1]["estimated_usd"].get<double>(), 1000 * 2.5 / 1e6, 1e-12);
  // The lower-case model is listed although it has prices, because its bucket in the unknown tier
  // found none. Capitals sort first.
  EXPECT_EQ(decorated["pricing"]["unknown_models"], Json::array({"GPT-5.6-SOL", "gpt-5.6-sol"}));
  // The day outside the rows is left out of the model rows.
  for (const Json& row : decorated["model_rows"]) {
    EXPECT_NE(row["period"], "2025-05-31");
  }
  // Rows are grouped by period and model, not by tier: the priority and the unknown-tier bucket of
  // the same model share one row. With the flex model, the capitalized name and the next day that
  // makes four.
  EXPECT_EQ(decorated["model_rows"].size(), 4u);
}

TEST(UsagePrices, LeavesOtherOperationsAloneAndListsPriceRows) {
  const Json health = UsagePresentation::decorate(
      Json{{"operation", "health"}, {"cost_buckets", "anything"}, {"x", 1}}, pageSource(kPage));
  // The bucket field is removed whatever it holds, here a plain string, and no pricing fields are
  // added for such an operation.
  EXPECT_EQ(health, (Json{{"operation", "health"}, {"x", 1}}));
  const Json prices = UsagePresentation::decorate(Json{{"operation", "prices"}, {"ok", true}}, pageSource(kPage));
  EXPECT_FALSE(prices.contains("model_rows"));
  ASSERT_EQ(prices["rows"].size(), 5u);
  EXPECT_EQ(prices["rows"][0]["tier"], "batch");
  // The rows follow the table's key order, tier before model, so batch, fast and flex come first
  // and index 3 is the first standard model. Absent prices turn into null and keep their place, so
  // the positions still tell which price is meant.
  EXPECT_EQ(prices["rows"][3]["rates_per_million"],
            Json::parse("[1.25,0.125,null,10,2.5,0.25,null,15]"));
  PricingSource offline;
  // No fetch function is set, so the offline path must return before calling it.
  offline.offline = true;
  const Json none = UsagePresentation::decorate(Json{{"operation", "prices"}, {"ok", true}}, offline);
  // Without prices the list is empty rather than null, so a reader can loop over it without a
  // special case, while the estimate itself is null.
  EXPECT_EQ(none["rows"], Json::array());
  EXPECT_TRUE(none["estimated_usd"].is_null());
  EXPECT_EQ(none["unpriced_tokens"], 0);
}

}  // namespace
}  // namespace orvanel::engine
