// HistorySubmenu: the status item's "History" submenu, drawn from the history menu's model.
// Every menu it makes rebuilds its items when it is about to open, and also whenever the
// recording status changes and after each of its own actions: hosts of the exported menu
// need not ask before they open it, so the items must already show the state. A rebuild
// outside "about to open" tells the menu's renderer through the menu's "changed" hook.
//
// Loop thread only.
#pragma once

#include <memory>

#include "app/core/prefs/app_preferences.h"
#include "app/ports/neighbours.h"

namespace orvanel::app::compose {

class HistorySubmenu final : public ports::HistoryMenuPort {
 public:
  // `preferences` and `center` must outlive this object.
  HistorySubmenu(AppPreferences& preferences, NotificationCenter& center);
  ~HistorySubmenu() override;
  HistorySubmenu(const HistorySubmenu&) = delete;
  HistorySubmenu& operator=(const HistorySubmenu&) = delete;

  std::shared_ptr<ports::Menu> makeMenu() override;
  void recorderChanged() override;

  struct Core;  // internal; shared with the items' actions, which hold it weakly

 private:
  NotificationCenter& center_;
  NotificationCenter::Token statusToken_ = 0;
  std::shared_ptr<Core> core_;
};

}  // namespace orvanel::app::compose
