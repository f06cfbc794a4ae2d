// DesktopAccessibility: what an accessibility client sees of the desktop: the permission,
// elements and their attributes and actions, hit tests and observers of notifications. One
// facet of Desktop (desktop.h).
//
// Attribute, action, role and notification names are the accessibility interface's own
// strings ("AXRole", "AXPress", "AXButton", ...), passed and compared exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop/ax_error.h"
#include "platform/desktop/desktop_facets.h"
#include "platform/desktop/process_id.h"
#include "platform/geometry/geometry.h"

namespace orvanel::platform {

// A handle to one accessibility element: a value that carries the backend's reference and
// a 64-bit identity. The identity plays the role of the platform's element hash: two
// handles with equal identities are the same element, even when their references differ.
class Element {
 public:
  Element() = default;
  Element(std::uint64_t reference, std::uint64_t identity)
      : reference_(reference), identity_(identity) {}

  // Meaningful only to the backend that made the handle.
  std::uint64_t reference() const { return reference_; }
  std::uint64_t identity() const { return identity_; }

 private:
  std::uint64_t reference_ = 0;
  std::uint64_t identity_ = 0;
};

// A typed attribute value. std::monostate means "no value".
using AXValue = std::variant<std::monostate, std::string, bool, std::int64_t, double, Point, Size,
                             Element, std::vector<Element>, std::vector<std::string>>;

// The outcome of one attribute read: the error code, and the value when it is 0.
struct AXRead {
  AXError error = kAXErrorNoValue;
  AXValue value;
};

struct AXCount {
  AXError error = kAXErrorNoValue;
  std::int64_t count = 0;
};

struct AXActionNames {
  AXError error = kAXErrorNoValue;
  std::vector<std::string> names;
};

struct AXSettable {
  AXError error = kAXErrorNoValue;
  bool settable = false;
};

struct AXPid {
  AXError error = kAXErrorNoValue;
  ProcessId pid = 0;
};

// Called with the element a notification names and the notification's name.
using AXNotificationHandler = std::function<void(const Element& element, const std::string& name)>;

// An accessibility observer of one process. Notifications reach its handler only from
// Desktop::pump, on the thread that pumps. Destroying the observer removes every
// registration it still holds; it must not outlive the desktop that made it.
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  // Registers the notification on the element (usually the application element, which
  // also hears about every element below it). Answers the AX code; 0 is success.
  virtual AXError addNotification(const Element& element, std::string_view notification) = 0;
  virtual AXError removeNotification(const Element& element, std::string_view notification) = 0;
};

// The outcome of creating an observer: the AX code, and the observer when it is 0.
struct AXObserverCreation {
  AXError error = kAXErrorFailure;
  std::unique_ptr<AXObserver> observer;
};

class DesktopAccessibility {
 public:
  virtual ~DesktopAccessibility() = default;

  // The permission, asked without prompting.
  virtual bool accessibilityTrusted() = 0;
  // How to give the accessibility permission while accessibilityTrusted() is false, for the
  // replies of the operations that need it; empty when the backend has nothing to say.
  virtual std::string accessibilityAdvice() { return {}; }
  // True at the first call after this desktop switched the session's accessibility on itself
  // (the session had it off and accessibilityTrusted() turned it on), false at every other.
  virtual bool takeAccessibilityEnabledNow() { return false; }
  // Why the application of `pid`, which shows windows, exposes nothing inside them (no
  // element below its own, or windows without children: its toolkit decides when it starts
  // whether to expose its controls, and accessibility was off then), with what to do about
  // it; empty when its windows hold something or the backend knows of no such reason.
  virtual std::string emptyApplicationAdvice(ProcessId) { return {}; }

  // Elements.
  virtual Element systemWideElement() = 0;
  virtual Element applicationElement(ProcessId pid) = 0;
  virtual AXRead copyAttributeValue(const Element& element, std::string_view attribute) = 0;
  // The number of values of a list attribute.
  virtual AXCount attributeValueCount(const Element& element, std::string_view attribute) = 0;
  // At most maxValues values of a list attribute, from index on.
  virtual AXRead copyAttributeValues(const Element& element, std::string_view attribute,
                                     std::int64_t index, std::int64_t maxValues) = 0;
  virtual AXActionNames actionNames(const Element& element) = 0;
  virtual AXError performAction(const Element& element, std::string_view action) = 0;
  virtual AXError setAttributeValue(const Element& element, std::string_view attribute,
                                    const AXValue& value) = 0;
  virtual AXPid elementPid(const Element& element) = 0;
  // Whether the interface would accept a write of the attribute.
  virtual AXSettable attributeSettable(const Element& element, std::string_view attribute) = 0;
  // How long later reads addressed to the element may wait for its application, in seconds;
  // a read that would wait longer fails with kAXErrorCannotComplete. False when the backend
  // refuses the setting (or has none).
  virtual bool setMessagingTimeout(const Element& element, double seconds) = 0;
  // The accessibility hit test asked of `element` (the system-wide element or an
  // application's): the deepest element at the global point, as an Element value.
  virtual AXRead copyElementAtPosition(const Element& element, Point point) = 0;

  // Creates an accessibility observer of the process; its handler runs during
  // Desktop::pump().
  virtual AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) = 0;
};

// This facet of DesktopWrapper (desktop_wrapper.h): every call goes to the desktop the
// wrapper routes the facet to (the inner one unless it says otherwise).
template <typename Base>
class AccessibilityForwarder : public Base {
 public:
  using Base::Base;

  bool accessibilityTrusted() override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().accessibilityTrusted();
  }
  std::string accessibilityAdvice() override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().accessibilityAdvice();
  }
  bool takeAccessibilityEnabledNow() override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().takeAccessibilityEnabledNow();
  }
  std::string emptyApplicationAdvice(ProcessId pid) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().emptyApplicationAdvice(pid);
  }
  Element systemWideElement() override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().systemWideElement();
  }
  Element applicationElement(ProcessId pid) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().applicationElement(pid);
  }
  AXRead copyAttributeValue(const Element& element, std::string_view attribute) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().copyAttributeValue(element, attribute);
  }
  AXCount attributeValueCount(const Element& element, std::string_view attribute) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().attributeValueCount(element, attribute);
  }
  AXRead copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                             std::int64_t maxValues) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().copyAttributeValues(element, attribute, index, maxValues);
  }
  AXActionNames actionNames(const Element& element) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().actionNames(element);
  }
  AXError performAction(const Element& element, std::string_view action) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().performAction(element, action);
  }
  AXError setAttributeValue(const Element& element, std::string_view attribute,
                            const AXValue& value) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().setAttributeValue(element, attribute, value);
  }
  AXPid elementPid(const Element& element) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().elementPid(element);
  }
  AXSettable attributeSettable(const Element& element, std::string_view attribute) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().attributeSettable(element, attribute);
  }
  bool setMessagingTimeout(const Element& element, double seconds) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().setMessagingTimeout(element, seconds);
  }
  AXRead copyElementAtPosition(const Element& element, Point point) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().copyElementAtPosition(element, point);
  }
  AXObserverCreation createObserver(ProcessId pid, AXNotificationHandler handler) override {
    const auto call = this->enterCall(DesktopFacet::kAccessibility);
    return call.desktop().createObserver(pid, handler);
  }
};

// This facet of NoDesktop (no_desktop.h): not trusted, and every call fails with "API
// disabled" (a messaging timeout is refused).
template <typename Base>
class NoAccessibility : public Base {
 public:
  using Base::Base;

  bool accessibilityTrusted() override { return false; }
  Element systemWideElement() override { return Element(); }
  Element applicationElement(ProcessId) override { return Element(); }
  AXRead copyAttributeValue(const Element&, std::string_view) override {
    return AXRead{kAXErrorAPIDisabled, {}};
  }
  AXCount attributeValueCount(const Element&, std::string_view) override {
    return AXCount{kAXErrorAPIDisabled, 0};
  }
  AXRead copyAttributeValues(const Element&, std::string_view, std::int64_t,
                             std::int64_t) override {
    return AXRead{kAXErrorAPIDisabled, {}};
  }
  AXActionNames actionNames(const Element&) override {
    return AXActionNames{kAXErrorAPIDisabled, {}};
  }
  AXError performAction(const Element&, std::string_view) override { return kAXErrorAPIDisabled; }
  AXError setAttributeValue(const Element&, std::string_view, const AXValue&) override {
    return kAXErrorAPIDisabled;
  }
  AXPid elementPid(const Element&) override { return AXPid{kAXErrorAPIDisabled, 0}; }
  AXSettable attributeSettable(const Element&, std::string_view) override {
    return AXSettable{kAXErrorAPIDisabled, false};
  }
  bool setMessagingTimeout(const Element&, double) override { return false; }
  AXRead copyElementAtPosition(const Element&, Point) override {
    return AXRead{kAXErrorAPIDisabled, {}};
  }
  AXObserverCreation createObserver(ProcessId, AXNotificationHandler) override {
    return AXObserverCreation{kAXErrorAPIDisabled, nullptr};
  }
};

}  // namespace orvanel::platform
