// The tray and the notification server of a real session: the test watcher
// (tests/peers/sni_watcher.py), an item the test registers (tests/peers/sni_item.py) and
// the test notification service, read through the X11 desktop.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/environment.h"
#include "base/spawned_process.h"
#include "platform/desktop/tests/bounded_wait.h"
#include "platform/desktop/tests/piped_peer.h"
#include "platform/desktop/x11/status_notifier_host.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {
namespace {

using desktop_testing::PipedPeer;

// Checks what X11Desktop reports of the tray and the notification server as peers come and go on a
// live session bus, and how menu labels lose their underscores. The fixture opens one desktop per
// test before any peer runs, so each answer comes from a desktop that saw the peer arrive. Peers
// signal readiness in two ways: a RecordingPeer through a record file that is polled, a PipedPeer
// through lines read from its pipe. The watcher has to be ready before an item starts, and peers
// local to a test body end before TearDown closes the desktop.
bool inSessionWithBus() {
  return std::getenv("ORVANEL_X11_SESSION") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// Whether `holds` becomes true within ten seconds of the clock, asked every 20 ms.
bool eventually(const std::function<bool()>& holds) {
  return within(10'000, holds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}

std::string contentsOf(const std::string& path) {
  // A file that cannot be opened reads as empty text, so polling may begin before the peer has
  // created its record.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A test peer that writes its record to a file: started with the file as its argument,
// ready once the file says so, ended with SIGTERM.
class RecordingPeer {
 public:
  RecordingPeer(const std::string& script, const std::string& record) : record_(record) {
    SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    spec.arguments = {std::string(std::getenv("ORVANEL_SOURCE_DIR")) + "/tests/peers/" + script, record};
    spec.environment = currentEnvironment();
    Result<SpawnedProcess> started = SpawnedProcess::spawn(spec);
    // A failed start is not reported here: process_ stays empty and ready() turns that into false.
    if (started.ok()) process_.emplace(std::move(started).value());
  }
  ~RecordingPeer() {
    if (process_ && process_->running()) {
      process_->signal(SIGTERM);
      process_->reap();
    }
  }
  bool ready() const {
    // The check for a process comes first, so a peer that never started fails at once instead of
    // using up the ten seconds.
    return process_.has_value() &&
           eventually([&] { return contentsOf(record_).find("\"ready\"") != std::string::npos; });
  }
  // Needs a started process, so call it only after ready() has returned true.
  pid_t pid() const { return process_->pid(); }

 private:
  std::string record_;
  std::optional<SpawnedProcess> process_;
};

class X11Tray : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and the test body does not run, but TearDown still does, with
    // folder_ empty and desktop_ null.
    if (!inSessionWithBus()) GTEST_SKIP() << "runs inside tests/x11_session with a bus";
    char folder[] = "/tmp/orvanel-tray-XXXXXX";
    // mkdtemp writes the final name over the X's, which is why the template is a writable array.
    // folder_ is set only after success, so TearDown removes nothing but a folder made here.
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), currentEnvironment(), engineDesktopOptions(currentEnvironment()));
    ASSERT_TRUE(opened.ok()) << opened.error();
    desktop_ = std::move(opened).value();
  }
  void TearDown() override {
    desktop_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::string folder_;
  std::unique_ptr<X11Desktop> desktop_;
};

TEST_F(X11Tray, ListsTheWatchersItemsAndOpensAnItemsMenu) {
  // No watcher on the bus: the desktop has no tray, and no menu opens.
  EXPECT_EQ(desktop_->statusItems(), std::nullopt);
  EXPECT_EQ(desktop_->openStatusItemMenu("x").error(), "no tray watcher answers on the session bus");

  RecordingPeer watcher("sni_watcher.py", folder_ + "/watcher.jsonl");
  ASSERT_TRUE(watcher.ready()) << "the tray watcher never said it was ready";
  // An empty list differs from std::nullopt: the first means a watcher without items, the second
  // no watcher at all.
  ASSERT_TRUE(desktop_->statusItems().has_value());
  EXPECT_TRUE(desktop_->statusItems()->empty());

  std::unique_ptr<PipedPeer> item = PipedPeer::start("sni_item.py", {"DBUS_SESSION_BUS_ADDRESS", "HOME"},
                                                     {{"SNI_TITLE", "Mail"}, {"SNI_ICON", "mail-unread"}});
  ASSERT_NE(item, nullptr);
  // Waiting for the item's own word that it registered lets the tray be read once below, without
  // polling.
  const std::optional<std::string> registered = item->line(10'000);
  ASSERT_TRUE(registered.has_value());
  // The name holds the item's process id, so it can be built only after the start: process 4242
  // gives org.kde.StatusNotifierItem-4242-1.
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(item->pid()) + "-1";
  ASSERT_EQ(*registered, "{\"registered\": \"" + service + "\"}");

  const std::optional<std::vector<StatusItem>> items = desktop_->statusItems();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  const StatusItem& listed = items->front();
  EXPECT_EQ(listed.id, service + "/StatusNotifierItem");
  EXPECT_EQ(listed.title, "Mail");
  EXPECT_EQ(listed.iconName, "mail-unread");
  EXPECT_EQ(listed.pid, item->pid());

  // The menu as shown: mnemonics dropped, the separator and the hidden entry left out.
  Result<std::vector<StatusMenuEntry>> menu = desktop_->openStatusItemMenu(listed.id);
  ASSERT_TRUE(menu.ok()) << menu.error();
  // Fatal on a mismatch, because the loop below indexes three entries.
  ASSERT_EQ(menu.value().size(), 3u);
  struct Shown {
    std::int32_t id;
    const char* label;
    bool enabled;
    std::optional<bool> checked;
    std::size_t children;
  };
  // The ids are the menu's own, not positions: the second entry shown has id 3. A checked value of
  // std::nullopt marks an entry that cannot be checked, as opposed to one that is unchecked.
  const Shown shown[] = {{1, "Open Inbox", true, std::nullopt, 0}, {3, "Mute", true, true, 0},
                         {4, "More", true, std::nullopt, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(shown[i].label);
    const StatusMenuEntry& entry = menu.value()[i];
    EXPECT_EQ(entry.id, shown[i].id);
    EXPECT_EQ(entry.label, shown[i].label);
    EXPECT_EQ(entry.enabled, shown[i].enabled);
    EXPECT_EQ(entry.checked, shown[i].checked);
    EXPECT_EQ(entry.children.size(), shown[i].children);
  }
  ASSERT_EQ(menu.value()[2].children.size(), 1u);
  EXPECT_EQ(menu.value()[2].children[0].label, "Quit");
  // A disabled entry stays in the menu, unlike a hidden one.
  EXPECT_FALSE(menu.value()[2].children[0].enabled);
  // The item saw a host open and close its menu.
  for (const char* expected : {R"({"about_to_show": 0})", R"({"event": "opened", "id": 0})",
                               R"({"event": "closed", "id": 0})"}) {
    // Each call takes the next line from the pipe, so the order of the three messages is tested
    // too.
    EXPECT_EQ(item->line(10'000), std::optional<std::string>(expected));
  }

  // The bare service name is not an id; the listed id also carries the object path.
  EXPECT_EQ(desktop_->openStatusItemMenu(service).error(), "the tray has no item " + service);

  // An item that leaves the bus leaves the tray.
  item.reset();
  EXPECT_TRUE(eventually([&] {
    // A missing watcher counts as a list of one default item, so losing the watcher cannot pass
    // for an emptied tray.
    return desktop_->statusItems().value_or(std::vector<StatusItem>{1}).empty();
  })) << "the item never left the tray";
}

// An item that names no icon but draws one: its largest picture is its icon, the pixels
// turned from the protocol's ARGB into RGBA; an item that names one is not asked for more.
TEST_F(X11Tray, AnItemThatOnlyDrawsItsIconGivesThePicture) {
  RecordingPeer watcher("sni_watcher.py", folder_ + "/watcher.jsonl");
  ASSERT_TRUE(watcher.ready()) << "the tray watcher never said it was ready";
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* iconName;
    std::int64_t width;  // 0: no picture
    std::int64_t height;
  };
  // The second case offers both sources and expects no picture, which shows that the name wins.
  const Case cases[] = {
      {"pictures only", {{"SNI_PIXMAP", "3x2"}}, "", 3, 2},
      {"an icon name and pictures", {{"SNI_ICON", "mail-unread"}, {"SNI_PIXMAP", "3x2"}}, "mail-unread", 0, 0},
      {"neither", {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PipedPeer> item =
        PipedPeer::start("sni_item.py", {"DBUS_SESSION_BUS_ADDRESS", "HOME"}, c.environment);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->line(10'000).has_value()) << "the item never registered";
    const std::optional<std::vector<StatusItem>> items = desktop_->statusItems();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    const StatusItem& listed = items->front();
    EXPECT_EQ(listed.iconName, c.iconName);
    if (c.width == 0) {
      EXPECT_FALSE(listed.iconPixmap.has_value());
    } else {
      ASSERT_TRUE(listed.iconPixmap.has_value());
      EXPECT_EQ(listed.iconPixmap->width, c.width);
      EXPECT_EQ(listed.iconPixmap->height, c.height);
      // For 3x2 this is 24 bytes; a shorter buffer has to stop the test before the slice below is
      // taken.
      ASSERT_EQ(listed.iconPixmap->pixels.size(), static_cast<std::size_t>(c.width * c.height * 4));
      // The pixel at x 2, y 1: red 16 + 2, green 32 + 1, blue 48, opaque.
      const std::size_t at = (1 * static_cast<std::size_t>(c.width) + 2) * 4;
      // With width 3 the offset is (1 * 3 + 2) * 4 = 20, so the slice is bytes 20 to 23, the last
      // pixel. Alpha comes last; in ARGB order the 255 would lead.
      EXPECT_EQ(std::vector<std::uint8_t>(listed.iconPixmap->pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                          listed.iconPixmap->pixels.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                (std::vector<std::uint8_t>{18, 33, 48, 255}));
    }
    // The next case expects exactly one item, so this one has to be gone from the tray before the
    // loop goes on.
    item.reset();
    ASSERT_TRUE(eventually([&] { return desktop_->statusItems().value_or(std::vector<StatusItem>{1}).empty(); }))
        << "the item never left the tray";
  }
}

TEST_F(X11Tray, TheNotificationServerIsTheOwnerOfTheNotificationsName) {
  EXPECT_EQ(desktop_->notificationServer(), std::nullopt);
  RecordingPeer server("notification_service.py", folder_ + "/notifications.jsonl");
  ASSERT_TRUE(server.ready()) << "the notification server never said it was ready";
  // Comparing process ids shows that the answer names this very peer, not merely that some server
  // exists.
  EXPECT_EQ(desktop_->notificationServer(), server.pid());
}

// A single underscore is dropped wherever it stands, even at the end, while a doubled one leaves
// one behind. It needs no desktop, so it also runs outside a session.
TEST(StatusNotifierLabels, DropMnemonicMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"_Quit", "Quit"}, {"Save _As", "Save As"}, {"snake__case", "snake_case"}, {"end_", "end"}, {"", ""},
  };
  for (const auto& [label, shown] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(labelWithoutMnemonics(label), shown);
  }
}

}  // namespace
}  // namespace orvanel::platform::x11
