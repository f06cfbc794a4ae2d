// X11Clipboard: the pasteboard of the real desktop, the CLIPBOARD selection.
//
// Reads ask the owner for its targets and convert one, with INCR for large transfers.
// Targets map to the pasteboard's types (kTargetTypes in x11_clipboard.cc). A write hands the
// content to a small holder process of its own (a detached child) that owns the selection
// and serves it until another client takes the selection, so that the content outlives the
// command that wrote it, as clipboard tools on X11 do. The change count is the server time
// of the last change of owner, from XFixes selection events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/input_events.h"

namespace orvanel::platform::x11 {

// The pasteboard type of a selection target ("UTF8_STRING" -> "public.utf8-plain-text"),
// or nothing for a target that is no content (TARGETS, TIMESTAMP, MULTIPLE, ...).
std::optional<std::string> pasteboardTypeForTarget(std::string_view target);
// The targets that carry a pasteboard type, the preferred first; a type without a target
// of its own is served under its own name.
std::vector<std::string> targetsForPasteboardType(std::string_view type);

class X11Clipboard final {
 public:
  // Nothing when the display does not answer.
  static std::unique_ptr<X11Clipboard> open(const std::string& displayName);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  std::int64_t changeCount();
  // The types of the selection's content in the owner's order; empty without an owner.
  std::vector<PasteboardType> types();
  PasteboardRead read(std::string_view type, std::uint64_t maxBytes);
  // Leaves the selection without an owner.
  void clear();
  // Hands the first item to a holder process; false when it could not take the selection.
  bool write(const std::vector<PasteboardItem>& items);

 private:
  struct State;
  explicit X11Clipboard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvanel::platform::x11
