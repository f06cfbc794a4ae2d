/*
 * Shows one snapshot's text in a modal window with Copy and Done buttons. The view takes its sheet
 * by value and fills the labels from it once, so a different snapshot needs a new view. Done,
 * Escape and the window's close request all end in the `dismissed_` callback, and the view leaves
 * its own destruction to whoever supplied that callback. The press methods go through the real
 * buttons, so they take the same path as a user's click.
 */
#include "app/history-window/gtk/days/history_sheet.h"

#include <gtk/gtk.h>

#include <atomic>
#include <utility>

#include "app/history-window/days/day_list_texts.h"
#include "app/history-window/gtk/days/days_style.h"
#include "base/random_uuid.h"

namespace orvanel::app::history_window {

// Two sheets made from the same entry still get different identities. The fallback counter is
// atomic and shared by the process, giving "sheet-1", then "sheet-2".
HistorySheet HistorySheet::make(HistoryEntry entry) {
  static std::atomic<unsigned long> made{0};
  // Without a random source the identity is still fresh within the process.
  std::string id = randomUuid().value_or("sheet-" + std::to_string(++made));
  return {std::move(id), std::move(entry)};
}

// The labels are built from sheet_, since the `sheet` parameter has already been moved from. The
// extra reference on the window keeps the pointer valid until the destructor gives it up.
HistorySheetView::HistorySheetView(GtkWindow* parent, HistorySheet sheet, ColorScheme scheme,
                                   std::function<void()> dismissed)
    : sheet_(std::move(sheet)),
      dismissed_(std::move(dismissed)),
      window_(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      heading_(gtk_label_new(snapshotHeading(sheet_.entry).c_str())),
      text_(gtk_label_new(sheet_.entry.text.c_str())),
      copy_(gtk_button_new_with_label("Copy")),
      done_(gtk_button_new_with_label("Done")) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "");
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_modal(window, TRUE);
  // Without a parent the sheet is a window of its own, placed by the window manager.
  if (parent) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  }
  gtk_window_set_resizable(window, FALSE);
  // The window cannot be resized by the user, so this request sets its size unless the content
  // needs more.
  gtk_widget_set_size_request(window_, 600, 420);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "days-sheet");
  setScheme(scheme);

  GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(stack), 24);
  gtk_label_set_xalign(GTK_LABEL(heading_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(heading_), PANGO_ELLIPSIZE_END);
  gtk_style_context_add_class(gtk_widget_get_style_context(heading_), "days-sheet-heading");
  gtk_box_pack_start(GTK_BOX(stack), heading_, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_label_set_selectable(GTK_LABEL(text_), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(text_), TRUE);
  // Breaks inside a word when it must. The scroller never scrolls sideways, so a long unbroken
  // word would otherwise widen the whole window.
  gtk_label_set_line_wrap_mode(GTK_LABEL(text_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(text_), 0);
  gtk_label_set_yalign(GTK_LABEL(text_), 0);
  // Keeps the label's natural width tiny, so long text does not stretch the window; hexpand then
  // gives it the full width to wrap in.
  gtk_label_set_max_width_chars(GTK_LABEL(text_), 1);
  gtk_widget_set_hexpand(text_, TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), text_);
  gtk_box_pack_start(GTK_BOX(stack), scroller, TRUE, TRUE, 0);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(buttons), copy_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), done_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(stack), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), stack);

  g_signal_connect(copy_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* view = static_cast<HistorySheetView*>(self);
                     // This is the clipboard used by ordinary paste, not the primary selection
                     // that follows marked text.
                     GtkClipboard* clipboard = gtk_clipboard_get_for_display(
                         gtk_widget_get_display(view->window_), GDK_SELECTION_CLIPBOARD);
                     gtk_clipboard_clear(clipboard);
                     // Copies the whole entry, whatever part of the label is selected. GTK takes
                     // its own copy of the text, so the clipboard does not depend on the sheet
                     // staying open.
                     gtk_clipboard_set_text(clipboard, view->sheet_.entry.text.c_str(),
                                            static_cast<gint>(view->sheet_.entry.text.size()));
                   }),
                   this);
  // The owner destroys the view from `dismissed`, so nothing runs after it.
  g_signal_connect(done_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<HistorySheetView*>(self)->dismissed_();
                   }),
                   this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<HistorySheetView*>(self)->dismissed_();
                     // TRUE stops GTK's default handler from destroying the window, which is left
                     // to the view's destructor.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     // FALSE passes other keys on, so Tab and copying from the selectable text
                     // keep working.
                     if (event->keyval != GDK_KEY_Escape) return FALSE;
                     static_cast<HistorySheetView*>(self)->dismissed_();
                     return TRUE;
                   }),
                   this);
  // Shows the content only; presenting the window below makes the window itself visible, once
  // everything is in place and connected.
  gtk_widget_show_all(stack);
  gtk_window_present(window);
}

HistorySheetView::~HistorySheetView() {
  // Destroying the window takes its labels, buttons and their handlers with it; the reference held
  // since construction is released only afterwards.
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void HistorySheetView::setScheme(ColorScheme scheme) { applyDaysScheme(window_, scheme); }

Json HistorySheetView::dump() const {
  // Read back from the labels rather than from sheet_, so it reports what is really displayed.
  return {{"heading", gtk_label_get_text(GTK_LABEL(heading_))},
          {"text", gtk_label_get_text(GTK_LABEL(text_))}};
}

void HistorySheetView::pressCopy() { gtk_button_clicked(GTK_BUTTON(copy_)); }

// The click is handled before this returns, and the callback may already have destroyed the view,
// so no member may be used after it.
void HistorySheetView::pressDone() { gtk_button_clicked(GTK_BUTTON(done_)); }

}  // namespace orvanel::app::history_window
