// DesktopPasteboard: the desktop's pasteboard (the clipboard), read and written. One facet
// of Desktop (desktop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/input_events.h"

namespace orvanel::platform {

class DesktopPasteboard {
 public:
  virtual ~DesktopPasteboard() = default;

  // The change count changes whenever the pasteboard changes owner; only its equality
  // means anything. Items list their representations in order, each with its size when
  // known; content is read one representation at a time and never beyond `maxBytes` (a
  // larger one answers kTooLarge without its content).
  virtual std::int64_t pasteboardChangeCount() = 0;
  virtual std::vector<std::vector<PasteboardType>> pasteboardItems() = 0;
  virtual PasteboardRead readPasteboard(std::size_t item, std::string_view type,
                                        std::uint64_t maxBytes) = 0;
  // Empties the pasteboard and makes the caller its owner.
  virtual void clearPasteboard() = 0;
  // Writes the items after a clear; false when the pasteboard refuses them.
  virtual bool writePasteboard(const std::vector<PasteboardItem>& items) = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class PasteboardForwarder : public Base {
 public:
  using Base::Base;

  std::int64_t pasteboardChangeCount() override {
    const auto call = this->enterCall(DesktopFacet::kPasteboard);
    return call.desktop().pasteboardChangeCount();
  }
  std::vector<std::vector<PasteboardType>> pasteboardItems() override {
    const auto call = this->enterCall(DesktopFacet::kPasteboard);
    return call.desktop().pasteboardItems();
  }
  PasteboardRead readPasteboard(std::size_t item, std::string_view type,
                                std::uint64_t maxBytes) override {
    const auto call = this->enterCall(DesktopFacet::kPasteboard);
    return call.desktop().readPasteboard(item, type, maxBytes);
  }
  void clearPasteboard() override {
    const auto call = this->enterCall(DesktopFacet::kPasteboard);
    call.desktop().clearPasteboard();
  }
  bool writePasteboard(const std::vector<PasteboardItem>& items) override {
    const auto call = this->enterCall(DesktopFacet::kPasteboard);
    return call.desktop().writePasteboard(items);
  }
};

// This facet of NoDesktop (no_desktop.h): an empty pasteboard (change count 0) that refuses
// every write.
template <typename Base>
class NoPasteboard : public Base {
 public:
  using Base::Base;

  std::int64_t pasteboardChangeCount() override { return 0; }
  std::vector<std::vector<PasteboardType>> pasteboardItems() override { return {}; }
  PasteboardRead readPasteboard(std::size_t, std::string_view, std::uint64_t) override {
    return PasteboardRead{};
  }
  void clearPasteboard() override {}
  bool writePasteboard(const std::vector<PasteboardItem>&) override { return false; }
};

}  // namespace orvanel::platform
