// Raw texts of the providers, as the store writes them into its provider columns. What a
// provider does differs by its row (knowledge/readers/provider_rows.h); here is only its name.
#include "knowledge/model/provider.h"

namespace orvanel::knowledge {
namespace {

// In Provider order.
constexpr std::array<std::string_view, kAllProviders.size()> kRawValues = {
    "codex", "claude", "grok", "opencode", "antigravity"};

}  // namespace

std::string_view rawValue(Provider provider) {
  const auto index = static_cast<std::size_t>(provider);
  return index < kRawValues.size() ? kRawValues[index] : "";
}

std::optional<Provider> providerFromRawValue(std::string_view text) {
  for (Provider provider : kAllProviders) {
    if (rawValue(provider) == text) return provider;
  }
  return std::nullopt;
}

}  // namespace orvanel::knowledge
