// Raw texts of the providers, as the store writes them into its provider columns.
#include "knowledge/model/provider.h"

namespace orvanel::knowledge {

std::string_view rawValue(Provider provider) {
  switch (provider) {
    case Provider::kCodex:
      return "codex";
    case Provider::kClaude:
      return "claude";
    case Provider::kGrok:
      return "grok";
    case Provider::kOpencode:
      return "opencode";
    case Provider::kAntigravity:
      return "antigravity";
  }
  return "";
}

std::optional<Provider> providerFromRawValue(std::string_view text) {
  for (Provider provider : kAllProviders) {
    if (rawValue(provider) == text) return provider;
  }
  return std::nullopt;
}

}  // namespace orvanel::knowledge
