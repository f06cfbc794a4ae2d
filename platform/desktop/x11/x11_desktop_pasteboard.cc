// The pasteboard calls of the X11 desktop: the CLIPBOARD selection (x11_clipboard.h).
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {

std::int64_t X11Desktop::pasteboardChangeCount() { return clipboard_ ? clipboard_->changeCount() : 0; }

std::vector<std::vector<PasteboardType>> X11Desktop::pasteboardItems() {
  if (!clipboard_) return {};
  std::vector<PasteboardType> types = clipboard_->types();
  if (types.empty()) return {};
  return {std::move(types)};
}

PasteboardRead X11Desktop::readPasteboard(std::size_t item, std::string_view type, std::uint64_t maxBytes) {
  // The selection holds one item.
  if (!clipboard_ || item != 0) return PasteboardRead{};
  return clipboard_->read(type, maxBytes);
}

void X11Desktop::clearPasteboard() {
  if (clipboard_) clipboard_->clear();
}

bool X11Desktop::writePasteboard(const std::vector<PasteboardItem>& items) {
  return clipboard_ && clipboard_->write(items);
}

}  // namespace orvanel::platform::x11
