// Stable, comparable text for what the accessibility tree says about an element, and two
// bounded searches for particular elements. Unreadable attributes count as absent; none of
// these report an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/text_folding.h"

namespace orvanel::engine {

// The first non-empty text of "AXTitle", "AXDescription", "AXValue" (untrimmed), else the
// "AXRole" text, else the empty text.
std::string semanticElementLabel(DesktopAccessibility& desktop, const Element& element);

// The limit is clamped to 32...4096; a text with more grapheme clusters than that is cut to
// the first `limit` of them and reported truncated.
BoundedText boundedLabel(std::string_view text, std::int64_t limit);

// The semantic id: SHA-256 (64 lower-case hex digits) of the role as given, "|", the
// collapsed label and, when a frame is given, "|%.0f|%.0f|%.0f|%.0f" of its x, y, width and
// height (a missing or non-numeric entry counts as 0).
std::string semanticTargetKey(std::string_view role, std::string_view label,
                              const std::optional<Json>& frame);

// Breadth-first over at most maxNodes (clamped to 1...5000) elements from root: the focused
// "AXTextField" or "AXTextArea"; without one, the only editable element; none when two or
// more unfocused editable elements are seen.
std::optional<Element> focusedEditableElement(DesktopAccessibility& desktop, const Element& root,
                                              std::int64_t maxNodes);

// The nearest ancestor-or-self of a (24 levels at most) that is also an ancestor-or-self of
// b (24 levels), is not `excluding`, and is neither a window nor an application.
std::optional<Element> sharedSemanticContainer(DesktopAccessibility& desktop, const Element& a,
                                               const Element& b, const Element& excluding);

}  // namespace orvanel::engine
