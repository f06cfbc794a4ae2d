// One desktop call at a time, the handlers it reaches run after the lock is let go, and the
// lock set aside while its holder waits for another thread.
#include "app/screen/serialized_desktop.h"

#include <utility>

namespace orvanel::app {

// Holds the lock for one call of a registration's own, as a forwarded call does.
class SerializedDesktop::Held {
 public:
  explicit Held(SerializedDesktop& desktop) : desktop_(desktop) { desktop_.enter(); }
  ~Held() { desktop_.leave(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  SerializedDesktop& desktop_;
};

class SerializedDesktop::Observer final : public platform::AXObserver {
 public:
  Observer(SerializedDesktop& desktop, Alive alive, std::unique_ptr<platform::AXObserver> inner)
      : desktop_(desktop), alive_(std::move(alive)), inner_(std::move(inner)) {}
  ~Observer() override {
    alive_->store(false);
    const Held held(desktop_);
    inner_.reset();
  }
  platform::AXError addNotification(const platform::Element& element, std::string_view notification) override {
    const Held held(desktop_);
    return inner_->addNotification(element, notification);
  }
  platform::AXError removeNotification(const platform::Element& element, std::string_view notification) override {
    const Held held(desktop_);
    return inner_->removeNotification(element, notification);
  }

 private:
  SerializedDesktop& desktop_;
  const Alive alive_;
  std::unique_ptr<platform::AXObserver> inner_;
};

class SerializedDesktop::Monitor final : public platform::InputMonitor {
 public:
  Monitor(SerializedDesktop& desktop, Alive alive, std::unique_ptr<platform::InputMonitor> inner)
      : desktop_(desktop), alive_(std::move(alive)), inner_(std::move(inner)) {}
  ~Monitor() override {
    alive_->store(false);
    const Held held(desktop_);
    inner_.reset();
  }
  void reenable() override {
    const Held held(desktop_);
    inner_->reenable();
  }
  void stop() override {
    alive_->store(false);
    const Held held(desktop_);
    inner_->stop();
  }
  // Held as any call is: the backend may sync its own connections first. A listener's
  // handler takes no lock, so the wait for it is not held up by this one.
  void catchUp() override {
    const Held held(desktop_);
    inner_->catchUp();
  }

 private:
  SerializedDesktop& desktop_;
  const Alive alive_;
  std::unique_ptr<platform::InputMonitor> inner_;
};

class SerializedDesktop::Subscription final : public platform::DesktopSubscription {
 public:
  Subscription(SerializedDesktop& desktop, Alive alive, std::unique_ptr<platform::DesktopSubscription> inner)
      : desktop_(desktop), alive_(std::move(alive)), inner_(std::move(inner)) {}
  ~Subscription() override {
    alive_->store(false);
    const Held held(desktop_);
    inner_.reset();
  }

 private:
  SerializedDesktop& desktop_;
  const Alive alive_;
  std::unique_ptr<platform::DesktopSubscription> inner_;
};

void SerializedDesktop::enter() {
  mutex_.lock();
  if (depth_++ == 0) owner_.store(std::this_thread::get_id());
}

void SerializedDesktop::leave() {
  if (--depth_ != 0) {
    mutex_.unlock();
    return;
  }
  owner_.store(std::thread::id{});
  std::vector<std::pair<Alive, std::function<void()>>> due;
  due.swap(queued_);
  mutex_.unlock();
  // Outside the lock: a handler may take its time, call the desktop again, or wait for a
  // thread that does.
  for (auto& [alive, run] : due) {
    if (alive->load()) run();
  }
}

void SerializedDesktop::reach(const Alive& alive, std::function<void()> run) {
  if (owner_.load() == std::this_thread::get_id()) {
    queued_.emplace_back(alive, std::move(run));
    return;
  }
  if (alive->load()) run();
}

void SerializedDesktop::waitOutside(const std::function<void()>& wait) {
  if (owner_.load() != std::this_thread::get_id()) {
    wait();
    return;
  }
  // Only this thread changes `depth_` while it holds the lock, so it may read and reset it.
  const int held = depth_;
  depth_ = 0;
  owner_.store(std::thread::id{});
  // The handlers this thread's call reached stay its own: another thread that takes the lock
  // meanwhile runs only those its own calls reach.
  std::vector<std::pair<Alive, std::function<void()>>> reached;
  reached.swap(queued_);
  for (int i = 0; i < held; ++i) mutex_.unlock();
  wait();
  for (int i = 0; i < held; ++i) mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = held;
  queued_.swap(reached);
}

platform::AXObserverCreation SerializedDesktop::createObserver(platform::ProcessId pid,
                                                               platform::AXNotificationHandler handler) {
  auto alive = std::make_shared<std::atomic<bool>>(true);
  platform::AXObserverCreation made = DesktopWrapper::createObserver(
      pid, [this, alive, handler = std::move(handler)](const platform::Element& element, const std::string& name) {
        reach(alive, [handler, element, name] { handler(element, name); });
      });
  if (made.observer) made.observer = std::make_unique<Observer>(*this, alive, std::move(made.observer));
  return made;
}

std::unique_ptr<platform::InputMonitor> SerializedDesktop::startInputMonitor(platform::InputMonitorHandlers handlers) {
  auto alive = std::make_shared<std::atomic<bool>>(true);
  platform::InputMonitorHandlers queued;
  // A listener's handler runs on the backend's thread, which never holds the lock, so it is
  // reached at once.
  queued.delivery = handlers.delivery;
  if (handlers.onInput) {
    queued.onInput = [this, alive, onInput = std::move(handlers.onInput)](const platform::UserInput& input) {
      reach(alive, [onInput, input] { onInput(input); });
    };
  }
  if (handlers.onDisabled) {
    queued.onDisabled = [this, alive, onDisabled = std::move(handlers.onDisabled)] {
      reach(alive, onDisabled);
    };
  }
  std::unique_ptr<platform::InputMonitor> inner = DesktopWrapper::startInputMonitor(std::move(queued));
  if (!inner) return nullptr;
  return std::make_unique<Monitor>(*this, alive, std::move(inner));
}

std::unique_ptr<platform::DesktopSubscription> SerializedDesktop::observeActivations(
    platform::ActivationHandler handler) {
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<platform::DesktopSubscription> inner = DesktopWrapper::observeActivations(
      [this, alive, handler = std::move(handler)](const std::optional<std::string>& name) {
        reach(alive, [handler, name] { handler(name); });
      });
  if (!inner) return nullptr;
  return std::make_unique<Subscription>(*this, alive, std::move(inner));
}

std::unique_ptr<platform::DesktopSubscription> SerializedDesktop::observeSessionEvents(
    platform::SessionEventHandler handler) {
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<platform::DesktopSubscription> inner = DesktopWrapper::observeSessionEvents(
      [this, alive, handler = std::move(handler)](platform::SessionEvent event) {
        reach(alive, [handler, event] { handler(event); });
      });
  if (!inner) return nullptr;
  return std::make_unique<Subscription>(*this, alive, std::move(inner));
}

}  // namespace orvanel::app
