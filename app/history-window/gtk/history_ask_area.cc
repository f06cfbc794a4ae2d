// The History page's ask bar and answer area in GTK.
#include "app/history-window/gtk/history_ask_area.h"

#include <gtk/gtk.h>

#include "app/history-window/gtk/history_window_rules.h"
#include "app/history-window/gtk/journal_dots.h"
#include "app/history-window/gtk/style_class.h"
#include "app/history-window/history_journal.h"

namespace orvanel::app::history_window {

// Builds both widget trees hidden, then watches the three parts of the journal's question; a
// change to one of them goes through showAnswer.
HistoryAskArea::HistoryAskArea(std::shared_ptr<HistoryJournal> journal)
    : journal_(std::move(journal)) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  // A new widget has only a floating reference. Sinking it makes the area an owner, so the bar
  // stays valid until the destructor's unref, even if the page drops it first.
  g_object_ref_sink(bar_);
  addClass(bar_, "history-ask-bar");
  gtk_widget_set_size_request(bar_, -1, 42);
  gtk_box_pack_start(GTK_BOX(bar_), makeGradientDot(14), FALSE, FALSE, 0);
  field_ = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(field_),
                                 "What was that invoice I had open this morning?");
  gtk_entry_set_has_frame(GTK_ENTRY(field_), FALSE);
  gtk_widget_set_valign(field_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(bar_), field_, TRUE, TRUE, 0);
  GtkWidget* hint = gtk_label_new("Return");
  addClass(hint, "history-return");
  gtk_box_pack_start(GTK_BOX(bar_), hint, FALSE, FALSE, 0);
  g_signal_connect(field_, "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
                     static_cast<HistoryAskArea*>(self)->submit();
                   }),
                   this);
  // The order matters: show_all would skip the bar if no-show-all were already set. Now the
  // children are shown, the bar itself is hidden, and a later show_all on a parent cannot reveal
  // it.
  gtk_widget_show_all(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_widget_hide(bar_);

  answer_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  g_object_ref_sink(answer_);
  addClass(answer_, "history-answer");
  gtk_widget_set_hexpand(answer_, TRUE);
  answerText_ = gtk_label_new("");
  addClass(answerText_, "history-answer-text");
  gtk_label_set_selectable(GTK_LABEL(answerText_), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(answerText_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(answerText_), 0);
  gtk_widget_set_halign(answerText_, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(answer_), answerText_, FALSE, FALSE, 0);
  sources_ = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(sources_), GTK_RELIEF_NONE);
  addClass(sources_, "history-sources");
  gtk_widget_set_halign(sources_, GTK_ALIGN_START);
  sourcesLabel_ = gtk_label_new("");
  gtk_container_add(GTK_CONTAINER(sources_), sourcesLabel_);
  gtk_box_pack_start(GTK_BOX(answer_), sources_, FALSE, FALSE, 0);
  g_signal_connect(sources_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* area = static_cast<HistoryAskArea*>(self);
                     // Revealing may finish after the area is gone. alive_ dies with the area, so
                     // the callback tests the weak pointer before it touches `area`.
                     std::weak_ptr<bool> alive = area->alive_;
                     area->journal_->revealSources([alive, area](std::optional<double> newest) {
                       if (alive.expired() || !newest || !area->onRevealed) return;
                       area->onRevealed(*newest);
                     });
                   }),
                   this);
  gtk_widget_show_all(answer_);
  gtk_widget_set_no_show_all(answer_, TRUE);
  // The link's visibility belongs to showAnswer alone, so a show_all from outside must not bring
  // it back while a question loads.
  gtk_widget_set_no_show_all(sources_, TRUE);

  HistoryQuestion& question = journal_->question();
  answerWatch_ = question.answer.watch([this] { showAnswer(); });
  sourcesWatch_ = question.sources.watch([this] { showAnswer(); });
  loadingWatch_ = question.loading.watch([this] { showAnswer(); });
  showAnswer();
}

// The watches and signal handlers hold a raw `this`, and the journal and widgets can outlive the
// area, so they are all cut before the area's own references go.
HistoryAskArea::~HistoryAskArea() {
  HistoryQuestion& question = journal_->question();
  question.answer.unwatch(answerWatch_);
  question.sources.unwatch(sourcesWatch_);
  question.loading.unwatch(loadingWatch_);
  g_signal_handlers_disconnect_by_data(field_, this);
  g_signal_handlers_disconnect_by_data(sources_, this);
  g_object_unref(bar_);
  g_object_unref(answer_);
}

// asking_ is set before showAnswer, which reads it; an answer the journal already holds therefore
// appears at once.
void HistoryAskArea::open() {
  asking_ = true;
  gtk_widget_show(bar_);
  showAnswer();
  gtk_widget_grab_focus(field_);
}

// asking_ is cleared before the answer is emptied, so a showAnswer run by that change already
// hides the area. The field keeps its text for the next open.
void HistoryAskArea::dismiss() {
  journal_->question().stop();
  asking_ = false;
  gtk_widget_hide(bar_);
  journal_->question().answer.set("");
}

// GTK's is_focus tells which widget has the focus inside its window, even when that window is not
// the active one.
bool HistoryAskArea::fieldFocused() const {
  return gtk_widget_is_focus(field_) && gtk_widget_get_visible(bar_);
}

void HistoryAskArea::type(const std::string& text) {
  gtk_entry_set_text(GTK_ENTRY(field_), text.c_str());
}

// Each visible flag covers only its own widget: the link can be flagged visible inside a hidden
// answer area, so both are tested.
bool HistoryAskArea::pressSources() {
  if (!gtk_widget_get_visible(answer_) || !gtk_widget_get_visible(sources_) ||
      !gtk_widget_get_sensitive(sources_)) {
    return false;
  }
  gtk_button_clicked(GTK_BUTTON(sources_));
  return true;
}

void HistoryAskArea::submit() {
  const std::string prompt = gtk_entry_get_text(GTK_ENTRY(field_));
  // The untrimmed prompt is asked, and stays in the field.
  if (promptAsks(prompt)) journal_->question().ask(prompt);
}

// Redraws everything from the journal's current values, so it can run at any time and in any order
// of changes. While asking, with the answer "Yes", no sources and nothing loading, the area and
// the link both show, but the link is insensitive and pressSources returns false.
void HistoryAskArea::showAnswer() {
  const HistoryQuestion& question = journal_->question();
  gtk_label_set_text(GTK_LABEL(answerText_), question.answer.get().c_str());
  const std::size_t count = question.sources.get().size();
  // The tags are Pango markup for the underline; dumpAnswer reads the label back without them.
  const std::string label = "<u>" + sourcesLabel(count) + "</u>";
  gtk_label_set_markup(GTK_LABEL(sourcesLabel_), label.c_str());
  gtk_widget_set_sensitive(sources_, count > 0);
  gtk_widget_set_visible(sources_, !question.loading.get());
  gtk_widget_set_visible(answer_, asking_ && !question.answer.get().empty());
}

Json HistoryAskArea::dumpBar() const { return static_cast<bool>(gtk_widget_get_visible(bar_)); }

// Gives null while the area is hidden. While a question loads, "sources" is null even if the
// answer text already shows.
Json HistoryAskArea::dumpAnswer() const {
  if (!gtk_widget_get_visible(answer_)) return nullptr;
  Json sources = nullptr;
  if (gtk_widget_get_visible(sources_)) {
    sources = Json{{"label", gtk_label_get_text(GTK_LABEL(sourcesLabel_))},
                   {"enabled", static_cast<bool>(gtk_widget_get_sensitive(sources_))}};
  }
  return Json{{"text", gtk_label_get_text(GTK_LABEL(answerText_))}, {"sources", sources}};
}

}  // namespace orvanel::app::history_window
