/*
 * Builds one day's card: the header's widgets are made once and then rewritten, while the rows are
 * remade as needed. A header press changes nothing in the card itself; it asks the journal to
 * toggle the day, and update() later reads the result from journal.opened. update() then either
 * rebuilds the rows or refreshes the block rows in place, with builtOpen_ recording the state the
 * rows were last built for. The card holds a reference of its own on root_; the other widget
 * pointers are borrowed from the tree below it.
 */
#include "app/history-window/gtk/days/day_card_view.h"

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "app/history-window/days/day_list_texts.h"
#include "app/history-window/days/day_rows.h"
#include "app/history-window/days/journal_dates.h"

namespace orvanel::app::history_window {
namespace {

constexpr const char* kOpenIcon = "pan-down-symbolic";
constexpr const char* kClosedIcon = "pan-end-symbolic";

}  // namespace

DayCardView::DayCardView(DaysContext& context, HistoryDay day)
    : context_(context),
      day_(day),
      root_(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 10))),
      header_(gtk_button_new()),
      chevron_(gtk_image_new_from_icon_name(kClosedIcon, GTK_ICON_SIZE_BUTTON)),
      title_(gtk_label_new("")),
      count_(gtk_label_new("")),
      rowsBox_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
  gtk_style_context_add_class(gtk_widget_get_style_context(root_), "days-card");
  gtk_button_set_relief(GTK_BUTTON(header_), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(header_, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(header_), "days-header");
  GtkWidget* label = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(title_), "days-day-title");
  gtk_style_context_add_class(gtk_widget_get_style_context(count_), "days-count");
  gtk_box_pack_start(GTK_BOX(label), chevron_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(label), title_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(label), count_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(header_), label);
  g_signal_connect(header_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* card = static_cast<DayCardView*>(self);
                     card->context_.journal.toggleDay(card->day_.start);
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(root_), header_, FALSE, FALSE, 0);
  // Without this, the show_all on root_ below would also reveal the rows box of a closed day;
  // update() decides its visibility.
  gtk_widget_set_no_show_all(rowsBox_, TRUE);
  gtk_box_pack_start(GTK_BOX(root_), rowsBox_, FALSE, FALSE, 0);
  gtk_widget_show_all(root_);
  // A day that is already open differs from the initial builtOpen_ of false, so its rows are built
  // here; a closed day gets none until it opens.
  update(day, true);
}

DayCardView::~DayCardView() {
  // The row views go first, while rowsBox_ still exists to detach them from. Destroying root_ then
  // ends the header's signal handler, which holds a raw pointer to this card.
  rows_.clear();
  gtk_widget_destroy(root_);
  g_object_unref(root_);
}

void DayCardView::update(const HistoryDay& day, bool rowsChanged) {
  day_ = day;
  const bool open = context_.journal.opened->contains(day_.start);
  gtk_image_set_from_icon_name(GTK_IMAGE(chevron_), open ? kOpenIcon : kClosedIcon,
                               GTK_ICON_SIZE_BUTTON);
  gtk_label_set_text(GTK_LABEL(title_), dayTitle(day_.start, context_.now()).c_str());
  gtk_label_set_text(GTK_LABEL(count_), countText(day_.count).c_str());
  gtk_widget_set_visible(rowsBox_, open);
  // Opening or closing rebuilds whatever rowsChanged says, so a change that arrives while the card
  // is closed is picked up at the next opening. For a card that stays closed, false || (false &&
  // true) rebuilds nothing.
  if (open != builtOpen_ || (open && rowsChanged)) {
    builtOpen_ = open;
    rebuildRows();
    return;
  }
  // The rows stay, but their titles, running state and look can change with the clock or the
  // journal. Gap rows are skipped because their text is fixed when they are made.
  for (auto& row : rows_) {
    if (auto* block = std::get_if<std::unique_ptr<HistoryBlockView>>(&row)) (*block)->refresh();
  }
}

void DayCardView::rebuildRows() {
  // Rows of blocks still shown are kept; every row is taken out and put back in order.
  std::map<double, std::unique_ptr<HistoryBlockView>> kept;
  for (auto& row : rows_) {
    if (auto* block = std::get_if<std::unique_ptr<HistoryBlockView>>(&row)) {
      // The box drops its reference here; the view's own one keeps the widget alive until it is
      // packed again.
      gtk_container_remove(GTK_CONTAINER(rowsBox_), (*block)->widget());
      const double start = (*block)->start();
      kept[start] = std::move(*block);
    }
  }
  // Destroys the gap rows, whose destructors take their widgets out of the box; the block entries
  // are null by now.
  rows_.clear();
  // Returning early destroys the views still in `kept`, so a closed card holds no rows and hover
  // state is not carried over to the next opening.
  if (!builtOpen_) return;
  const HistoryJournal& journal = context_.journal;
  const auto found = journal.blocks->find(day_.start);
  if (found == journal.blocks->end()) return;
  const std::vector<hands::HistoryBlock>& blocks = found->second;
  for (const DayRow& arranged : arrangeRows(blocks, *journal.query, *journal.matches)) {
    GtkWidget* widget = nullptr;
    if (arranged.kind == DayRow::Kind::kGap) {
      auto gap = std::make_unique<GapRowView>(context_, arranged.text);
      widget = gap->widget();
      rows_.emplace_back(std::move(gap));
    } else {
      const hands::HistoryBlock& block = blocks[arranged.index];
      std::unique_ptr<HistoryBlockView> view;
      if (auto old = kept.find(block.start); old != kept.end()) {
        // The view keeps its address, which its signal handlers hold, and its hover state. Erasing
        // the entry means a second block with the same start would get a new view.
        view = std::move(old->second);
        kept.erase(old);
        view->setBlock(block, arranged.first, arranged.last);
      } else {
        view = std::make_unique<HistoryBlockView>(context_, block, arranged.first, arranged.last);
      }
      widget = view->widget();
      rows_.emplace_back(std::move(view));
    }
    gtk_box_pack_start(GTK_BOX(rowsBox_), widget, FALSE, FALSE, 0);
  }
}

Json DayCardView::dump() const {
  const gchar* icon = nullptr;
  // The returned name belongs to the image and must not be freed.
  gtk_image_get_icon_name(GTK_IMAGE(chevron_), &icon, nullptr);
  Json rows = Json::array();
  if (gtk_widget_get_visible(rowsBox_)) {
    for (const auto& row : rows_) {
      std::visit([&](const auto& view) { rows.push_back(view->dump()); }, row);
    }
  }
  return {{"start", day_.start},
          {"title", gtk_label_get_text(GTK_LABEL(title_))},
          {"count", gtk_label_get_text(GTK_LABEL(count_))},
          {"open", icon && std::string(icon) == kOpenIcon},
          {"rows", rows}};
}

void DayCardView::pressHeader() { gtk_button_clicked(GTK_BUTTON(header_)); }

// Compares doubles exactly, so `start` has to be the block's own value and not a recomputed one.
HistoryBlockView* DayCardView::row(double start) const {
  if (!gtk_widget_get_visible(rowsBox_)) return nullptr;
  for (const auto& row : rows_) {
    if (const auto* block = std::get_if<std::unique_ptr<HistoryBlockView>>(&row)) {
      if ((*block)->start() == start) return block->get();
    }
  }
  return nullptr;
}

}  // namespace orvanel::app::history_window
