// Labels, semantic ids and the two bounded element searches.
#include "engine/desktop/semantic_labels.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/json_members.h"
#include "base/sha256.h"

namespace orvanel::engine {
namespace {

bool isEditableRole(const std::optional<std::string>& role) {
  return role && (*role == "AXTextField" || *role == "AXTextArea");
}

}  // namespace

std::string semanticElementLabel(DesktopAccessibility& desktop, const Element& element) {
  for (const char* attribute : {"AXTitle", "AXDescription", "AXValue"}) {
    std::optional<std::string> text = axString(desktop, element, attribute);
    if (text && !text->empty()) return *text;
  }
  return axString(desktop, element, "AXRole").value_or("");
}

BoundedText boundedLabel(std::string_view text, std::int64_t limit) {
  return firstGraphemes(text, std::clamp<std::int64_t>(limit, 32, 4096));
}

std::string semanticTargetKey(std::string_view role, std::string_view label,
                              const std::optional<Json>& frame) {
  std::string key(role);
  key += "|";
  key += collapsedSemanticText(label);
  if (frame) {
    // "%.0f" never prints a decimal point, so the process locale cannot change it.
    char buffer[4 * 330];
    std::snprintf(buffer, sizeof buffer, "|%.0f|%.0f|%.0f|%.0f",
                  jsonNumber(*frame, "x").value_or(0), jsonNumber(*frame, "y").value_or(0),
                  jsonNumber(*frame, "width").value_or(0),
                  jsonNumber(*frame, "height").value_or(0));
    key += buffer;
  }
  return sha256(key);
}

std::optional<Element> focusedEditableElement(DesktopAccessibility& desktop, const Element& root,
                                              std::int64_t maxNodes) {
  const std::int64_t limit = std::clamp<std::int64_t>(maxNodes, 1, 5000);
  std::vector<Element> queue{root};
  std::set<std::uint64_t> seen;
  std::optional<Element> candidate;
  bool ambiguous = false;
  for (std::size_t position = 0;
       position < queue.size() && static_cast<std::int64_t>(position) < limit; ++position) {
    const Element element = queue[position];
    if (!seen.insert(element.identity()).second) continue;
    if (isEditableRole(axString(desktop, element, "AXRole"))) {
      const std::optional<platform::AXValue> focused = axAttribute(desktop, element, "AXFocused");
      const bool* flag = focused ? std::get_if<bool>(&*focused) : nullptr;
      if (flag != nullptr && *flag) return element;
      if (!candidate) {
        candidate = element;
      } else {
        ambiguous = true;
      }
    }
    const std::int64_t room =
        std::max<std::int64_t>(0, limit - static_cast<std::int64_t>(queue.size()));
    for (const Element& child : axChildren(desktop, element, room).children) queue.push_back(child);
  }
  if (ambiguous) return std::nullopt;
  return candidate;
}

std::optional<Element> sharedSemanticContainer(DesktopAccessibility& desktop, const Element& a,
                                               const Element& b, const Element& excluding) {
  constexpr std::int64_t kLevels = 24;
  std::set<std::uint64_t> ofB;
  for (const Element& element : axAncestors(desktop, b, kLevels)) ofB.insert(element.identity());
  for (const Element& element : axAncestors(desktop, a, kLevels)) {
    if (element.identity() == excluding.identity() || ofB.count(element.identity()) == 0) continue;
    const std::string role = axString(desktop, element, "AXRole").value_or("");
    if (role == "AXWindow" || role == "AXApplication") continue;
    return element;
  }
  return std::nullopt;
}

}  // namespace orvanel::engine
