// StatusNotifierItem: the app's status item in the desktop's tray, spoken over D-Bus
// (org.kde.StatusNotifierItem, with its menu exported as com.canonical.dbusmenu) on the
// session bus. With no watcher on the bus the item simply is not shown: it says so in the
// log once and registers as soon as a watcher appears.
//
// Everything runs on the thread whose GLib main context was the thread-default one when the
// item was made (the loop thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/shell/app.h"
#include "app/ports/neighbours.h"

typedef struct _GDBusConnection GDBusConnection;

namespace orvanel::app::gtk {

// An icon as the tray protocol carries it: ARGB32 pixels in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// The freedesktop icon name of a status symbol.
std::string iconNameOfSymbol(const std::string& symbol);

class StatusNotifierItem final : public ports::StatusItemPort {
 public:
  static constexpr char kNoWatcher[] = "status item: no StatusNotifierWatcher on the session bus";

  // `bus` is the session bus (kept referenced); `mark` the app's mark, when it loaded.
  StatusNotifierItem(GDBusConnection* bus, std::optional<IconPixmap> mark, Trace trace);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The first call shows the item: it registers with the watcher from then on.
  void set(const std::string& symbol, const std::string& text) override;
  void setMenu(std::shared_ptr<ports::Menu> menu) override;
  void openMenu() override;
  // True while a StatusNotifierWatcher owns its name on the session bus.
  bool hosted() const override { return watcherPresent_; }

  // A click the host reported: Activate (left, or Control when `controlHeld` says so),
  // ContextMenu (right), SecondaryActivate (none).
  std::function<void(shell::IconClick)> onClick;
  // Whether Control is held right now; none means never.
  std::function<bool()> controlHeld;
  // Pops the status menu up at the point of the last ContextMenu; none where nothing can.
  std::function<void(const ports::Menu& menu, int x, int y)> onPopup;

  const std::string& busName() const { return busName_; }

  struct Bindings;  // the D-Bus callbacks; internal

 private:
  friend struct Bindings;
  void show();
  void registerWithWatcher();
  void emit(const char* path, const char* interface, const char* signal, void* parameters);
  void numberMenu();
  void numberItems(ports::Menu& menu, int parent);
  // The items of a shown menu were replaced: number them again and tell the host.
  void menuChanged();
  // Drops the "changed" hooks this item set on the menus it shows.
  void releaseMenus();
  void* layoutOf(int id, int depth) const;
  void* propertiesOf(int id) const;
  bool aboutToShow(int id);
  // Runs the action of an enabled item.
  void click(int id);

  GDBusConnection* bus_;
  std::optional<IconPixmap> mark_;
  Trace trace_;
  std::string busName_;
  unsigned itemRegistration_ = 0;
  unsigned menuRegistration_ = 0;
  unsigned watch_ = 0;
  unsigned idle_ = 0;
  bool toldNoWatcher_ = false;
  bool watcherPresent_ = false;
  bool shown_ = false;
  std::string symbol_ = "waveform";
  std::string text_;
  std::shared_ptr<ports::Menu> menu_;
  std::map<int, const ports::MenuItem*> items_;     // id → item (0 is the root)
  std::map<int, std::vector<int>> children_;        // id → child ids
  std::map<int, ports::Menu*> submenus_;            // id → the menu it opens
  unsigned revision_ = 1;
  int popupX_ = 0;
  int popupY_ = 0;
};

}  // namespace orvanel::app::gtk
