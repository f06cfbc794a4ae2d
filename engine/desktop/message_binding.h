// The conversation binding of a message send: one chat application in front, its window,
// one recipient element and one empty composer that lie together in one conversation
// container, so that a message can only go to the conversation the caller named. Nothing is
// focused, written or sent here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The elements a bounded breadth-first scan visited, in visiting order, and the children it
// had to leave out.
struct ElementScan {
  std::vector<platform::Element> elements;
  std::int64_t omittedChildren = 0;
};

// Visits at most max(1, min(maxNodes, 5000)) distinct elements below and including `root`,
// asking each only for as many children as the budget still allows.
ElementScan scanElements(platform::Desktop& desktop, const platform::Element& root, std::int64_t maxNodes);

// One binding's composer and container, by identity.
template <typename T>
struct MessageBindingIdentity {
  T composer;
  T container;
};

// The index of the one innermost binding: none for no bindings or bindings over different
// composers; else the binding whose container every other binding's container strictly
// encloses, when exactly one is.
template <typename T, typename IsStrictAncestor>
std::optional<std::size_t> innermostMessageBindingIndex(const std::vector<MessageBindingIdentity<T>>& identities,
                                                        IsStrictAncestor isStrictAncestor) {
  if (identities.empty()) return std::nullopt;
  for (const MessageBindingIdentity<T>& identity : identities) {
    if (!(identity.composer == identities.front().composer)) return std::nullopt;
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    bool innermost = true;
    for (std::size_t j = 0; j < identities.size() && innermost; ++j) {
      if (j != i && !isStrictAncestor(identities[j].container, identities[i].container)) innermost = false;
    }
    if (innermost) kept.push_back(i);
  }
  if (kept.size() != 1) return std::nullopt;
  return kept.front();
}

// What a successful binding hands to the send.
struct MessageBinding {
  platform::ProcessId pid = 0;
  platform::Element application;
  platform::Element window;
  std::int64_t visited = 0;  // the elements the window scan visited
  platform::Element recipient;
  platform::Element composer;
  platform::Element container;
};

// Binds the request's "app", "recipient", optional "conversation_hint" and
// "composer_hint", "activate" and "max_nodes": the binding, or the failure envelope of the
// first check that failed.
std::variant<MessageBinding, Json> bindConversation(platform::Desktop& desktop, const Json& request);

}  // namespace orvanel::engine
