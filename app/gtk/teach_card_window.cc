// The teaching card's GTK window.
#include "app/gtk/teach_card_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "app/teach/teach_card_view.h"

namespace orvanel::app::gtk {

// Builds the widgets once; refresh() then shows, hides and places them as the card changes. In the
// GtkFixed the drawing area goes in first, so the entry and the loader lie above the painted card.
// onChange is hooked last because refresh() uses the entry, the loader and the panel, and the
// closing refresh() takes in whatever state the card already had.
TeachCardWindow::TeachCardWindow(TeachCard& card, GtkScreens& screens) : card_(card), screens_(screens) {
  GtkWindow* window = panel_.window();
  GtkWidget* widget = GTK_WIDGET(window);
  // Floating and status levels both become keep-above.
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  // Starts without keyboard focus; refresh() turns this on while the card accepts keys.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_title(window, "Teaching");
  // Without an RGBA visual the card is drawn on an opaque window.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
    gtk_widget_set_visual(widget, visual);
  }
  // GTK then paints no background of its own, so transparent parts of the card stay transparent.
  gtk_widget_set_app_paintable(widget, TRUE);

  fixed_ = gtk_fixed_new();
  area_ = gtk_drawing_area_new();
  // A drawing area gets no button presses unless they are added to its event mask.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK);
  gtk_fixed_put(GTK_FIXED(fixed_), area_, 0, 0);
  entry_ = gtk_entry_new();
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "What should change?");
  gtk_fixed_put(GTK_FIXED(fixed_), entry_, 0, 0);
  // The card is dark whatever the desktop's appearance; its loader only takes reduce motion.
  loaderView_ = std::make_unique<PixelLoaderWidget>(card_.loader(), false);
  gtk_fixed_put(GTK_FIXED(fixed_), loaderView_->widget(), 0, 0);
  gtk_container_add(GTK_CONTAINER(widget), fixed_);
  // The entry and the loader are left for refresh() to show; gtk_widget_show_all here would show
  // them in modes that do not use them.
  gtk_widget_show(fixed_);
  gtk_widget_show(area_);

  // The static handlers take void* in place of the cairo and GDK types; these captureless lambdas
  // have the exact signatures GTK calls and pass the pointers on.
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                     return draw(w, cr, self);
                   }),
                   this);
  g_signal_connect(area_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer self) -> gboolean {
                     return pressed(w, e, self);
                   }),
                   this);
  g_signal_connect(entry_, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer self) { activated(GTK_WIDGET(e), self); }),
                   this);
  g_signal_connect(entry_, "changed",
                   G_CALLBACK(+[](GtkEditable* e, gpointer self) { changed(GTK_WIDGET(e), self); }), this);
  // The card takes clicks where it draws; without a compositor it is cut to that shape.
  shape_ = std::make_unique<WindowShape>(widget, [this](cairo_t* cr) { drawTeachCard(cr, card_, false, false); });
  shape_->setIgnoresMouse(false);
  // By the time of this signal the window has its GdkWindow, which a shape needs. It runs on each
  // map, so a card that was hidden is shaped again when it returns.
  g_signal_connect(widget, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* card = static_cast<TeachCardWindow*>(self);
                     card->shape_->apply();
                     card->shape_->refresh();
                   }),
                   this);
  // The badge's time and the loader's counter move without model changes.
  tickId_ = gtk_widget_add_tick_callback(
      area_,
      +[](GtkWidget* w, GdkFrameClock*, gpointer self) -> gboolean {
        // An unmapped card is not redrawn, but the callback stays: removing it here would leave
        // the badge and the loader still at the next show.
        if (!gtk_widget_get_mapped(w)) return G_SOURCE_CONTINUE;
        gtk_widget_queue_draw(w);
        static_cast<TeachCardWindow*>(self)->shape_->refresh();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  card_.onChange = [this] { refresh(); };
  refresh();
}

// The card outlives the window, so its onChange must stop pointing here first. The tick and the
// map handler use shape_, so both go before shape_.reset(). The area and the entry still exist
// here because panel_ is destroyed after this body.
TeachCardWindow::~TeachCardWindow() {
  card_.onChange = [] {};
  if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
  g_signal_handlers_disconnect_by_data(GTK_WIDGET(panel_.window()), this);
  shape_.reset();
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
}

// One pass from the model to the widgets: size, entry, loader, then place and focus. While
// syncing_ is true, a call made from inside the pass returns at once, and changed() ignores the
// text this method itself puts in the entry.
void TeachCardWindow::refresh() {
  if (syncing_) return;
  syncing_ = true;
  GtkWindow* window = panel_.window();
  // Rounded up so that a fraction is not cut off: a height of 120.3 becomes 121.
  const int width = static_cast<int>(std::ceil(TeachCard::kWidth));
  const int height = static_cast<int>(std::ceil(card_.height()));
  gtk_widget_set_size_request(area_, width, height);
  gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
  gtk_window_resize(window, width, height);

  const bool requesting = card_.visible(TeachCard::Element::kImproveBar) &&
                          card_.improveBar().state() == ImproveBar::State::kRequest;
  if (requesting) {
    // The entry starts 2 above the field and is 4 taller, so both share the same middle: a field
    // at y 80 with height 20 gives an entry from 78 to 102.
    const Rect field = teachCardFieldFrame(card_);
    gtk_fixed_move(GTK_FIXED(fixed_), entry_, static_cast<int>(std::lround(field.x)),
                   static_cast<int>(std::lround(field.y - 2)));
    gtk_widget_set_size_request(entry_, static_cast<int>(field.width), static_cast<int>(field.height + 4));
    // While the user types, changed() has already given the model this text, so the entry is left
    // alone. Setting it again would move the cursor.
    if (gtk_entry_get_text(GTK_ENTRY(entry_)) != card_.improveBar().text()) {
      gtk_entry_set_text(GTK_ENTRY(entry_), card_.improveBar().text().c_str());
    }
    gtk_widget_show(entry_);
  } else {
    gtk_widget_hide(entry_);
  }
  if (card_.visible(TeachCard::Element::kLoader)) {
    const Rect view = teachCardLoaderFrame(card_);
    gtk_fixed_move(GTK_FIXED(fixed_), loaderView_->widget(), static_cast<int>(std::lround(view.x)),
                   static_cast<int>(std::lround(view.y)));
    loaderView_->fitContent(view.height);
    gtk_widget_show(loaderView_->widget());
  } else {
    gtk_widget_hide(loaderView_->widget());
  }

  if (card_.shown()) {
    // The model's frame has a bottom-left origin. With a main monitor of 1280x800 at (1920, 100),
    // a 420x560 frame at (80, 210) goes to (2000, 130).
    const Rect frame = screens_.space().toToolkit(card_.panelFrame());
    gtk_window_move(window, static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
    // Has to come before makeKey(), as the constructor turned focus off.
    gtk_window_set_accept_focus(window, card_.acceptsKey() ? TRUE : FALSE);
    // keyed_ makes the card take the keyboard once, when it starts to accept keys. Later refreshes
    // only order it front, so they do not pull focus back from another window. Hiding the card or
    // ending key input clears the flag for the next time.
    if (card_.acceptsKey() && !keyed_) {
      keyed_ = true;
      panel_.makeKey();
      if (requesting) gtk_widget_grab_focus(entry_);
    } else {
      if (!card_.acceptsKey()) keyed_ = false;
      panel_.orderFront();
    }
  } else {
    keyed_ = false;
    panel_.orderOut();
  }
  gtk_widget_queue_draw(area_);
  syncing_ = false;
}

int TeachCardWindow::draw(GtkWidget*, void* cr, void* selfPointer) {
  auto* self = static_cast<TeachCardWindow*>(selfPointer);
  drawTeachCard(static_cast<cairo_t*>(cr), self->card_, false, false);
  return FALSE;
}

int TeachCardWindow::pressed(GtkWidget*, void* eventPointer, void* selfPointer) {
  auto* self = static_cast<TeachCardWindow*>(selfPointer);
  auto* event = static_cast<GdkEventButton*>(eventPointer);
  // A double click also sends a GDK_2BUTTON_PRESS after its two plain presses; skipping it keeps
  // that at two clicks. For the flip, a press at y 30 on a card 200 high reaches the model as 170.
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  // The model counts from the bottom left.
  self->card_.click(event->x, self->card_.height() - event->y);
  return TRUE;
}

// Return in the entry acts as the Send button; changed() has already put the typed text in the
// model.
void TeachCardWindow::activated(GtkWidget*, void* selfPointer) {
  auto* self = static_cast<TeachCardWindow*>(selfPointer);
  self->card_.press(TeachCard::Control::kSend);
}

void TeachCardWindow::changed(GtkWidget* entry, void* selfPointer) {
  auto* self = static_cast<TeachCardWindow*>(selfPointer);
  if (self->syncing_) return;
  self->card_.improveBar().setText(gtk_entry_get_text(GTK_ENTRY(entry)));
}

// The members are built in the order the header declares them: card_ needs measurer_, and window_
// needs card_.
WindowTeachCard::WindowTeachCard(MainLoop& loop, GtkScreens& screens, std::function<void()> playKey)
    : card_(loop, screens, measurer_), window_(card_, screens) {
  // The delegate sets its callbacks after the card is made; each click reads them then.
  card_.onEnd = [this] {
    if (onEnd) onEnd();
  };
  card_.onCancel = [this] {
    if (onCancel) onCancel();
  };
  card_.onImprove = [this](const std::string& text) {
    if (onImprove) onImprove(text);
  };
  card_.onHandTapped = [this] {
    if (onHandTapped) onHandTapped();
  };
  card_.onRetry = [this] {
    if (onRetry) onRetry();
  };
  // Only the sound named "key" is played, and other names are ignored. playKey is moved into the
  // closure because the parameter ends with the constructor.
  card_.playSound = [playKey = std::move(playKey)](const std::string& name) {
    if (name == "key" && playKey) playKey();
  };
}

// Members go in reverse order, so window_ can still unhook itself from card_.
WindowTeachCard::~WindowTeachCard() = default;

}  // namespace orvanel::app::gtk
