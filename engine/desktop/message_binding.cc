// The binding refuses rather than guesses: a name that only shows in a conversation list, a
// composer that could belong to two conversations, or a draft already in the composer all
// stop the send before anything is written.
#include "engine/desktop/message_binding.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "base/json_members.h"
#include "engine/desktop/application_matching.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kBindingChainLimit = 24;

bool textIsOneOf(const std::optional<std::string>& value, std::initializer_list<std::string_view> names) {
  return value && std::find(names.begin(), names.end(), *value) != names.end();
}

// A name on the path from a recipient to its container inside a list, a table or a
// sidebar is a conversation list entry, not the open conversation's header.
bool listLikeElement(Desktop& desktop, const Element& element) {
  return textIsOneOf(axString(desktop, element, "AXRole"), {"AXRow", "AXCell", "AXList", "AXTable", "AXOutline"}) ||
         textIsOneOf(axString(desktop, element, "AXSubrole"), {"AXContentList", "AXLandmarkComplementary"}) ||
         textIsOneOf(axString(desktop, element, "AXARIARole"),
               {"list", "listitem", "table", "row", "cell", "navigation", "complementary"});
}

std::string elementLabelKey(Desktop& desktop, const Element& element) {
  return collapsedSemanticText(semanticElementLabel(desktop, element));
}

bool enabledOrUnknown(Desktop& desktop, const Element& element) {
  return axBool(desktop, element, "AXEnabled").value_or(true);
}

struct CandidateBinding {
  Element recipient;
  Element composer;
  Element container;
};

Json bindingFailure(const char* code, std::size_t recipients, std::size_t composers, std::size_t bindings) {
  return failure(code, "recipient and composer must bind uniquely inside the same conversation container (recipients=" +
                           std::to_string(recipients) + ", composers=" + std::to_string(composers) +
                           ", bindings=" + std::to_string(bindings) + ")");
}

}  // namespace

ElementScan scanElements(Desktop& desktop, const Element& root, std::int64_t maxNodes) {
  const std::int64_t budget = std::max<std::int64_t>(1, std::min<std::int64_t>(maxNodes, 5000));
  ElementScan scan;
  // The queue keeps every element ever enqueued; the room left for children is the budget
  // less all of them, so a wide tree is cut off and counted rather than read in full.
  std::vector<Element> queue{root};
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t next = 0; next < queue.size() && static_cast<std::int64_t>(scan.elements.size()) < budget; ++next) {
    const Element element = queue[next];
    if (!seen.insert(element.identity()).second) continue;
    scan.elements.push_back(element);
    const std::int64_t room = std::max<std::int64_t>(0, budget - static_cast<std::int64_t>(queue.size()));
    AXChildrenPage page = axChildren(desktop, element, room);
    for (Element& child : page.children) queue.push_back(child);
    const std::int64_t omitted = page.omittedCount();
    scan.omittedChildren = omitted > std::numeric_limits<std::int64_t>::max() - scan.omittedChildren
                               ? std::numeric_limits<std::int64_t>::max()
                               : scan.omittedChildren + omitted;
  }
  return scan;
}

std::variant<MessageBinding, Json> bindConversation(Desktop& desktop, const Json& request) {
  // 5. The one application the selector names.
  const std::vector<RunningApplication> candidates =
      matchingApplications(freshRunningApplications(desktop), appSearchKey(jsonString(request, "app").value_or("")));
  if (candidates.empty()) return failure("app_not_found", "no running application matches the requested app");
  if (candidates.size() > 1) {
    return failure("app_ambiguous", "more than one running application matches the requested app");
  }
  const ProcessId pid = candidates.front().pid;

  // 6. In front, activated unless the caller said not to.
  const Json activate = request.is_object() ? request.value("activate", Json()) : Json();
  if (!(activate.is_boolean() && !activate.get<bool>())) {
    Clock& clock = desktop.clock();
    desktop.activateApplication(pid, {"ignoring_other_apps"});
    const MonotonicTime until = clock.monotonicNow() + std::chrono::milliseconds(1500);
    while (clock.monotonicNow() < until) {
      const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
      if (front && front->pid == pid) break;
      clock.sleepFor(std::chrono::milliseconds(25));
    }
  }
  const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
  if (!front || front->pid != pid) {
    return failure("frontmost_mismatch", "the messaging app could not be bound as frontmost");
  }

  // 7. The window, scanned within the budget.
  MessageBinding bound;
  bound.pid = pid;
  bound.application = desktop.applicationElement(pid);
  const std::optional<platform::AXValue> focusedWindow = axAttribute(desktop, bound.application, "AXFocusedWindow");
  bound.window = focusedWindow && std::holds_alternative<Element>(*focusedWindow) ? std::get<Element>(*focusedWindow)
                                                                                   : bound.application;
  const ElementScan scan = scanElements(desktop, bound.window, wholeNumberOption(request, "max_nodes").value_or(1200));
  if (scan.omittedChildren > 0) {
    return failure("ui_tree_truncated", "the bounded Accessibility scan omitted " +
                                            std::to_string(scan.omittedChildren) + " children; increase max_nodes");
  }
  bound.visited = static_cast<std::int64_t>(scan.elements.size());

  // 8. The pane a conversation hint names.
  std::optional<Element> pane;
  if (const std::optional<std::string> hint = jsonString(request, "conversation_hint")) {
    const std::string hintKey = collapsedSemanticText(*hint);
    if (hintKey.empty()) {
      return failure("invalid_conversation_hint", "conversation hint must be a non-empty exact pane label");
    }
    std::vector<Element> panes;
    for (const Element& element : scan.elements) {
      if (elementLabelKey(desktop, element) == hintKey &&
          textIsOneOf(axString(desktop, element, "AXRole"), {"AXGroup", "AXSplitGroup", "AXScrollArea"})) {
        panes.push_back(element);
      }
    }
    if (panes.size() != 1) return failure("conversation_scope_ambiguous", "conversation hint must match exactly one pane");
    pane = panes.front();
  }

  // 9 and 10. Recipients and composers, in scan order.
  const std::string recipientKey = collapsedSemanticText(jsonString(request, "recipient").value_or(""));
  const std::string composerHint = collapsedSemanticText(jsonString(request, "composer_hint").value_or(""));
  std::vector<Element> recipients;
  std::vector<Element> candidatesForComposer;
  for (const Element& element : scan.elements) {
    const bool enabled = enabledOrUnknown(desktop, element);
    if (enabled && elementLabelKey(desktop, element) == recipientKey) recipients.push_back(element);
    if (enabled && textIsOneOf(axString(desktop, element, "AXRole"), {"AXTextField", "AXTextArea"}) &&
        (composerHint.empty() || elementLabelKey(desktop, element).find(composerHint) != std::string::npos)) {
      candidatesForComposer.push_back(element);
    }
  }
  std::vector<Element> composers;
  for (const Element& element : candidatesForComposer) {
    if (axBool(desktop, element, "AXFocused").value_or(false)) composers.push_back(element);
  }
  if (composers.empty()) composers = candidatesForComposer;
  if (composers.empty()) return failure("composer_not_found", "the message composer could not be bound uniquely");

  // 11. Every recipient and composer that meet in one container, outside lists.
  std::vector<CandidateBinding> bindings;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seenPairs;
  for (const Element& recipient : recipients) {
    for (const Element& composer : composers) {
      const std::optional<Element> container = sharedSemanticContainer(desktop, recipient, composer, bound.window);
      if (!container) continue;
      const std::vector<Element> containerChain = axAncestors(desktop, *container, kBindingChainLimit);
      if (pane && std::none_of(containerChain.begin(), containerChain.end(),
                               [&](const Element& e) { return e.identity() == pane->identity(); })) {
        continue;
      }
      bool throughList = false;
      for (const Element& step : axAncestors(desktop, recipient, kBindingChainLimit)) {
        if (step.identity() == container->identity()) break;
        if (listLikeElement(desktop, step)) {
          throughList = true;
          break;
        }
      }
      if (throughList) continue;
      if (seenPairs.insert({composer.identity(), container->identity()}).second) {
        bindings.push_back({recipient, composer, *container});
      }
    }
  }

  // 12. The innermost binding.
  std::vector<MessageBindingIdentity<std::uint64_t>> identities;
  std::map<std::uint64_t, std::set<std::uint64_t>> ancestors;
  for (const CandidateBinding& binding : bindings) {
    identities.push_back({binding.composer.identity(), binding.container.identity()});
    if (ancestors.count(binding.container.identity()) == 0) {
      std::set<std::uint64_t>& chain = ancestors[binding.container.identity()];
      for (const Element& step : axAncestors(desktop, binding.container, kBindingChainLimit)) chain.insert(step.identity());
    }
  }
  const std::optional<std::size_t> chosen =
      innermostMessageBindingIndex(identities, [&](std::uint64_t a, std::uint64_t b) {
        const auto found = ancestors.find(b);
        return a != b && found != ancestors.end() && found->second.count(a) > 0;
      });
  if (!chosen) {
    return bindingFailure(recipients.empty() ? "recipient_not_found" : "conversation_binding_ambiguous",
                          recipients.size(), composers.size(), bindings.size());
  }
  bound.recipient = bindings[*chosen].recipient;
  bound.composer = bindings[*chosen].composer;
  bound.container = bindings[*chosen].container;

  // 13. The composer must be empty; a placeholder shown as its value counts as empty.
  const std::string value = axString(desktop, bound.composer, "AXValue").value_or("");
  const std::string placeholder = axString(desktop, bound.composer, "AXPlaceholderValue").value_or("");
  if (!value.empty() && !(!placeholder.empty() && placeholder == value)) {
    return failure("composer_not_empty", "an existing draft was preserved; no message was sent");
  }
  return bound;
}

}  // namespace orvanel::engine
