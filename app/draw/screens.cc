/*
 * Screen lookups run on whatever `screens()` returns at that moment, with nothing cached here.
 * Change handlers sit in a shared table keyed by id: `observe` adds an entry and returns a handle
 * whose end erases it, and `notifyChanged` calls the entries in the order they were registered.
 * The handle refers to the table only weakly, so either side may be destroyed first.
 */
#include "app/draw/screens.h"

#include <map>
#include <utility>

namespace orvanel::app::draw {

struct Screens::Observers {
  int next = 0;
  std::map<int, std::function<void()>> handlers;
};

ScreensObservation& ScreensObservation::operator=(ScreensObservation&& other) noexcept {
  if (this != &other) {
    if (remove_) remove_();
    // A moved-from std::function may still hold its target; exchanging it for an empty one ensures
    // the removal runs from one handle only.
    remove_ = std::exchange(other.remove_, {});
  }
  return *this;
}

ScreensObservation::~ScreensObservation() {
  if (remove_) remove_();
}

Screens::Screens() : observers_(std::make_shared<Observers>()) {}
Screens::~Screens() = default;

std::optional<Screen> Screens::mainScreen() const {
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Screen> Screens::screenContaining(Point point) const {
  for (const Screen& screen : screens()) {
    const Rect& frame = screen.frame;
    if (point.x >= frame.x && point.x <= frame.x + frame.width && point.y >= frame.y &&
        point.y <= frame.y + frame.height) {
      return screen;
    }
  }
  return std::nullopt;
}

ScreensObservation Screens::observe(std::function<void()> handler) {
  const int id = observers_->next++;
  observers_->handlers.emplace(id, std::move(handler));
  std::weak_ptr<Observers> weak = observers_;
  return ScreensObservation([weak, id] {
    if (auto observers = weak.lock()) observers->handlers.erase(id);
  });
}

void Screens::notifyChanged() {
  // A handler may drop its own or another observation: run over a copy of the ids.
  std::vector<int> ids;
  for (const auto& [id, handler] : observers_->handlers) ids.push_back(id);
  for (const int id : ids) {
    // An earlier handler may have erased this id, so each one is looked up again just before its
    // call.
    const auto found = observers_->handlers.find(id);
    if (found == observers_->handlers.end()) continue;
    // The call goes through a copy because a handler that drops its own observation erases the
    // map's entry, which would destroy the function while it runs.
    auto handler = found->second;
    handler();
  }
}

}  // namespace orvanel::app::draw
