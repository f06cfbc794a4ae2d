// OpenedOnFirstUse: a resource of the X11 desktop, such as a connection of its own to the
// display, that is opened the first time a call needs it rather than when the backend
// starts, so that a command which only looks (a tree walk, the window list) never pays for
// connections that only typing or the pasteboard use.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace orvanel::platform::x11 {

template <typename T>
class OpenedOnFirstUse final {
 public:
  // `open` makes the resource, or returns null when it cannot; it is called at most once.
  explicit OpenedOnFirstUse(std::function<std::unique_ptr<T>()> open) : open_(std::move(open)) {}
  OpenedOnFirstUse(const OpenedOnFirstUse&) = delete;
  OpenedOnFirstUse& operator=(const OpenedOnFirstUse&) = delete;

  // The resource, opened now unless it was asked for before; null when it could not be
  // opened. A failed opening is not tried again.
  T* get() {
    if (!tried_) {
      tried_ = true;
      resource_ = open_();
    }
    return resource_.get();
  }
  // Testing opens, as get() does.
  explicit operator bool() { return get() != nullptr; }
  // Only after a test that returned true.
  T* operator->() { return get(); }

  // The resource if an earlier call opened it; never opens it.
  T* ifOpened() const { return resource_.get(); }

 private:
  std::function<std::unique_ptr<T>()> open_;
  bool tried_ = false;
  std::unique_ptr<T> resource_;
};

}  // namespace orvanel::platform::x11
