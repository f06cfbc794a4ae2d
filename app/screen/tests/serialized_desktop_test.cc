#include "app/screen/serialized_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

// A bound for a broken lock, never a wait for work: a call of another thread that is not
// held up answers at once.
constexpr std::chrono::seconds kPatience{30};

// What a registration of the backend below gave: destroying it ends the registration, as a
// backend's own does.
struct Ended {
  std::shared_ptr<bool> ended = std::make_shared<bool>(false);
  ~Ended() { *ended = true; }
};
struct NoObserver final : platform::AXObserver, Ended {
  platform::AXError addNotification(const platform::Element&, std::string_view) override { return 0; }
  platform::AXError removeNotification(const platform::Element&, std::string_view) override { return 0; }
};
struct NoMonitor final : platform::InputMonitor, Ended {
  void reenable() override {}
  void stop() override {}
  void catchUp() override { ++*catchUps; }
  std::shared_ptr<int> catchUps = std::make_shared<int>(0);
};
struct NoSubscription final : platform::DesktopSubscription, Ended {};

// A desktop whose every pump reaches each handler registered with it and not ended, in the
// order of the registrations, from inside the pump: as a real backend hands over what it took
// in.
class Reaching final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  platform::AXObserverCreation createObserver(platform::ProcessId, platform::AXNotificationHandler handler) override {
    auto made = std::make_unique<NoObserver>();
    add(made->ended, [handler] { handler(platform::Element(1, 1), "AXFocusedUIElementChanged"); });
    return {platform::kAXErrorSuccess, std::move(made)};
  }
  std::unique_ptr<platform::InputMonitor> startInputMonitor(platform::InputMonitorHandlers handlers) override {
    auto made = std::make_unique<NoMonitor>();
    add(made->ended, [handlers] { handlers.onInput(platform::UserInput{}); });
    lastDelivery = handlers.delivery;
    monitorCatchUps = made->catchUps;
    return made;
  }
  std::unique_ptr<platform::DesktopSubscription> observeActivations(platform::ActivationHandler handler) override {
    auto made = std::make_unique<NoSubscription>();
    add(made->ended, [handler] { handler(std::string("Editor")); });
    return made;
  }
  std::unique_ptr<platform::DesktopSubscription> observeSessionEvents(platform::SessionEventHandler handler) override {
    auto made = std::make_unique<NoSubscription>();
    add(made->ended, [handler] { handler(platform::SessionEvent::kScreenLocked); });
    return made;
  }
  void pump(std::uint64_t) override {
    ++pumping_;
    for (std::size_t i = 0; i < reach_.size(); ++i) {
      if (!*reach_[i].first) reach_[i].second();
    }
    --pumping_;
  }
  bool pumping() const { return pumping_ > 0; }
  // How the last monitor asked to be handed its input, and its catch-ups so far.
  std::optional<platform::InputMonitorHandlers::Delivery> lastDelivery;
  std::shared_ptr<int> monitorCatchUps;

 private:
  void add(std::shared_ptr<bool> ended, std::function<void()> reach) {
    reach_.emplace_back(std::move(ended), std::move(reach));
  }
  std::vector<std::pair<std::shared_ptr<bool>, std::function<void()>>> reach_;
  int pumping_ = 0;
};

std::unique_ptr<platform::sim::SimDesktop> emptyScene() {
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(R"({"timeline": []})", "/s.json");
  EXPECT_TRUE(model.ok());
  return std::make_unique<platform::sim::SimDesktop>(std::move(model).value());
}

// Registers `handler` through `desktop` as one kind of registration; the registration lives
// as long as what is returned.
using Register = std::function<std::shared_ptr<void>(SerializedDesktop& desktop, std::function<void()> handler)>;

struct Kind {
  const char* name;
  Register registration;
};

std::vector<Kind> kinds() {
  return {
      {"accessibility observer",
       [](SerializedDesktop& desktop, std::function<void()> handler) -> std::shared_ptr<void> {
         platform::AXObserverCreation made =
             desktop.createObserver(7, [handler](const platform::Element&, const std::string&) { handler(); });
         return std::shared_ptr<platform::AXObserver>(std::move(made.observer));
       }},
      {"input monitor",
       [](SerializedDesktop& desktop, std::function<void()> handler) -> std::shared_ptr<void> {
         platform::InputMonitorHandlers handlers;
         handlers.onInput = [handler](const platform::UserInput&) { handler(); };
         return std::shared_ptr<platform::InputMonitor>(desktop.startInputMonitor(std::move(handlers)));
       }},
      {"activation listener",
       [](SerializedDesktop& desktop, std::function<void()> handler) -> std::shared_ptr<void> {
         return std::shared_ptr<platform::DesktopSubscription>(
             desktop.observeActivations([handler](const std::optional<std::string>&) { handler(); }));
       }},
      {"session listener",
       [](SerializedDesktop& desktop, std::function<void()> handler) -> std::shared_ptr<void> {
         return std::shared_ptr<platform::DesktopSubscription>(
             desktop.observeSessionEvents([handler](platform::SessionEvent) { handler(); }));
       }},
  };
}

// A handler that waits for another thread's desktop call (as a stop waits for its writer's
// last element lookup) goes on at once: it runs after the backend's call has returned and
// the lock is let go, never inside the pump that reached it.
TEST(SerializedDesktop, AHandlerRunsAfterTheCallThatReachedItWithTheLockLetGo) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<platform::sim::SimDesktop> sim = emptyScene();
    Reaching backend(*sim);
    SerializedDesktop desktop(backend);
    int ran = 0;
    bool insideThePump = true;
    bool otherThreadAnswered = false;
    // Kept past the pump: a call that waits for the lock ends once the pump let it go.
    std::future<bool> other;
    const std::shared_ptr<void> registration = kind.registration(desktop, [&] {
      ++ran;
      insideThePump = backend.pumping();
      other = std::async(std::launch::async, [&] { return desktop.accessibilityTrusted(); });
      otherThreadAnswered = other.wait_for(kPatience) == std::future_status::ready;
    });
    ASSERT_NE(registration, nullptr);
    desktop.pump(0);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(insideThePump);
    EXPECT_TRUE(otherThreadAnswered);
  }
}

// Handlers keep the order in which the backend reached them, and one whose registration an
// earlier handler dropped is not run.
TEST(SerializedDesktop, HandlersKeepTheirOrderAndADroppedRegistrationHearsNothingMore) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<platform::sim::SimDesktop> sim = emptyScene();
    Reaching backend(*sim);
    SerializedDesktop desktop(backend);
    std::vector<std::string> heard;
    std::shared_ptr<void> second;
    const std::shared_ptr<void> first = kind.registration(desktop, [&] {
      heard.push_back("first");
      second.reset();
    });
    second = kind.registration(desktop, [&] { heard.push_back("second"); });
    const std::shared_ptr<void> third = kind.registration(desktop, [&] { heard.push_back("third"); });
    desktop.pump(0);
    desktop.pump(0);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "first", "third"}));
  }
}

// A monitor is handed its input where it asked for it (a listener's handler hands input on
// to a thread of its own and calls no desktop), and its catch-up reaches the backend's.
TEST(SerializedDesktop, AMonitorKeepsWhereItHearsInputAndCatchesUpThroughTheBackend) {
  using Delivery = platform::InputMonitorHandlers::Delivery;
  for (const Delivery delivery : {Delivery::kPump, Delivery::kListener}) {
    SCOPED_TRACE(delivery == Delivery::kPump ? "pump" : "listener");
    const std::unique_ptr<platform::sim::SimDesktop> sim = emptyScene();
    Reaching backend(*sim);
    SerializedDesktop desktop(backend);
    platform::InputMonitorHandlers handlers;
    handlers.delivery = delivery;
    handlers.onInput = [](const platform::UserInput&) {};
    const std::unique_ptr<platform::InputMonitor> monitor = desktop.startInputMonitor(std::move(handlers));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(backend.lastDelivery, delivery);
    monitor->catchUp();
    ASSERT_NE(backend.monitorCatchUps, nullptr);
    EXPECT_EQ(*backend.monitorCatchUps, 1);
  }
}

}  // namespace
}  // namespace orvanel::app
