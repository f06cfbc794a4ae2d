// The History page's header in GTK.
#include "app/history-window/gtk/history_header.h"

#include <gtk/gtk.h>

#include "app/history-window/gtk/journal_dots.h"
#include "app/history-window/gtk/style_class.h"
#include "app/history-window/history_journal.h"

namespace orvanel::app::history_window {
namespace {

// Used twice, as the info button's tooltip and as the popover's text.
constexpr char kInfoText[] =
    "Saved only on this computer. Recording follows the History switch in Settings.";

}  // namespace

// The widgets and a first set of clear items exist before the watches start, since showRecording
// and relabelClearItems write straight into them. It also means dump lists the clear items before
// the menu was ever opened.
HistoryHeader::HistoryHeader(std::shared_ptr<HistoryJournal> journal)
    : journal_(std::move(journal)) {
  buildRow();
  rebuildClearItems();
  showRecording();
  recordingWatch_ = journal_->recording.watch([this] { showRecording(); });
  statusWatch_ = journal_->recordingStatus.watch([this] { showRecording(); });
  confirmationWatch_ = journal_->confirmation.watch([this] { relabelClearItems(); });
}

// Handlers are cut first, so signals raised while the widgets are torn down no longer reach this
// header. The item buttons live inside the clear popover, so they must be disconnected before it
// is destroyed.
HistoryHeader::~HistoryHeader() {
  journal_->recording.unwatch(recordingWatch_);
  journal_->recordingStatus.unwatch(statusWatch_);
  journal_->confirmation.unwatch(confirmationWatch_);
  for (GtkWidget* widget : {info_, clear_, ask_})
    g_signal_handlers_disconnect_by_data(widget, this);
  for (const Item& item : items_) g_signal_handlers_disconnect_by_data(item.button, this);
  for (GtkWidget* popover : {infoPopover_, clearPopover_}) {
    // The header's own reference keeps the popover valid through destroy; the unref then releases
    // it.
    gtk_widget_destroy(popover);
    g_object_unref(popover);
  }
  g_object_unref(scroller_);
}

// Packs the row from left to right; the order of the pack calls is the order on screen. Neither
// popover is packed here: each is only attached to its button, so the header holds a reference to
// it and destroys it itself.
void HistoryHeader::buildRow() {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_valign(row, GTK_ALIGN_CENTER);

  title_ = gtk_label_new("History");
  addClass(title_, "history-title");
  gtk_box_pack_start(GTK_BOX(row), title_, FALSE, FALSE, 0);

  info_ = gtk_button_new_from_icon_name("dialog-information-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(info_), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(info_, kInfoText);
  gtk_widget_set_valign(info_, GTK_ALIGN_CENTER);
  addClass(info_, "history-info");
  gtk_box_pack_start(GTK_BOX(row), info_, FALSE, FALSE, 0);
  infoPopover_ = gtk_popover_new(info_);
  g_object_ref_sink(infoPopover_);
  GtkWidget* infoLabel = gtk_label_new(kInfoText);
  gtk_label_set_line_wrap(GTK_LABEL(infoLabel), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(infoLabel), 30);
  gtk_label_set_xalign(GTK_LABEL(infoLabel), 0);
  // The label's margin of 12 on each side takes 24, so a width of 236 makes 260 in all.
  gtk_widget_set_size_request(infoLabel, 260 - 24, -1);
  g_object_set(infoLabel, "margin", 12, nullptr);
  gtk_container_add(GTK_CONTAINER(infoPopover_), infoLabel);
  // The show_all on the scroller does not reach the popover's contents, so the label is shown by
  // itself.
  gtk_widget_show(infoLabel);
  g_signal_connect(info_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* header = static_cast<HistoryHeader*>(self);
                     if (gtk_widget_get_visible(header->infoPopover_)) {
                       gtk_popover_popdown(GTK_POPOVER(header->infoPopover_));
                     } else {
                       gtk_popover_popup(GTK_POPOVER(header->infoPopover_));
                     }
                   }),
                   this);

  // Takes up the spare width and so pushes what follows to the right edge. When the row is tight
  // it keeps 8 pixels, which with the row's spacing of 10 on both sides leaves at least 28 between
  // the info button and the recording status.
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(spacer, 8, -1);
  gtk_box_pack_start(GTK_BOX(row), spacer, TRUE, TRUE, 0);

  GtkWidget* recording = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(recording, GTK_ALIGN_CENTER);
  dot_ = makeRedDot(7);
  status_ = gtk_label_new("");
  addClass(status_, "history-status");
  gtk_box_pack_start(GTK_BOX(recording), dot_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(recording), status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), recording, FALSE, FALSE, 0);

  // Creates clear_, so it has to run before the next line packs it.
  buildClearMenu();
  gtk_box_pack_start(GTK_BOX(row), clear_, FALSE, FALSE, 0);

  ask_ = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(ask_), GTK_RELIEF_NONE);
  addClass(ask_, "history-control");
  addClass(ask_, "history-ask");
  gtk_widget_set_valign(ask_, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(ask_, -1, 32);
  GtkWidget* askRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 7);
  gtk_box_pack_start(GTK_BOX(askRow), makeGradientDot(10), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(askRow), gtk_label_new("Ask about your history"), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(ask_), askRow);
  g_signal_connect(ask_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* header = static_cast<HistoryHeader*>(self);
                     if (header->onAsk) header->onAsk();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(row), ask_, FALSE, FALSE, 0);

  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  g_object_ref_sink(scroller_);
  // EXTERNAL scrolls without a scrollbar and lets the window get narrower than the row; NEVER
  // makes the scroller take its height from the row.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_NEVER);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller_), GTK_SHADOW_NONE);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller_), FALSE);
  addClass(scroller_, "history-header");
  gtk_container_add(GTK_CONTAINER(scroller_), row);
  gtk_widget_show_all(scroller_);
  // Set after the show_all above, so that a later one leaves the dot as showRecording put it.
  gtk_widget_set_no_show_all(dot_, TRUE);
}

void HistoryHeader::buildClearMenu() {
  clear_ = gtk_menu_button_new();
  // A menu button comes with an arrow, and a GtkBin holds a single child, so the arrow has to go
  // before the label can be added.
  if (GtkWidget* arrow = gtk_bin_get_child(GTK_BIN(clear_)))
    gtk_container_remove(GTK_CONTAINER(clear_), arrow);
  gtk_container_add(GTK_CONTAINER(clear_), gtk_label_new("Clear history"));
  gtk_button_set_relief(GTK_BUTTON(clear_), GTK_RELIEF_NONE);
  addClass(clear_, "history-control");
  addClass(clear_, "history-clear");
  gtk_widget_set_valign(clear_, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(clear_, -1, 32);
  clearPopover_ = gtk_popover_new(clear_);
  g_object_ref_sink(clearPopover_);
  clearBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set(clearBox_, "margin", 6, nullptr);
  gtk_container_add(GTK_CONTAINER(clearPopover_), clearBox_);
  gtk_widget_show(clearBox_);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(clear_), clearPopover_);
  // The items are built anew each time the menu opens, with "now" taken then.
  g_signal_connect(clear_, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer self) {
                     if (gtk_toggle_button_get_active(button))
                       static_cast<HistoryHeader*>(self)->rebuildClearItems();
                   }),
                   this);
}

// Replaces every item button. items_, the buttons and the index stored on each button are made
// together and must stay in step, because itemPressed finds its item by that index alone.
void HistoryHeader::rebuildClearItems() {
  for (const Item& item : items_) {
    g_signal_handlers_disconnect_by_data(item.button, this);
    gtk_widget_destroy(item.button);
  }
  items_.clear();
  // One reading of the clock serves both arguments, so the time and the day key cannot fall on
  // different sides of midnight.
  const double now = journal_->now();
  for (ClearMenuItem& item : clearMenuItems(now, journal_->dayKey(now))) {
    GtkWidget* button = gtk_button_new_with_label("");
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(button)))
      gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(clearBox_), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    items_.push_back({std::move(item), button});
    // The index is taken after the push, so the first button gets 0 and the second 1. The 0 is
    // stored as a null pointer, and reading it back gives null, which is 0 again.
    g_object_set_data(G_OBJECT(button), "history-clear-index", GSIZE_TO_POINTER(items_.size() - 1));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer self) {
                       const auto index = GPOINTER_TO_SIZE(
                           g_object_get_data(G_OBJECT(pressed), "history-clear-index"));
                       static_cast<HistoryHeader*>(self)->itemPressed(index);
                     }),
                     this);
  }
  // The buttons were made with empty labels; this gives them their text, and an item already
  // awaiting confirmation looks armed in the new menu too.
  relabelClearItems();
}

// Changes the existing buttons in place, so an open menu follows the confirmation without being
// rebuilt. The destructive class is removed as well as added, since the same button can go from
// armed back to plain.
void HistoryHeader::relabelClearItems() {
  const std::optional<std::string>& confirmation = journal_->confirmation.get();
  for (const Item& item : items_) {
    gtk_button_set_label(GTK_BUTTON(item.button), clearMenuLabel(item.item, confirmation).c_str());
    GtkStyleContext* style = gtk_widget_get_style_context(item.button);
    if (clearMenuArmed(item.item, confirmation)) {
      gtk_style_context_add_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    } else {
      gtk_style_context_remove_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    }
  }
}

// The start dates from when the menu was built, while "now" is read at the press: a menu built at
// 1000 and pressed at 1005 passes the start worked out at 1000 and a now of 1005.
void HistoryHeader::itemPressed(std::size_t index) {
  if (index >= items_.size()) return;
  // A copy, since a rebuild of items_ during the calls below would leave a reference dangling.
  const ClearMenuItem item = items_[index].item;
  gtk_popover_popdown(GTK_POPOVER(clearPopover_));
  journal_->erase(item.key, item.start, journal_->now());
}

// Serves both the recording and the status watch, and refreshes the two widgets together whichever
// of them changed.
void HistoryHeader::showRecording() {
  gtk_widget_set_visible(dot_, journal_->recording.get());
  gtk_label_set_text(GTK_LABEL(status_), journal_->recordingStatus.get().c_str());
}

// Reads the widgets and not the journal, so it reports what is on screen. "destructive" is the
// style class that relabelClearItems sets.
Json HistoryHeader::dump() const {
  Json clear = Json::array();
  for (const Item& item : items_) {
    clear.push_back({{"label", gtk_button_get_label(GTK_BUTTON(item.button))},
                     {"destructive", static_cast<bool>(gtk_style_context_has_class(
                                         gtk_widget_get_style_context(item.button),
                                         GTK_STYLE_CLASS_DESTRUCTIVE_ACTION))}});
  }
  return Json{{"title", gtk_label_get_text(GTK_LABEL(title_))},
              {"status", gtk_label_get_text(GTK_LABEL(status_))},
              {"dot", static_cast<bool>(gtk_widget_get_visible(dot_))},
              {"clear", clear}};
}

bool HistoryHeader::chooseClear(const std::string& key) {
  // A menu still closing from an earlier choice closes first, so the press opens it anew.
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(clear_))) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(clear_), FALSE);
  }
  // Pressing the button emits "toggled" before the call returns, so rebuildClearItems has already
  // run and the loop below sees the new items.
  gtk_button_clicked(GTK_BUTTON(clear_));
  for (const Item& item : items_) {
    if (item.item.key == key) {
      gtk_button_clicked(GTK_BUTTON(item.button));
      // Returns straight after the press, without going on through items_, which the press may
      // have led to change. With an unknown key nothing is pressed and the menu stays open.
      return true;
    }
  }
  return false;
}

void HistoryHeader::pressAsk() { gtk_button_clicked(GTK_BUTTON(ask_)); }

void HistoryHeader::pressInfo() { gtk_button_clicked(GTK_BUTTON(info_)); }

// Popping down can be animated, so this may stay true for a moment after the press that closes the
// popover.
bool HistoryHeader::infoShown() const { return gtk_widget_get_visible(infoPopover_); }

std::string HistoryHeader::infoText() const {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(infoPopover_));
  return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

}  // namespace orvanel::app::history_window
