// HistoryHeader: the top of the History page: the title "History", the info button with its
// popover, the recording status with its red dot, the "Clear history" menu and the "Ask about
// your history" button. The row sits in a horizontal scroller without scrollbars, so it looks
// like a plain row when it fits and scrolls instead of wrapping when it does not.
//
// Main thread only; GTK must be initialised first. The journal must outlive the header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/history-window/gtk/history_window_rules.h"
#include "base/json.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

class HistoryJournal;

class HistoryHeader {
 public:
  explicit HistoryHeader(std::shared_ptr<HistoryJournal> journal);
  ~HistoryHeader();
  HistoryHeader(const HistoryHeader&) = delete;
  HistoryHeader& operator=(const HistoryHeader&) = delete;

  // The header's scroller; the header keeps a reference of its own.
  GtkWidget* widget() const { return scroller_; }
  // Called when the ask button is pressed.
  std::function<void()> onAsk;

  // What the widgets show: {"title", "status", "dot", "clear": [{"label", "destructive"}]},
  // the clear items as they are built at this moment.
  Json dump() const;
  // Opens the "Clear history" menu by pressing its button and presses the item with that
  // key ("hour", "today", "all"); false when there is no such item.
  bool chooseClear(const std::string& key);
  // Presses the ask button.
  void pressAsk();
  // Presses the info button, which shows its popover or hides it again.
  void pressInfo();
  // The info popover is up; `infoText` is what it says.
  bool infoShown() const;
  std::string infoText() const;

 private:
  struct Item {
    ClearMenuItem item;
    GtkWidget* button;
  };
  void buildRow();
  void buildClearMenu();
  void rebuildClearItems();
  void relabelClearItems();
  void showRecording();
  void itemPressed(std::size_t index);

  std::shared_ptr<HistoryJournal> journal_;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* info_ = nullptr;
  GtkWidget* infoPopover_ = nullptr;
  GtkWidget* dot_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* clear_ = nullptr;
  GtkWidget* clearPopover_ = nullptr;
  GtkWidget* clearBox_ = nullptr;
  GtkWidget* ask_ = nullptr;
  std::vector<Item> items_;
  std::uint64_t recordingWatch_ = 0;
  std::uint64_t statusWatch_ = 0;
  std::uint64_t confirmationWatch_ = 0;
};

}  // namespace orvanel::app::history_window
