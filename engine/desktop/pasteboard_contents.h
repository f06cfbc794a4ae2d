// What the clipboard operations and the paste lease read of the pasteboard, and how a
// saved pasteboard is written back. All reads are bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The type names of every item in order, each once.
Json pasteboardTypeNames(platform::DesktopPasteboard& desktop);

// The first item's representation of `type`: read when it is listed and readable within
// `maxBytes`; kTooLarge when it is larger; kUnreadable when it is not listed or cannot be
// read. Nothing beyond `maxBytes` is read.
platform::PasteboardRead firstItemContent(platform::DesktopPasteboard& desktop,
                                          const std::string& type, std::uint64_t maxBytes);

// The pasteboard's plain-text string (the first item's plain text when it is valid UTF-8)
// within `maxBytes`: kRead with the text, kTooLarge, or kUnreadable when there is none.
platform::PasteboardRead pasteboardString(platform::DesktopPasteboard& desktop,
                                          std::uint64_t maxBytes);

// A copy of every readable representation of every item, in order, unreadable ones left
// out; nothing when a representation is larger than `perRepresentation` or all of them
// together larger than `total` (then nothing beyond those bounds was read).
std::optional<std::vector<platform::PasteboardItem>> savedPasteboard(
    platform::DesktopPasteboard& desktop, std::uint64_t perRepresentation, std::uint64_t total);

// Clears the pasteboard and writes the saved items back when there are any.
void restorePasteboard(platform::DesktopPasteboard& desktop,
                       const std::vector<platform::PasteboardItem>& saved);

}  // namespace orvanel::engine
