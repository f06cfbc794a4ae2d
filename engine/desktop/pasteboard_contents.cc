// Bounded pasteboard reads and the save and restore of the paste lease.
#include "engine/desktop/pasteboard_contents.h"

#include <algorithm>

#include "base/utf8.h"

namespace orvanel::engine {

using platform::PasteboardRead;

// Reads the pasteboard within byte limits and can copy it whole for a later restore.
// pasteboardString builds on firstItemContent, while savedPasteboard and restorePasteboard form a
// pair: the first result is what the second writes back. Listed sizes are optional, so they serve
// as an early refusal and the limit is passed to the read as well.
Json pasteboardTypeNames(platform::DesktopPasteboard& desktop) {
  Json names = Json::array();
  for (const std::vector<platform::PasteboardType>& item : desktop.pasteboardItems()) {
    for (const platform::PasteboardType& type : item) {
      if (std::find(names.begin(), names.end(), type.type) == names.end()) names.push_back(type.type);
    }
  }
  return names;
}

PasteboardRead firstItemContent(platform::DesktopPasteboard& desktop, const std::string& type,
                                std::uint64_t maxBytes) {
  const std::vector<std::vector<platform::PasteboardType>> items = desktop.pasteboardItems();
  if (items.empty()) return PasteboardRead{};
  const auto listed = std::find_if(items.front().begin(), items.front().end(),
                                   [&](const platform::PasteboardType& t) { return t.type == type; });
  if (listed == items.front().end()) return PasteboardRead{};
  if (listed->size && *listed->size > maxBytes)
    return PasteboardRead{PasteboardRead::Status::kTooLarge, ""};
  return desktop.readPasteboard(0, type, maxBytes);
}

PasteboardRead pasteboardString(platform::DesktopPasteboard& desktop, std::uint64_t maxBytes) {
  PasteboardRead read = firstItemContent(desktop, platform::kPasteboardPlainText, maxBytes);
  // Bytes that are not valid UTF-8 are answered like absent text, so a caller that sees kRead can
  // use them as a string.
  if (read.status == PasteboardRead::Status::kRead && !isValidUtf8(read.bytes)) return PasteboardRead{};
  return read;
}

std::optional<std::vector<platform::PasteboardItem>> savedPasteboard(
    platform::DesktopPasteboard& desktop, std::uint64_t perRepresentation, std::uint64_t total) {
  const std::vector<std::vector<platform::PasteboardType>> items = desktop.pasteboardItems();
  // Known sizes first, so that a clipboard too large to keep is refused before any read.
  std::uint64_t known = 0;
  for (const auto& item : items) {
    for (const platform::PasteboardType& type : item) {
      if (!type.size) continue;
      if (*type.size > perRepresentation) return std::nullopt;
      known += *type.size;
      if (known > total) return std::nullopt;
    }
  }
  std::vector<platform::PasteboardItem> saved;
  std::uint64_t used = 0;
  for (std::size_t index = 0; index < items.size(); ++index) {
    platform::PasteboardItem copy;
    for (const platform::PasteboardType& type : items[index]) {
      // Each read gets the smaller of the single limit and what is left of the total. With limits
      // of 10 and 15 and 9 bytes used, the next read may take 6.
      const std::uint64_t bound = std::min(perRepresentation, total - used);
      PasteboardRead read = desktop.readPasteboard(index, type.type, bound);
      if (read.status == PasteboardRead::Status::kTooLarge) return std::nullopt;
      if (read.status != PasteboardRead::Status::kRead) continue;
      used += read.bytes.size();
      copy.push_back(platform::PasteboardRepresentation{type.type, std::move(read.bytes)});
    }
    // Added even when no representation was readable, so the copies keep the number and order of
    // the items.
    saved.push_back(std::move(copy));
  }
  return saved;
}

void restorePasteboard(platform::DesktopPasteboard& desktop,
                       const std::vector<platform::PasteboardItem>& saved) {
  desktop.clearPasteboard();
  // An empty copy leaves the pasteboard cleared.
  if (!saved.empty()) (void)desktop.writePasteboard(saved);
}

}  // namespace orvanel::engine
