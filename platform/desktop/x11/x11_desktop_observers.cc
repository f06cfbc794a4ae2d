// The accessibility observers of the X11 desktop: AT-SPI events queued for the observers
// that asked for them, handed over in pump().
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x11_desktop_state.h"

#include <algorithm>
#include <memory>

namespace orvanel::platform::x11 {

class X11Desktop::Observer final : public AXObserver {
 public:
  Observer(X11Desktop& desktop, std::uint64_t id) : desktop_(desktop), id_(id) {}
  ~Observer() override { desktop_.accessibility_->observers.erase(id_); }

  AXError addNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    if (resolved.accessible == nullptr) return kAXErrorIllegalArgument;
    Accessibility& a = *desktop_.accessibility_;
    Accessibility::ObserverState& state = a.observers.at(id_);
    if (a.pidOf(resolved.accessible) != state.pid) return kAXErrorIllegalArgument;
    const std::vector<std::string> types = eventTypesFor(notification);
    if (types.empty()) return kAXErrorNotificationUnsupported;
    for (const std::string& type : types) {
      if (a.registeredTypes.count(type) != 0) continue;
      GErrorHolder error;
      if (!atspi_event_listener_register(a.listener, type.c_str(), error.out()))
        return kAXErrorFailure;
      a.registeredTypes.insert(type);
    }
    state.names.insert(std::string(notification));
    return kAXErrorSuccess;
  }

  AXError removeNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    Accessibility::ObserverState& state = desktop_.accessibility_->observers.at(id_);
    if (state.names.erase(std::string(notification)) == 0) return kAXErrorIllegalArgument;
    return kAXErrorSuccess;
  }

 private:
  X11Desktop& desktop_;
  std::uint64_t id_;
};

namespace {

// Takes one AT-SPI event in during pump(): every observer of the source's process that
// registered a notification the event stands for gets it queued.
void takeEvent(AtspiEvent* event, void* data) {
  auto* queue = static_cast<std::function<void(AtspiEvent*)>*>(data);
  (*queue)(event);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

AXObserverCreation X11Desktop::createObserver(ProcessId pid, AXNotificationHandler handler) {
  if (!accessibility_->joined) return AXObserverCreation{kAXErrorAPIDisabled, nullptr};
  const Element application = applicationElement(pid);
  if ((application.reference() & kUnknownAppBit) != 0)
    return AXObserverCreation{kAXErrorInvalidUIElement, nullptr};
  Accessibility& a = *accessibility_;
  if (a.listener == nullptr) {
    a.take = [this](AtspiEvent* event) {
      Accessibility& state = *accessibility_;
      AtspiAccessible* source = event->source;
      if (source == nullptr || event->type == nullptr) return;
      // This may run inside a dispatch that libatspi does while it waits for a reply: no
      // bus call here. The role comes from the cache; the pid only from earlier answers.
      const std::string type(event->type);
      bool menu = false;
      AtspiAccessible* subject = source;
      if (type.starts_with("object:state-changed:showing") && event->detail1 != 0) {
        // A menu that opens shows itself, or (GTK 3, whose menu-bar item stands for its
        // menu) only its items: then the menu is the item's parent, from the cache.
        GErrorHolder roleError;
        const std::string role = mappedRoleOf(source, roleError).role;
        AtspiAccessible* parent = source->accessible_parent;
        if (role == "AXMenu") {
          menu = true;
        } else if (role == "AXMenuItem" && parent != nullptr &&
                   (parent->cached_properties & ATSPI_CACHE_ROLE) != 0 &&
                   mappedRoleOf(parent, roleError).role == "AXMenu") {
          menu = true;
          subject = parent;
        }
      }
      const std::vector<std::string> names = mapEvent(type, event->detail1, menu);
      if (names.empty()) return;
      // A removed child is the element that went away, not its parent.
      if (type.starts_with("object:children-changed:remove") && G_VALUE_HOLDS_OBJECT(&event->any_data)) {
        if (auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data))) subject = child;
      }
      const auto owner = state.pidByBus.find(busNameOf(source));
      if (owner == state.pidByBus.end()) return;
      std::optional<Element> handle;
      for (const auto& [id, observer] : state.observers) {
        if (observer.pid != owner->second) continue;
        for (const std::string& name : names) {
          if (observer.names.count(name) == 0) continue;
          if (!handle) handle = state.adopt(ATSPI_ACCESSIBLE(g_object_ref(subject)));
          // Each item of an opening menu announces it: the menu opened once.
          // (The id is captured as a copy: not every compiler captures a structured binding.)
          const bool repeated =
              menu && std::any_of(state.pending.begin(), state.pending.end(), [&, id = id](const auto& queued) {
                return queued.observer == id && queued.name == name &&
                       queued.element.identity() == handle->identity();
              });
          if (!repeated) state.pending.push_back(Accessibility::Pending{id, *handle, name});
        }
      }
    };
    a.listener = atspi_event_listener_new(takeEvent, &a.take, nullptr);
    if (a.listener == nullptr) return AXObserverCreation{kAXErrorFailure, nullptr};
  }
  const std::uint64_t id = a.nextObserver++;
  a.observers[id] = Accessibility::ObserverState{pid, {}, std::move(handler)};
  return AXObserverCreation{kAXErrorSuccess, std::make_unique<Observer>(*this, id)};
}

}  // namespace orvanel::platform::x11
