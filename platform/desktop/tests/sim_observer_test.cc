#include <gtest/gtest.h>

#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::platform::sim {
namespace {

std::unique_ptr<SimDesktop> observedDesktopFrom(const std::string& scene) {
  Result<SceneModel> model = parseScene(scene, "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = parseScene("{}", "/s.json");
  return std::make_unique<SimDesktop>(std::move(model).value());
}

const char* kNotifyingScene = R"({
  "apps": [
    {"pid": 5, "name": "Editor", "frontmost": true, "refuse_notifications": ["AXWindowCreated"],
     "children": [{"id": "w", "role": "AXWindow", "title": "Doc", "children": [
       {"id": "field", "role": "AXTextField", "value": "a", "settable": ["AXValue"]},
       {"id": "other", "role": "AXButton"}]}]},
    {"pid": 6, "name": "Broken", "observer_fails": true}],
  "timeline": [
    {"at_ms": 10, "effects": [{"notify": {"element": "field", "notification": "AXSelectedTextChanged"}}]},
    {"at_ms": 20, "effects": [{"focus": "other"}]},
    {"at_ms": 30, "effects": [{"notify": {"element": "field", "notification": "AXUnregistered"}}]}]
})";

struct Heard {
  std::vector<std::string> names;
  std::vector<std::uint64_t> identities;
};

TEST(SimObserver, DeliversRegisteredNotificationsOnlyWhilePumping) {
  auto desktop = observedDesktopFrom(kNotifyingScene);
  Heard heard;
  AXObserverCreation created = desktop->createObserver(5, [&](const Element& e, const std::string& n) {
    heard.names.push_back(n);
    heard.identities.push_back(e.identity());
  });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element app = desktop->applicationElement(5);
  for (const char* name : {"AXSelectedTextChanged", "AXFocusedUIElementChanged", "AXValueChanged"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(created.observer->addNotification(app, name), kAXErrorSuccess);
  }
  EXPECT_EQ(created.observer->addNotification(app, "AXWindowCreated"),
            kAXErrorNotificationUnsupported);

  // A value written outside a pump waits for the next one.
  ASSERT_EQ(desktop->setAttributeValue(desktop->elementForId("field"), "AXValue", std::string("b")),
            kAXErrorSuccess);
  EXPECT_TRUE(heard.names.empty());
  desktop->pump(40'000'000);
  const std::vector<std::string> expected = {"AXValueChanged", "AXSelectedTextChanged",
                                             "AXFocusedUIElementChanged"};
  EXPECT_EQ(heard.names, expected);
  EXPECT_EQ(heard.identities.back(), desktop->elementForId("other").identity());
}

TEST(SimObserver, NotificationsAfterRemovalOrWithoutObserverAreLost) {
  auto desktop = observedDesktopFrom(kNotifyingScene);
  std::vector<std::string> heard;
  {
    AXObserverCreation created =
        desktop->createObserver(5, [&](const Element&, const std::string& n) { heard.push_back(n); });
    ASSERT_EQ(created.error, kAXErrorSuccess);
    const Element app = desktop->applicationElement(5);
    ASSERT_EQ(created.observer->addNotification(app, "AXSelectedTextChanged"), kAXErrorSuccess);
    ASSERT_EQ(created.observer->removeNotification(app, "AXSelectedTextChanged"), kAXErrorSuccess);
    desktop->pump(15'000'000);
  }
  desktop->pump(30'000'000);
  EXPECT_TRUE(heard.empty());
}

TEST(SimObserver, TheEarlyReturningPumpStopsAtTheFirstDeliveredNotification) {
  auto desktop = observedDesktopFrom(kNotifyingScene);
  std::vector<std::string> heard;
  AXObserverCreation created =
      desktop->createObserver(5, [&](const Element&, const std::string& n) { heard.push_back(n); });
  ASSERT_EQ(created.error, kAXErrorSuccess);
  const Element app = desktop->applicationElement(5);
  ASSERT_EQ(created.observer->addNotification(app, "AXSelectedTextChanged"), kAXErrorSuccess);
  ASSERT_EQ(created.observer->addNotification(app, "AXValueChanged"), kAXErrorSuccess);
  const MonotonicTime start = desktop->clock().monotonicNow();
  auto msSinceStart = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(desktop->clock().monotonicNow() - start).count());
  };

  // A notification already queued is handed over at once, without advancing the clock.
  ASSERT_EQ(desktop->setAttributeValue(desktop->elementForId("field"), "AXValue", std::string("b")),
            kAXErrorSuccess);
  EXPECT_TRUE(desktop->pumpUntilNotification(50'000'000));
  EXPECT_EQ(msSinceStart(), 0u);
  // The clock stands at the delivered notification's time, not at the end of the turn.
  EXPECT_TRUE(desktop->pumpUntilNotification(50'000'000));
  EXPECT_EQ(msSinceStart(), 10u);
  // Entries nobody hears (a focus change, an unregistered name) let the whole time pass.
  EXPECT_FALSE(desktop->pumpUntilNotification(50'000'000));
  EXPECT_EQ(msSinceStart(), 60u);
  EXPECT_EQ(heard, (std::vector<std::string>{"AXValueChanged", "AXSelectedTextChanged"}));
}

TEST(SimObserver, CreationFailures) {
  auto desktop = observedDesktopFrom(kNotifyingScene);
  EXPECT_EQ(desktop->createObserver(6, nullptr).error, kAXErrorFailure);
  EXPECT_EQ(desktop->createObserver(99, nullptr).error, kAXErrorInvalidUIElement);
}

}  // namespace
}  // namespace orvanel::platform::sim
