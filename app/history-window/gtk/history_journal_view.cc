// The History page in GTK.
#include "app/history-window/gtk/history_journal_view.h"

#include <gtk/gtk.h>

#include "app/history-window/gtk/days/history_day_list.h"
#include "app/history-window/gtk/history_ask_area.h"
#include "app/history-window/gtk/history_header.h"
#include "app/history-window/gtk/history_scheme_watch.h"
#include "app/history-window/gtk/history_window_rules.h"
#include "app/history-window/gtk/synthetic_input.h"
#include "app/history-window/history_journal.h"
#include "base/json_members.h"

namespace orvanel::app::history_window {
namespace {

// How long the view waits for the day list to build a cited row before giving up.
constexpr int kScrollAttempts = 200;
// With 200 attempts this makes 200 waits of 0.01 s, so the view gives up after about 2 seconds.
constexpr double kScrollRetrySeconds = 0.01;

}  // namespace

// Builds the three parts, wires them to each other, stacks their widgets in one page and puts that
// page in the window, which the view uses but does not own.
HistoryJournalView::HistoryJournalView(MainLoop& loop, std::shared_ptr<HistoryJournal> journal,
                                       const Clock& clock, GtkWindow* window)
    : loop_(loop), journal_(std::move(journal)), window_(window) {
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), kWindowClass);
  css_ = gtk_css_provider_new();
  // The provider is registered for the whole screen, not just this window, so the destructor has
  // to take it off again. It stays empty until applyScheme loads a style sheet.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                            GTK_STYLE_PROVIDER(css_),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  header_ = std::make_unique<HistoryHeader>(journal_);
  ask_ = std::make_unique<HistoryAskArea>(journal_);
  days_ = std::make_unique<HistoryDayList>(journal_, clock);
  days_->setSheetParent(window_);
  header_->onAsk = [this] { ask_->open(); };
  // Both the reveal callback and the task it posts can run late; the posted one tests this before
  // it uses the view.
  std::weak_ptr<bool> alive = alive_;
  ask_->onRevealed = [this, alive](double newest) {
    // The list rebuilds its rows after the model changed; the scroll waits for that.
    loop_.post([this, alive, newest] {
      if (!alive.expired()) scrollWhenBuilt(newest, kScrollAttempts);
    });
  };

  page_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(page_), "history-page");
  gtk_widget_set_margin_start(page_, 40);
  gtk_widget_set_margin_end(page_, 40);
  gtk_widget_set_margin_top(page_, 36);
  gtk_box_pack_start(GTK_BOX(page_), header_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page_), ask_->bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page_), ask_->answer(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page_), days_->searchRow(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page_), days_->statusLine(), FALSE, FALSE, 0);
  gtk_widget_set_vexpand(days_->list(), TRUE);
  gtk_box_pack_start(GTK_BOX(page_), days_->list(), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), page_);
  // A plain show, not show_all: the parts have set the visibility of their own widgets already.
  gtk_widget_show(page_);

  // The window's own key handler runs before the focused widget sees the key.
  keyHandler_ = g_signal_connect(
      window_, "key-press-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
        return static_cast<HistoryJournalView*>(self)->keyPressed(event->keyval, event->state);
      }),
      this);

  // Follows the desktop's scheme until setScheme fixes one.
  schemeWatch_ = std::make_unique<HistorySchemeWatch>([this](ColorScheme scheme) {
    if (!schemeFixed_) applyScheme(scheme);
  });
  // Comes last because applyScheme needs both css_ and days_.
  applyScheme(HistorySchemeWatch::current());
}

// The window outlives the view, so the key handler goes first. The scheme watch follows, before
// days_ and css_, which its callback uses. The header goes before the ask area, because onAsk
// calls into ask_.
HistoryJournalView::~HistoryJournalView() {
  if (keyHandler_) g_signal_handler_disconnect(window_, keyHandler_);
  schemeWatch_.reset();
  // The parts let go of their widgets while those still live; the page then takes them all.
  header_.reset();
  ask_.reset();
  days_.reset();
  gtk_container_remove(GTK_CONTAINER(window_), page_);
  gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                               GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
}

// Pins the scheme: later changes of the desktop's scheme are ignored from here on.
void HistoryJournalView::setScheme(ColorScheme scheme) {
  schemeFixed_ = true;
  applyScheme(scheme);
}

void HistoryJournalView::applyScheme(ColorScheme scheme) {
  scheme_ = scheme;
  const std::string css = windowStyleSheet(scheme);
  // Loading replaces what the provider held, so the rules of the former scheme do not pile up.
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  days_->setScheme(scheme);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// Returning true keeps the key from the focused widget; false lets it through. A plain Escape is
// always taken, even when neither the sheet nor the ask bar is up.
bool HistoryJournalView::keyPressed(unsigned keyval, unsigned state) {
  // The mask drops Caps Lock and Num Lock. Ctrl+F with Caps Lock on arrives as GDK_KEY_F with only
  // Control left and matches; Ctrl+Shift+F keeps two modifiers and does not.
  const unsigned modifiers = state & gtk_accelerator_get_default_mod_mask();
  if (keyval == GDK_KEY_Escape && modifiers == 0) {
    // While the sheet is up, Escape only dismisses it.
    if (days_->sheetShown()) {
      days_->dismissSheet();
    } else {
      ask_->dismiss();
    }
    return true;
  }
  if ((keyval == GDK_KEY_f || keyval == GDK_KEY_F) && modifiers == GDK_CONTROL_MASK) {
    days_->focusSearch();
    return true;
  }
  return false;
}

// Checks at once, then again after each wait with one attempt fewer. At 0 it makes a last check
// and gives up without scrolling.
void HistoryJournalView::scrollWhenBuilt(double start, int attempts) {
  if (days_->settled()) {
    days_->scrollToBlock(start);
    return;
  }
  if (attempts <= 0) return;
  std::weak_ptr<bool> alive = alive_;
  loop_.runAfter(seconds(kScrollRetrySeconds), [this, alive, start, attempts] {
    if (!alive.expired()) scrollWhenBuilt(start, attempts - 1);
  });
}

// Starts from the day list's dump and adds the other parts' keys to the same object, so a key of
// the same name from the list would be overwritten.
Json HistoryJournalView::dump() const {
  Json view = days_->dump();
  view["header"] = header_->dump();
  view["ask_bar"] = ask_->dumpBar();
  view["answer"] = ask_->dumpAnswer();
  if (days_->searchFocused()) {
    view["focus"] = "search";
  } else if (ask_->fieldFocused()) {
    view["focus"] = "ask";
  } else {
    view["focus"] = nullptr;
  }
  return view;
}

bool HistoryJournalView::play(const Json& action) {
  const std::string what = jsonString(action, "do").value_or("");
  if (what == "clear") return header_->chooseClear(jsonString(action, "item").value_or(""));
  if (what == "ask") {
    // The order matters: the press opens the bar and focuses its field through onAsk, the text
    // goes in, and Return then reaches that field and submits it. The result is that of the key
    // press, not of the question.
    header_->pressAsk();
    ask_->type(jsonString(action, "text").value_or(""));
    return pressKeys(GTK_WIDGET(window_), "return");
  }
  if (what == "sources") return ask_->pressSources();
  // The keys go to the window, so keyPressed gets them before the focused widget does.
  if (what == "key") return pressKeys(GTK_WIDGET(window_), jsonString(action, "keys").value_or(""));
  // Any other action, including one without "do", is left to the day list.
  return days_->play(action);
}

// Asks the day list alone; a scroll retry still queued in the loop is not counted.
bool HistoryJournalView::settled() const { return days_->settled(); }

}  // namespace orvanel::app::history_window
