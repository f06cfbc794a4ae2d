// Provider: the five sources of agent transcripts, in their fixed order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvanel::knowledge {

enum class Provider { kCodex, kClaude, kGrok, kOpencode, kAntigravity };

// Every provider, in case order.
inline constexpr std::array<Provider, 5> kAllProviders = {Provider::kCodex, Provider::kClaude,
                                                          Provider::kGrok, Provider::kOpencode,
                                                          Provider::kAntigravity};

// The lower-case raw text: "codex", "claude", "grok", "opencode", "antigravity".
std::string_view rawValue(Provider provider);

// The provider whose raw text equals `text` exactly (case-sensitive), or nothing.
std::optional<Provider> providerFromRawValue(std::string_view text);

}  // namespace orvanel::knowledge
