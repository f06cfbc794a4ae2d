// UsagePresentation: API-equivalent cost estimates for a usage result from the vendor's
// published list prices, and the text table a person reads at a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/protocol/local_tool_error.h"

namespace orvanel::engine {

// The vendor's pricing page, a Markdown document.
inline constexpr std::string_view kPricingPageAddress =
    "https://developers.openai.com/api/docs/pricing.md";

inline constexpr std::string_view kPricingBasis =
    "Current API equivalent estimate, not a bill. Missing tier assumes standard; context "
    "threshold 272000 input tokens. Historical rates, regional uplifts and tool charges "
    "excluded.";

// Prices in US dollars per million tokens: input, cached input, cache-write input and output
// for standard context, then the same four for long context; an absent price is empty.
using RateList = std::array<std::optional<double>, 8>;
// "TIER|MODEL" to its prices.
using RateTable = std::map<std::string, RateList, std::less<>>;

// Why the page could not be had: a LocalToolError, or the system's text when the program
// that downloads it could not be started.
struct PricingFetchFailure {
  std::optional<LocalToolError> error;
  std::string launchError;
};

// Where the prices come from in one decorate call.
struct PricingSource {
  std::string address = std::string(kPricingPageAddress);  // shown as "source"
  bool offline = false;                                     // argument or environment
  // The page body (at most 1 MiB of UTF-8), or why there is none.
  std::function<Result<std::string, PricingFetchFailure>()> fetch;
  // Dates "fetched_at" by its wall time; required when `fetch` is set, and must outlive
  // the decorate call.
  const Clock* clock = nullptr;
};

class UsagePresentation {
 public:
  // The document with "cost_buckets" removed and, for "totals", "daily", "hourly", "monthly"
  // and "prices", priced: the "pricing" block, estimates and unpriced tokens on the rows (or
  // at the top), "model_rows" and sorted rows, or the price rows for "prices". Never fails:
  // a pricing problem ends as the status text and every bucket stays unpriced.
  static Json decorate(Json document, const PricingSource& pricing);

  // The rate table of a pricing page; possibly empty.
  static RateTable parse(std::string_view page);

  // One bucket's estimated cost in US dollars, or nothing when it cannot be priced.
  static std::optional<double> quote(const std::map<std::string, std::int64_t, std::less<>>& counters,
                                     const RateList& rates, bool longContext);

  // The text form of a decorated usage result, an indexed-usage result or the prices:
  // title, coverage, a framed column table and the pricing footer, lines joined with "\n"
  // and ending with one "\n". Never fails.
  static std::string table(const Json& document);

  // The text after "prices unavailable: " for an error of the pricing fetch.
  static std::string failureText(const PricingFetchFailure& failure);
};

}  // namespace orvanel::engine
