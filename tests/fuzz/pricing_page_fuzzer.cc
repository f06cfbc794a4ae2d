// Fuzzes the pricing page parser with the input as the page, then prices a fixed set of
// buckets with it and renders the table: every kept price is finite and not negative, and
// neither decoration nor the table fails.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/simulated_clock.h"
#include "engine/usage/usage_presentation.h"
#include "tests/fuzz/fuzz_support.h"

// Parses the page directly into a rate table, then offers the same page to decoration through a
// fetch callback, so the rate count decoration reports can be checked against that table. The
// three operations share one source and one clock, and each decorated document is then rendered as
// text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::engine;
  using orvanel::Json;
  const std::string page(orvanel::fuzz::text(data, size));
  const RateTable table = UsagePresentation::parse(page);
  for (const auto& [key, rates] : table) {
    orvanel::fuzz::require(key.find('|') != std::string::npos, "a rate key without its tier");
    for (const auto& price : rates) {
      // An absent price passes. The finite test is needed besides the sign test, since positive
      // infinity is also >= 0.
      orvanel::fuzz::require(!price || (std::isfinite(*price) && *price >= 0),
                             "a kept price is negative or not finite");
    }
  }
  PricingSource source;
  // Captures the page by reference, so the source must not be used after this call returns.
  source.fetch = [&page]() -> orvanel::Result<std::string, PricingFetchFailure> { return page; };
  const orvanel::SimulatedClock clock(std::chrono::seconds(1), orvanel::WallTime{});
  source.clock = &clock;
  // The total is input plus output, 1000 + 50 = 1050; the cached, cache-write and reasoning counts
  // are not added again.
  const Json counters = {{"input_tokens", 1000}, {"cached_input_tokens", 200},
                         {"cache_write_input_tokens", 10}, {"output_tokens", 50},
                         {"reasoning_output_tokens", 5}, {"total_tokens", 1050}};
  for (const char* operation : {"totals", "daily", "prices"}) {
    Json document = {{"operation", operation},
                     {"cost_buckets",
                      {{"2025-06-01T10|gpt-5.6-sol|default|short", counters},
                       {"2025-06-01T10|gpt-5.6-sol|priority|long", counters},
                       {"2025-06-01T11|gpt-6-astra|flex|short", counters}}}};
    // The row's period is the day both bucket hours fall on.
    if (std::string(operation) == "daily") document["rows"] = Json::array({Json{{"period", "2025-06-01"}}});
    const Json decorated = UsagePresentation::decorate(document, source);
    orvanel::fuzz::require(decorated["pricing"]["model_rate_count"] == table.size(),
                           "the rate count differs from the parsed table");
    const std::string text = UsagePresentation::table(decorated);
    // The empty test must come first, because back() on an empty string is undefined.
    orvanel::fuzz::require(!text.empty() && text.back() == '\n', "the table does not end with a line feed");
  }
  return 0;
}
