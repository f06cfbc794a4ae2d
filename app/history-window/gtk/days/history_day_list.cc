// The day list's widgets over the journal. Watchers of the journal's published values only
// mark the list stale; one idle pass brings every widget up to date, so a burst of model
// changes makes one rebuild.
#include "app/history-window/gtk/days/history_day_list.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history-window/days/desktop_app_lookup.h"
#include "app/history-window/gtk/days/day_card_view.h"
#include "app/history-window/gtk/days/days_context.h"
#include "app/history-window/gtk/days/days_style.h"
#include "app/history-window/gtk/days/history_sheet.h"
#include "app/history-window/history_journal.h"

namespace orvanel::app::history_window {

// The watch of one published value, undone on destruction.
class PublishedWatch {
 public:
  // The watch starts here and its token stays inside the undo closure, so the watch lasts exactly
  // as long as this object. The closure keeps a reference to `value`, which therefore has to
  // outlive the watch.
  template <typename T>
  PublishedWatch(Published<T>& value, std::function<void()> changed)
      : unwatch_([&value, token = value.watch(std::move(changed))] { value.unwatch(token); }) {}
  ~PublishedWatch() { unwatch_(); }
  // A copy would undo the same token a second time, so a watch has one owner and is held through a
  // pointer.
  PublishedWatch(const PublishedWatch&) = delete;
  PublishedWatch& operator=(const PublishedWatch&) = delete;

 private:
  std::function<void()> unwatch_;
};

namespace {

constexpr char kPlaceholder[] = "Search apps, pages, people, or screen text";
constexpr char kEmpty[] =
    "Nothing recorded yet. History records what's on screen while it's on (Settings \u203a "
    "History).";

// A missing key and a value that is not a number both give nullopt, so play() refuses either in
// the same way.
std::optional<double> number(const Json& action, const char* key) {
  const Json* value = jsonMember(action, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace

// Owns the widgets, the cards and the sheet, and carries changes both ways: typing goes entry,
// entryChanged(), query, queryChanged(), search(), while changes to the journal go through
// schedule() to update(). Callbacks hold a raw pointer to this object, so the destructor has to
// cut each route before the members go.
class HistoryDayList::Views {
 public:
  Views(std::shared_ptr<HistoryJournal> journal, const Clock& clock);
  ~Views();

  void schedule();
  void update();
  void queryChanged();
  void entryChanged();
  void show(const HistoryEntry& entry);
  DayCardView* card(double start) const;
  HistoryBlockView* row(double start) const;
  void typeInto(const std::string& text);

  // Declared before context_, which is initialised from *journal_; members are initialised in
  // declaration order.
  std::shared_ptr<HistoryJournal> journal_;
  // Rows keep a reference to this, so it stays in place for the whole life of the cards.
  DaysContext context_;
  // searchRow_, statusLine_ and list_ each carry a reference of their own. entry_, stack_ and
  // empty_ are borrowed children that live as long as their parents.
  GtkWidget* searchRow_;
  GtkWidget* entry_;
  GtkWidget* statusLine_;
  GtkWidget* list_;
  GtkWidget* stack_;
  GtkWidget* empty_;
  GtkWindow* sheetParent_ = nullptr;
  std::unique_ptr<HistorySheetView> sheet_;
  std::vector<std::unique_ptr<DayCardView>> cards_;
  // The id of the queued idle pass, or 0 when none is queued; GLib source ids are never 0.
  guint idle_ = 0;
  // The query text last handed to search(), which lets a repeated assignment of the same text pass
  // without a new search.
  std::string seenQuery_;
  bool syncingEntry_ = false;
  // Assignments of the values the rows are arranged from, at the last rebuild.
  std::uint64_t rowInputs_ = UINT64_MAX;
  std::vector<std::unique_ptr<PublishedWatch>> watches_;
};

HistoryDayList::Views::Views(std::shared_ptr<HistoryJournal> journal, const Clock& clock)
    : journal_(std::move(journal)),
      context_{*journal_, clock, desktopAppLookup(), {}, ColorScheme::kLight},
      searchRow_(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10))),
      entry_(gtk_entry_new()),
      statusLine_(g_object_ref_sink(gtk_label_new(""))),
      list_(g_object_ref_sink(gtk_scrolled_window_new(nullptr, nullptr))),
      stack_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 16)),
      empty_(gtk_label_new(kEmpty)) {
  installDaysStyle();
  // Set before the update() at the end of the constructor, which builds the first cards from this
  // context.
  context_.show = [this](const HistoryEntry& entry) { show(entry); };

  gtk_style_context_add_class(gtk_widget_get_style_context(searchRow_), "days-search");
  GtkWidget* glass = gtk_image_new_from_icon_name("system-search-symbolic", GTK_ICON_SIZE_MENU);
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), kPlaceholder);
  gtk_widget_set_hexpand(entry_, TRUE);
  gtk_widget_set_valign(entry_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(searchRow_), glass, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(searchRow_), entry_, TRUE, TRUE, 0);
  g_signal_connect(entry_, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                     static_cast<Views*>(self)->entryChanged();
                   }),
                   this);
  gtk_widget_show_all(searchRow_);

  gtk_style_context_add_class(gtk_widget_get_style_context(statusLine_), "days-status");
  gtk_label_set_xalign(GTK_LABEL(statusLine_), 0);
  // Keeps a gtk_widget_show_all() on an enclosing widget from revealing an empty status line;
  // update() alone decides when it shows.
  gtk_widget_set_no_show_all(statusLine_, TRUE);

  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(list_), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(list_), FALSE);
  gtk_widget_set_vexpand(list_, TRUE);
  gtk_widget_set_hexpand(list_, TRUE);
  gtk_widget_set_margin_bottom(stack_, 30);
  gtk_style_context_add_class(gtk_widget_get_style_context(empty_), "days-empty");
  gtk_label_set_justify(GTK_LABEL(empty_), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(empty_), TRUE);
  gtk_widget_set_hexpand(empty_, TRUE);
  gtk_widget_set_margin_top(empty_, 60);
  gtk_widget_set_margin_bottom(empty_, 60);
  // Has to come before the show_all on list_ below, which would otherwise show the empty text
  // beside the day cards.
  gtk_widget_set_no_show_all(empty_, TRUE);
  gtk_box_pack_start(GTK_BOX(stack_), empty_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(list_), stack_);
  gtk_widget_show_all(list_);

  // The page packs these three separately, so they share no root of this list's own that could
  // carry the scheme for all of them.
  for (GtkWidget* root : {searchRow_, statusLine_, list_}) applyDaysScheme(root, context_.scheme);

  HistoryJournal& model = *journal_;
  const auto stale = [this] { schedule(); };
  watches_.push_back(std::make_unique<PublishedWatch>(model.days, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.blocks, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.opened, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.expanded, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.snapshots, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.matches, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.highlighted, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.status, stale));
  watches_.push_back(std::make_unique<PublishedWatch>(model.confirmation, stale));
  // The query has its own watcher because a change must also reach the entry and start a search,
  // not just mark the list stale.
  watches_.push_back(std::make_unique<PublishedWatch>(model.query, [this] { queryChanged(); }));
  // Taken as already seen, so a later notification that carries the same text does not search.
  seenQuery_ = *model.query;
  // Fills the widgets at once, so the list is complete before the main loop first runs.
  update();
}

HistoryDayList::Views::~Views() {
  // First, so that nothing done below can queue a new idle pass on an object being destroyed.
  watches_.clear();
  // The queued pass holds a raw pointer to this object and would run after it is gone.
  if (idle_) g_source_remove(idle_);
  sheet_.reset();
  cards_.clear();
  // The widgets die with the list, off the page too: their handlers point at this list.
  g_signal_handlers_disconnect_by_data(entry_, this);
  for (GtkWidget* root : {list_, statusLine_, searchRow_}) {
    // Destroying takes the widget off the page even though the page holds a reference too; the
    // unref then gives up the one taken with g_object_ref_sink.
    gtk_widget_destroy(root);
    g_object_unref(root);
  }
}

void HistoryDayList::Views::schedule() {
  if (idle_) return;
  // Before GTK's own layout and drawing, so a frame never shows a half-updated list.
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer self) -> gboolean {
        auto* views = static_cast<Views*>(self);
        // Cleared before update(), so a change published during the pass queues another one
        // instead of being swallowed by the check in schedule().
        views->idle_ = 0;
        views->update();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Safe to call directly as well as from the idle pass, and scrollToBlock() does so. Cards are
// matched to days by start time, so a card that stays listed keeps its widgets while its day's
// data is replaced.
void HistoryDayList::Views::update() {
  const HistoryJournal& model = *journal_;
  const std::string& status = *model.status;
  gtk_label_set_text(GTK_LABEL(statusLine_), status.c_str());
  gtk_widget_set_visible(statusLine_, !status.empty());
  gtk_widget_set_visible(empty_, model.days->empty());

  // One sum stands for three counters: with 3, 1 and 2 assignments it is 6, and one more query
  // assignment makes it 7. This relies on the counters only growing, since a rise in one and a
  // fall in another would cancel out.
  const std::uint64_t inputs =
      model.blocks.assignments() + model.query.assignments() + model.matches.assignments();
  // Changes to opened, expanded, snapshots or highlighted leave this false; the cards are still
  // updated, but are told that the inputs of their row arrangement are the same.
  const bool rowsChanged = inputs != rowInputs_;
  rowInputs_ = inputs;

  // Cards follow the day list in its order; a card still listed is kept.
  std::vector<std::unique_ptr<DayCardView>> cards;
  for (const HistoryDay& day : *model.days) {
    std::unique_ptr<DayCardView> card;
    for (auto& old : cards_) {
      // Slots already claimed are null after the move. If two days had the same start, the second
      // would skip the claimed slot and get a new card.
      if (old && old->start() == day.start) {
        card = std::move(old);
        break;
      }
    }
    if (card) {
      card->update(day, rowsChanged);
    } else {
      card = std::make_unique<DayCardView>(context_, day);
      // Packed at the end for now; the loop after the swap puts it in its place.
      gtk_box_pack_start(GTK_BOX(stack_), card->widget(), FALSE, FALSE, 0);
    }
    cards.push_back(std::move(card));
  }
  cards_ = std::move(cards);  // cards no longer listed are destroyed here
  for (std::size_t index = 0; index < cards_.size(); ++index) {
    // Position 0 of the stack belongs to empty_, so card 0 goes to position 1, card 1 to position
    // 2 and so on.
    gtk_box_reorder_child(GTK_BOX(stack_), cards_[index]->widget(), static_cast<gint>(index) + 1);
  }
}

void HistoryDayList::Views::queryChanged() {
  const std::string& query = *journal_->query;
  // When the change came from typing, the entry already has this text; setting it again would move
  // the user's cursor.
  if (query != gtk_entry_get_text(GTK_ENTRY(entry_))) {
    // gtk_entry_set_text() emits "changed" before it returns; the flag stops entryChanged() from
    // taking that for typing.
    syncingEntry_ = true;
    gtk_entry_set_text(GTK_ENTRY(entry_), query.c_str());
    syncingEntry_ = false;
  }
  // Queued even when the text is the same, because the assignment still counts among the row
  // inputs.
  schedule();
  // Every change of the query searches at once, whoever changed it.
  if (query == seenQuery_) return;
  // Recorded before search(), so a notification with the same text raised during the search cannot
  // start another.
  seenQuery_ = query;
  journal_->search();
}

void HistoryDayList::Views::entryChanged() {
  if (syncingEntry_) return;
  // Copied, because GTK owns the returned buffer and the entry may change it.
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // Equal text is not assigned, which would otherwise notify the watchers for nothing.
  if (text != *journal_->query) journal_->query.set(text);
}

void HistoryDayList::Views::show(const HistoryEntry& entry) {
  // A new sheet replaces the one shown: a new identity, presented again.
  sheet_.reset();
  // The sheet never destroys itself: Done, Escape and closing the window all call this callback,
  // which drops it here, so sheetShown() turns false at once. The parent is read now, so
  // setSheetParent() affects only sheets shown later.
  sheet_ = std::make_unique<HistorySheetView>(sheetParent_, HistorySheet::make(entry),
                                              context_.scheme, [this] { sheet_.reset(); });
}

DayCardView* HistoryDayList::Views::card(double start) const {
  // The start is compared exactly, so callers must pass a value taken from the day itself, not one
  // they recomputed.
  for (const auto& card : cards_) {
    if (card->start() == start) return card.get();
  }
  return nullptr;
}

HistoryBlockView* HistoryDayList::Views::row(double start) const {
  for (const auto& card : cards_) {
    if (HistoryBlockView* found = card->row(start)) return found;
  }
  return nullptr;
}

void HistoryDayList::Views::typeInto(const std::string& text) {
  GtkEditable* editable = GTK_EDITABLE(entry_);
  gtk_widget_grab_focus(entry_);
  // -1 means up to the end. If there was text, this is a change of its own and the query passes
  // through empty before the first character.
  gtk_editable_delete_text(editable, 0, -1);
  // One character at a time, as keystrokes arrive.
  gint position = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    // The lead byte of a UTF-8 sequence gives its length: 0xC3 starts two bytes, 0xE2 three, 0xF0
    // four. Anything below 0xC0 goes alone.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xf0) {
      length = 4;
    } else if (lead >= 0xe0) {
      length = 3;
    } else if (lead >= 0xc0) {
      length = 2;
    }
    // A sequence cut off at the end is limited to the bytes left: a four-byte lead with two bytes
    // remaining gives 2.
    length = std::min(length, text.size() - at);
    // The length is in bytes, but `position` counts characters and is advanced by the call, so the
    // next character lands after this one.
    gtk_editable_insert_text(editable, text.data() + at, static_cast<gint>(length), &position);
    gtk_editable_set_position(editable, position);
    at += length;
  }
}

HistoryDayList::HistoryDayList(std::shared_ptr<HistoryJournal> journal, const Clock& clock)
    : views_(std::make_unique<Views>(std::move(journal), clock)) {}

HistoryDayList::~HistoryDayList() = default;

GtkWidget* HistoryDayList::searchRow() const { return views_->searchRow_; }
GtkWidget* HistoryDayList::statusLine() const { return views_->statusLine_; }
GtkWidget* HistoryDayList::list() const { return views_->list_; }

void HistoryDayList::setScheme(ColorScheme scheme) {
  // Stored as well as applied, since later cards and sheets take their scheme from the context.
  views_->context_.scheme = scheme;
  for (GtkWidget* root : {views_->searchRow_, views_->statusLine_, views_->list_})
    applyDaysScheme(root, scheme);
  if (views_->sheet_) views_->sheet_->setScheme(scheme);
  // The timelines are painted with cairo, so they need a redraw of their own.
  gtk_widget_queue_draw(views_->list_);
}

void HistoryDayList::setSheetParent(GtkWindow* window) { views_->sheetParent_ = window; }

void HistoryDayList::focusSearch() { gtk_widget_grab_focus(views_->entry_); }

bool HistoryDayList::searchFocused() const { return gtk_widget_is_focus(views_->entry_) != FALSE; }

bool HistoryDayList::scrollToBlock(double start) {
  // Changes not shown yet are shown first, and laid out, so a row just opened can be found.
  if (views_->idle_) {
    // The pass is run by hand below, so the queued one is removed first or the same work would be
    // done twice.
    g_source_remove(views_->idle_);
    views_->idle_ = 0;
    views_->update();
  }
  GtkWidget* top = gtk_widget_get_toplevel(views_->list_);
  // Gives new rows their allocation now; without it the position and height read below would be
  // out of date. A list not packed in a window has no toplevel to lay out.
  if (gtk_widget_is_toplevel(top)) gtk_container_check_resize(GTK_CONTAINER(top));
  HistoryBlockView* row = views_->row(start);
  if (!row) return false;
  GtkWidget* widget = row->widget();
  gint x = 0;
  gint y = 0;
  // The position is taken relative to the whole stack, not the viewport, so it does not depend on
  // the current scroll offset.
  if (!gtk_widget_translate_coordinates(widget, views_->stack_, 0, 0, &x, &y)) return false;
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(views_->list_));
  const double page = gtk_adjustment_get_page_size(adjustment);
  const double centre = y + gtk_widget_get_allocated_height(widget) / 2.0;
  const double lower = gtk_adjustment_get_lower(adjustment);
  const double upper = gtk_adjustment_get_upper(adjustment) - page;
  // With a page of 400 and content of 1200, a row at 900 that is 60 high has its centre at 930 and
  // scrolls to 730; a row at 20 would give -150 and stops at 0. The inner max keeps the bounds in
  // order, as std::clamp requires, when the page exceeds the range.
  gtk_adjustment_set_value(adjustment,
                           std::clamp(centre - page / 2, lower, std::max(lower, upper)));
  return true;
}

bool HistoryDayList::sheetShown() const { return views_->sheet_ != nullptr; }

void HistoryDayList::dismissSheet() { views_->sheet_.reset(); }

Json HistoryDayList::dump() const {
  const Views& views = *views_;
  const gchar* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(views.entry_));
  Json days = Json::array();
  // Reads the cards as they stand: changes still waiting for the idle pass are absent until
  // settled() is true.
  for (const auto& card : views.cards_) days.push_back(card->dump());
  const auto shown = [](GtkWidget* label) -> Json {
    // A hidden label gives null, which keeps it apart from one shown with empty text.
    if (!gtk_widget_get_visible(label)) return nullptr;
    return gtk_label_get_text(GTK_LABEL(label));
  };
  return {{"search",
           {{"text", gtk_entry_get_text(GTK_ENTRY(views.entry_))},
            {"placeholder", placeholder ? placeholder : ""}}},
          {"status_line", shown(views.statusLine_)},
          {"empty", shown(views.empty_)},
          {"days", days},
          {"sheet", views.sheet_ ? views.sheet_->dump() : Json(nullptr)}};
}

bool HistoryDayList::play(const Json& action) {
  Views& views = *views_;
  const Json* verb = jsonMember(action, "do");
  if (!verb || !verb->is_string()) return false;
  const std::string name = verb->get<std::string>();
  if (name == "search") {
    const Json* text = jsonMember(action, "text");
    if (!text || !text->is_string()) return false;
    views.typeInto(text->get<std::string>());
    return true;
  }
  if (name == "copy" || name == "done") {
    if (!views.sheet_) return false;
    if (name == "copy") {
      views.sheet_->pressCopy();
    } else {
      // This drops sheet_ through its callback, so the sheet must not be used after the call.
      views.sheet_->pressDone();
    }
    return true;
  }
  // The verbs handled above need no start; those below find their day or block by it.
  const std::optional<double> start = number(action, "start");
  if (!start) return false;
  if (name == "toggle_day") {
    DayCardView* card = views.card(*start);
    if (!card) return false;
    card->pressHeader();
    return true;
  }
  HistoryBlockView* row = views.row(*start);
  if (!row) return false;
  if (name == "click_block") {
    row->click();
    return true;
  }
  if (name == "hover" || name == "unhover") {
    row->hover(name == "hover");
    return true;
  }
  if (name == "show_snapshots") return row->pressShowSnapshots();
  if (name == "delete_block") return row->pressDelete();
  if (name == "snapshot") {
    const std::optional<double> index = number(action, "index");
    // The sign is tested before the cast, since converting a negative double to an unsigned type
    // is undefined. An index of 1.5 becomes 1, differs and is refused; 2 passes.
    if (!index || *index < 0 || *index != static_cast<double>(static_cast<std::size_t>(*index)))
      return false;
    return row->pressSnapshot(static_cast<std::size_t>(*index));
  }
  return false;
}

// Tells only whether an update() pass is queued, not whether the journal itself is still at work.
bool HistoryDayList::settled() const { return views_->idle_ == 0; }

}  // namespace orvanel::app::history_window
