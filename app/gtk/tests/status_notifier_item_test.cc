/*
 * Runs a tray item against a private D-Bus session bus and looks at it as a desktop panel would.
 * The fixture starts a bus daemon, opens one connection for the item and another for the panel's
 * side, and can start a watcher process that records registrations in a file. Panel calls block on
 * a second thread while the test thread turns the GLib loop that answers them. Properties, clicks,
 * menu layouts and log lines are then compared with what the test set on the item.
 */
#include "app/gtk/status_notifier_item.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/spawned_process.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel::app::gtk {
namespace {

using test_support::TempDirectory;

// Waits, turning the GLib loop, until `done` holds; false when it never does.
bool turnUntil(const std::function<bool()>& done) {
  // 2000 turns with sleeps of 5 ms give about ten seconds. The condition is tested again right
  // after the loop is drained, so an answer that has just arrived costs no sleep.
  for (int turn = 0; turn < 2000; ++turn) {
    if (done()) return true;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    ::usleep(5000);
  }
  return done();
}

// The printed form of a variant.
std::string printed(GVariant* value) {
  // FALSE leaves out type annotations, so an unsigned 1 prints as 1 and not as uint32 1.
  gchar* text = g_variant_print(value, FALSE);
  std::string result(text);
  g_free(text);
  return result;
}

// A file that does not exist yet reads as empty, which lets callers poll for a record before the
// watcher has written it.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private session bus, with the watcher stand-in playing the panel when asked.
class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    UniqueFd reader(pipeEnds[0]);
    UniqueFd writer(pipeEnds[1]);
    SpawnSpec spec;
    spec.program = "/usr/bin/dbus-daemon";
    spec.arguments = {"--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=1"};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder_.path()}};
    spec.standardOutput = writer.get();
    Result<SpawnedProcess> daemon = SpawnedProcess::spawn(spec);
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    daemon_.emplace(std::move(daemon).value());
    // Our copy of the write end has to go before the reading starts: while it is open, a daemon
    // that exits without printing an address would leave the read waiting for ever instead of at
    // end of file.
    writer = UniqueFd();
    char c;
    while (::read(reader.get(), &c, 1) == 1 && c != '\n') address_ += c;
    ASSERT_FALSE(address_.empty());
    bus_ = connect();
    host_ = connect();
    ASSERT_NE(bus_, nullptr);
    ASSERT_NE(host_, nullptr);
  }

  void TearDown() override {
    // The order matters: the item goes while its connection is still there, and the bus daemon
    // goes last. The checks are needed because gtest runs this after a failed SetUp too, when some
    // members were never filled.
    item_.reset();
    if (watcher_) {
      watcher_->signal(SIGTERM);
      watcher_->reap();
    }
    if (host_) g_object_unref(host_);
    if (bus_) g_object_unref(bus_);
    if (daemon_) {
      daemon_->signal(SIGTERM);
      daemon_->reap();
    }
  }

  GDBusConnection* connect() {
    // Opens a new connection at each call, unlike the shared one of g_bus_get, so item and panel
    // are separate peers within one process. The message bus flag makes GLib say Hello and obtain
    // a unique name; a failure comes back as null.
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  void startWatcher() {
    const char* source = std::getenv("ORVANEL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    SpawnSpec spec;
    spec.program = "/usr/bin/python3";
    spec.arguments = {std::string(source) + "/tests/peers/sni_watcher.py", record_};
    spec.environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"HOME", folder_.path()}};
    Result<SpawnedProcess> watcher = SpawnedProcess::spawn(spec);
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    watcher_.emplace(std::move(watcher).value());
    // Waits for the watcher's own ready line, so callers can count on it being up. A second start
    // needs the old record removed first, or the earlier ready line would end the wait at once.
    ASSERT_TRUE(turnUntil([this] { return readAll(record_).find("\"ready\"") != std::string::npos; }));
  }

  void makeItem(std::optional<IconPixmap> mark = std::nullopt) {
    item_ = std::make_unique<StatusNotifierItem>(bus_, std::move(mark),
                                                 [this](std::string_view line) { log_.emplace_back(line); });
    item_->onClick = [this](shell::IconClick click) { clicks_.push_back(click); };
  }

  bool registered() {
    return readAll(record_).find("\"registered\", \"service\": \"" + item_->busName()) != std::string::npos;
  }

  // Calls a method of the item's process from the host's connection, turning the loop that
  // answers it meanwhile.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters) {
    std::atomic<bool> done = false;
    GVariant* reply = nullptr;
    std::string error;
    // A blocking call on the test thread would wait for an answer that this same thread has to
    // give, so it is made on a second one.
    std::thread caller([&] {
      GError* failure = nullptr;
      // The call gives up after 5 seconds, before turnUntil does after about ten, so an unanswered
      // call shows as an error and the join does not hang. The reply belongs to the caller and is
      // null on failure.
      reply = g_dbus_connection_call_sync(host_, item_->busName().c_str(), path, interface, method, parameters,
                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
      if (failure) {
        error = failure->message;
        g_error_free(failure);
      }
      done = true;
    });
    EXPECT_TRUE(turnUntil([&done] { return done.load(); }));
    caller.join();
    EXPECT_EQ(error, "");
    return reply;
  }

  GVariant* property(const char* name) {
    GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Unpacking the variant gives a reference to the inner value, so it outlives the reply
    // released next.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  std::string textProperty(const char* name) {
    GVariant* value = property(name);
    if (!value) return "<none>";
    // Strings come bare and other types in printed form, so the object path of the menu carries
    // quotes in the tests while Status does not.
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                                         : printed(value);
    g_variant_unref(value);
    return text;
  }

  TempDirectory folder_;
  std::string record_ = folder_ / "items.jsonl";
  std::string address_;
  std::optional<SpawnedProcess> daemon_;
  std::optional<SpawnedProcess> watcher_;
  GDBusConnection* bus_ = nullptr;
  GDBusConnection* host_ = nullptr;
  std::unique_ptr<StatusNotifierItem> item_;
  std::vector<std::string> log_;
  std::vector<shell::IconClick> clicks_;
};

TEST(StatusIconNames, EachSymbolHasAFreedesktopIcon) {
  // The last case is a symbol outside the known set and shows the fallback to the microphone icon.
  const std::pair<const char*, const char*> cases[] = {
      {"waveform", "audio-input-microphone"},
      {"waveform.circle.fill", "audio-input-microphone"},
      {"waveform.badge.mic", "audio-input-microphone"},
      {"exclamationmark.triangle", "dialog-warning"},
      {"ellipsis.circle", "content-loading"},
      {"bolt.fill", "system-run"},
      {"mic.slash", "microphone-sensitivity-muted"},
      {"wifi.exclamationmark", "network-error"},
      {"anything", "audio-input-microphone"},
  };
  for (const auto& [symbol, icon] : cases) EXPECT_EQ(iconNameOfSymbol(symbol), icon) << symbol;
}

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherAndShowsTheStatus) {
  startWatcher();
  for (const bool withMark : {false, true}) {
    SCOPED_TRACE(withMark);
    std::optional<IconPixmap> mark;
    // Opaque white pixels of four bytes each: 20 * 16 * 4 = 1280, the count the panel must get
    // back below.
    if (withMark) mark = IconPixmap{20, 16, std::vector<std::uint8_t>(20 * 16 * 4, 0xff)};
    makeItem(mark);
    item_->set("exclamationmark.triangle", "Orvanel Corvantis \u00b7 Setup needed");
    ASSERT_TRUE(turnUntil([this] { return registered(); }));
    EXPECT_EQ(textProperty("Id"), "org.orvanel.corvantis");
    EXPECT_EQ(textProperty("Category"), "ApplicationStatus");
    EXPECT_EQ(textProperty("Status"), "Active");
    EXPECT_EQ(textProperty("ItemIsMenu"), "false");
    EXPECT_EQ(textProperty("WindowId"), "0");
    EXPECT_EQ(textProperty("Menu"), "'/MenuBar'");
    EXPECT_EQ(textProperty("Title"), "Orvanel Corvantis \u00b7 Setup needed");
    EXPECT_EQ(textProperty("ToolTip"), "('', [], 'Orvanel Corvantis \u00b7 Setup needed', '')");
    // Name and picture exclude each other: with a mark the name is empty and the list holds one
    // picture, without one the icon name is given and the list is empty.
    EXPECT_EQ(textProperty("IconName"), withMark ? "" : "dialog-warning");
    GVariant* pixmaps = property("IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), withMark ? 1u : 0u);
    if (withMark) {
      gint32 width = 0, height = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
      EXPECT_EQ(width, 20);
      EXPECT_EQ(height, 16);
      EXPECT_EQ(g_variant_n_children(bytes), 20u * 16u * 4u);
      g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
    item_.reset();
  }
}

TEST_F(StatusNotifierItemTest, ClicksReachTheDelegateAndTheMenuPopsUpWhereAsked) {
  makeItem();
  bool control = false;
  // Held by reference, so the item sees the key as it is at each click: the first Activate gives a
  // left click, the one after control turns true a control click.
  item_->controlHeld = [&control] { return control; };
  std::vector<std::pair<int, int>> popups;
  item_->onPopup = [&popups](const ports::Menu&, int x, int y) { popups.emplace_back(x, y); };
  item_->setMenu(std::make_shared<ports::Menu>());
  for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
    GVariant* reply = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 200, 100));
    if (reply) g_variant_unref(reply);
  }
  control = true;
  GVariant* reply = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  if (reply) g_variant_unref(reply);
  EXPECT_EQ(clicks_, (std::vector<shell::IconClick>{shell::IconClick::kLeft, shell::IconClick::kRight,
                                                     shell::IconClick::kNone, shell::IconClick::kControl}));
  // The four calls popped nothing up by themselves; opening gives one popup at 0, 0, the position
  // sent with the last call, not 200, 100.
  item_->openMenu();
  EXPECT_EQ(popups, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(StatusNotifierItemTest, TheMenuIsExportedWithItsShortcutsAndRunsClickedItems) {
  makeItem();
  int quits = 0;
  int rebuilds = 0;
  auto menu = std::make_shared<ports::Menu>();
  auto history = std::make_shared<ports::Menu>();
  ports::MenuItem missing;
  missing.title = "Nothing yet";
  missing.enabled = false;
  history->items.push_back(missing);
  history->aboutToOpen = [&rebuilds](ports::Menu& self) {
    ++rebuilds;
    self.items[0].title = "Rebuilt " + std::to_string(rebuilds);
  };
  ports::MenuItem historyItem;
  historyItem.title = "History";
  historyItem.submenu = history;
  ports::MenuItem settings;
  settings.title = "Settings\u2026";
  settings.key = ",";
  settings.action = [] {};
  ports::MenuItem quit;
  quit.title = "Quit Orvanel Corvantis";
  quit.key = "q";
  quit.action = [&quits] { ++quits; };
  menu->items = {historyItem, settings, ports::MenuItem::makeSeparator(), quit};
  item_->setMenu(menu);

  auto layout = [this] {
    // Asks from the root, id 0, with depth -1 for the whole tree and an empty name list for all
    // properties.
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::string text = reply ? printed(reply) : "";
    if (reply) g_variant_unref(reply);
    return text;
  };
  const std::string before = layout();
  // Each piece pins the order of the properties as well as their values, as it is looked up in the
  // printed text. The comma key must go out under its key name, not as the character.
  for (const char* expected : {"'label': <'History'>, 'enabled': <true>, 'visible': <true>, 'children-display': <'submenu'>",
                               "'label': <'Nothing yet'>, 'enabled': <false>",
                               "'label': <'Settings\u2026'>, 'enabled': <true>, 'visible': <true>, 'shortcut': <[['Control', 'comma']]>",
                               "{'type': <'separator'>}",
                               "'label': <'Quit Orvanel Corvantis'>, 'enabled': <true>, 'visible': <true>, 'shortcut': <[['Control', 'q']]>"}) {
    EXPECT_NE(before.find(expected), std::string::npos) << expected << "\nin " << before;
  }

  // Ids: 1 History, 2 its item, 3 Settings, 4 separator, 5 Quit.
  GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", 5, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
  // Id 2 is disabled and has no action, so clicking it must change nothing: the count stays at the
  // 1 that came from Quit.
  reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
  EXPECT_EQ(quits, 1);

  reply = call("/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 1));
  ASSERT_NE(reply, nullptr);
  gboolean updated = FALSE;
  g_variant_get(reply, "(b)", &updated);
  g_variant_unref(reply);
  EXPECT_TRUE(updated);
  // One rebuild in all: the layout call and the clicks before did not run the hook.
  EXPECT_EQ(rebuilds, 1);
  const std::string after = layout();
  EXPECT_NE(after.find("'Rebuilt 1'"), std::string::npos) << after;
  // The printed reply opens with the revision, so the first six characters hold it: revision 3
  // would read (3, (0.
  EXPECT_NE(after.substr(0, 6), before.substr(0, 6)) << "the revision did not change";

  // Id 5 is Quit, which has no submenu to rebuild, so nothing is reported as updated.
  reply = call("/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 5));
  ASSERT_NE(reply, nullptr);
  g_variant_get(reply, "(b)", &updated);
  g_variant_unref(reply);
  EXPECT_FALSE(updated);
}

TEST_F(StatusNotifierItemTest, AMenuRebuiltBehindTheHostsBackIsRenumberedAnnouncedAndMarked) {
  makeItem();
  std::vector<guint32> revisions;
  const guint subscription = g_dbus_connection_signal_subscribe(
      host_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          gpointer data) {
        guint32 revision = 0;
        gint32 parent = -1;
        g_variant_get(parameters, "(ui)", &revision, &parent);
        static_cast<std::vector<guint32>*>(data)->push_back(revision);
      },
      &revisions, nullptr);
  auto layout = [this] {
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::string text = reply ? printed(reply) : "";
    if (reply) g_variant_unref(reply);
    return text;
  };
  layout();  // the subscription is in place once this round trip is over

  int deletions = 0;
  auto leaf = [](std::string title, std::function<void()> action) {
    ports::MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    return item;
  };
  auto history = std::make_shared<ports::Menu>();
  history->items = {leaf("Erase the last 15 minutes", [] {})};
  ports::MenuItem holder;
  holder.title = "History";
  holder.submenu = history;
  auto menu = std::make_shared<ports::Menu>();
  menu->items = {holder, leaf("Quit Orvanel Corvantis", [] {})};
  item_->setMenu(menu);
  ASSERT_TRUE(turnUntil([&] { return revisions.size() == 1; }));
  EXPECT_EQ(layout().find("disposition"), std::string::npos);

  // The history submenu changes on its own (a status change, an action) and says so.
  ASSERT_TRUE(history->changed);
  ports::MenuItem confirm = leaf("Delete the last 15 minutes?", [&deletions] { ++deletions; });
  confirm.destructive = true;
  history->items = {confirm, leaf("Cancel deletion", [] {})};
  history->changed();
  ASSERT_TRUE(turnUntil([&] { return revisions.size() == 2; }));
  EXPECT_GT(revisions[1], revisions[0]);
  const std::string after = layout();
  EXPECT_NE(after.find("'label': <'Delete the last 15 minutes?'>, 'enabled': <true>, 'visible': <true>, "
                       "'disposition': <'alert'>"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("'Cancel deletion'"), std::string::npos) << after;
  EXPECT_EQ(after.find("'Erase the last 15 minutes'"), std::string::npos) << after;
  // Ids: 1 History, 2 the confirmation, 3 Cancel deletion, 4 Quit.
  GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
  // Id 2 belonged to the erase item before the rebuild; the count shows that the id now leads to
  // the new item's action.
  EXPECT_EQ(deletions, 1);

  // The subscription points at the local list of revisions, so it has to end before the test
  // returns.
  g_dbus_connection_signal_unsubscribe(host_, subscription);
  item_.reset();
  EXPECT_FALSE(history->changed) << "a gone item leaves no hook behind";
  EXPECT_FALSE(menu->changed);
}

TEST_F(StatusNotifierItemTest, WithoutAWatcherItSaysSoOnceAndRegistersWhenOneAppears) {
  makeItem();
  // Nothing is said before the item is shown.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(log_.empty());
  item_->set("waveform", "Orvanel Corvantis \u00b7 Starting");
  ASSERT_TRUE(turnUntil([this] { return !log_.empty(); }));
  EXPECT_EQ(log_, std::vector<std::string>{StatusNotifierItem::kNoWatcher});
  // The item is not touched again from here on, so it has to notice the watcher by itself.
  startWatcher();
  ASSERT_TRUE(turnUntil([this] { return registered(); }));
  watcher_->signal(SIGTERM);
  watcher_->reap();
  watcher_.reset();
  // The old record still names this item, and would let the waits below succeed before the new
  // watcher has done anything.
  std::filesystem::remove(record_);
  startWatcher();
  ASSERT_TRUE(turnUntil([this] { return registered(); }));
  // Losing the watcher added no line: the message from before the first registration is still the
  // sole one.
  EXPECT_EQ(log_, std::vector<std::string>{StatusNotifierItem::kNoWatcher});
}

}  // namespace
}  // namespace orvanel::app::gtk
