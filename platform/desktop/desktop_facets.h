// DesktopFacet and DesktopFacets: the names of a desktop's facets (desktop.h) and a set of
// them, so that a caller can say which facets it may reach (limited_desktop.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orvanel::platform {

enum class DesktopFacet : std::uint8_t {
  kWorkspace,
  kAccessibility,
  kInput,
  kScreens,
  kCapture,
  kPasteboard,
  kSession,
};

// The facet's name as its accessor spells it ("workspace", "accessibility", …).
constexpr std::string_view facetName(DesktopFacet facet) {
  switch (facet) {
    case DesktopFacet::kWorkspace:
      return "workspace";
    case DesktopFacet::kAccessibility:
      return "accessibility";
    case DesktopFacet::kInput:
      return "input";
    case DesktopFacet::kScreens:
      return "screens";
    case DesktopFacet::kCapture:
      return "capture";
    case DesktopFacet::kPasteboard:
      return "pasteboard";
    case DesktopFacet::kSession:
      return "session";
  }
  return "";
}

// Every facet, in the order of the enumeration.
inline constexpr DesktopFacet kEveryDesktopFacet[] = {
    DesktopFacet::kWorkspace, DesktopFacet::kAccessibility, DesktopFacet::kInput,
    DesktopFacet::kScreens,   DesktopFacet::kCapture,       DesktopFacet::kPasteboard,
    DesktopFacet::kSession,
};

// A set of facets; empty by default.
class DesktopFacets {
 public:
  constexpr DesktopFacets() = default;
  constexpr DesktopFacets(std::initializer_list<DesktopFacet> facets) {
    for (DesktopFacet facet : facets) bits_ |= bit(facet);
  }

  // Every facet.
  static constexpr DesktopFacets all() {
    DesktopFacets every;
    for (DesktopFacet facet : kEveryDesktopFacet) every.bits_ |= bit(facet);
    return every;
  }

  constexpr bool contains(DesktopFacet facet) const { return (bits_ & bit(facet)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr DesktopFacets& operator|=(DesktopFacet facet) {
    bits_ |= bit(facet);
    return *this;
  }
  // The facets of both sets.
  constexpr DesktopFacets operator&(DesktopFacets other) const {
    DesktopFacets both;
    both.bits_ = bits_ & other.bits_;
    return both;
  }
  constexpr bool operator==(const DesktopFacets&) const = default;

 private:
  static constexpr std::uint8_t bit(DesktopFacet facet) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(facet));
  }

  std::uint8_t bits_ = 0;
};

}  // namespace orvanel::platform
