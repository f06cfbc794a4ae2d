// A block row as GTK widgets: an event box for hover and clicks, an overlay for the hover
// controls, and the timeline drawn after the row's own background.
#include "app/history-window/gtk/days/history_block_view.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/history-window/days/block_row_rules.h"
#include "app/history-window/days/day_list_texts.h"
#include "app/history-window/days/journal_dates.h"
#include "app/history-window/gtk/days/days_style.h"
#include "app/history-window/gtk/style_class.h"

namespace orvanel::app::history_window {
namespace {

// The row's geometry: padding, the time column and the timeline column.
constexpr int kVerticalPadding = 12;
// These constants serve the layout and the drawing alike: drawTimeline() gets x = 8 + 52 + 10 + 11
// = 81 and the dot's y = 12 + 11 = 23 from them. The gap rows write the same widths as plain
// numbers, so a change here has to be repeated there to keep the timeline straight.
constexpr int kHorizontalPadding = 8;
constexpr int kTimeWidth = 52;
constexpr int kSpacing = 10;
constexpr int kTimelineWidth = 22;
constexpr double kDotCentre = 11;
constexpr double kDotRadius = 4;
constexpr double kLineWidth = 1.5;

// Adding a class that is present or removing one that is absent does nothing, so callers can apply
// the full state at each refresh without tracking the previous one.
void setClass(GtkWidget* widget, const char* name, bool on) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (on) {
    gtk_style_context_add_class(style, name);
  } else {
    gtk_style_context_remove_class(style, name);
  }
}
bool hasClass(GtkWidget* widget, const char* name) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(widget), name) != FALSE;
}

GtkWidget* label(const char* css, float xalign = 0) {
  GtkWidget* made = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(made), xalign);
  addClass(made, css);
  return made;
}

std::string text(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

// GTK returns a separate list, so destroying a child, which removes it from the container, does
// not disturb the iteration. The list is the caller's to free, the widgets in it are not.
void clearChildren(GtkWidget* container) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* child = children; child; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

std::vector<GtkWidget*> childrenOf(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* child = children; child; child = child->next) out.push_back(GTK_WIDGET(child->data));
  g_list_free(children);
  return out;
}

// Delivers a synthesized pointer event as the display would, through GTK's event routing.
void deliver(GdkEvent* event, GtkWidget* widget) {
  // The row has no GdkWindow until it is realized, and nothing is delivered before that.
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return;
  // gdk_event_free() releases the event's window, so the event needs a reference of its own.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  event->any.send_event = TRUE;
  // An event made with gdk_event_new() names no device; the seat's pointer is filled in so that
  // handling which asks for the device finds one.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  if (seat) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  // Runs the handlers before returning, so their effect on the row can be read right after the
  // call.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

HistoryBlockView::HistoryBlockView(DaysContext& context, hands::HistoryBlock block, bool first, bool last)
    : context_(context), block_(std::move(block)), first_(first), last_(last) {
  // build() makes the widgets empty and refresh() fills them from block_, so the order matters.
  // Later changes go through refresh() alone.
  build();
  refresh();
}

HistoryBlockView::~HistoryBlockView() {
  // Destroying the widget ends the signal handlers, which hold a raw pointer to this view; the
  // reference taken in build() is dropped after that.
  gtk_widget_destroy(root_);
  g_object_unref(root_);
}

void HistoryBlockView::build() {
  root_ = g_object_ref_sink(gtk_event_box_new());
  // A window of its own lets the row receive crossing and button events over its whole area, and
  // gives hover() and click() a window to address.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(root_), TRUE);
  gtk_widget_add_events(root_,
                        GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
  gtk_widget_set_app_paintable(root_, TRUE);
  addClass(root_, "days-row");

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(root_), overlay);

  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_widget_set_margin_top(columns, kVerticalPadding);
  gtk_widget_set_margin_bottom(columns, kVerticalPadding);
  gtk_widget_set_margin_start(columns, kHorizontalPadding);
  gtk_widget_set_margin_end(columns, kHorizontalPadding);
  gtk_container_add(GTK_CONTAINER(overlay), columns);

  time_ = label("days-time", 1);
  // Fixed width and right alignment keep the times of all rows ending at the same x, next to the
  // timeline.
  gtk_widget_set_size_request(time_, kTimeWidth, -1);
  gtk_widget_set_valign(time_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(time_, 2);
  gtk_box_pack_start(GTK_BOX(columns), time_, FALSE, FALSE, 0);

  // The timeline itself is drawn over the whole row (below); the column only keeps its place.
  timelineColumn_ = gtk_drawing_area_new();
  // The column is 22 wide with the dot's centre at 11, its middle. The height of 22 plus twice the
  // padding of 12 makes a row at least 46 high, so the dot at y = 23 fits even when the text is
  // short.
  gtk_widget_set_size_request(timelineColumn_, kTimelineWidth, static_cast<int>(2 * kDotCentre));
  gtk_box_pack_start(GTK_BOX(columns), timelineColumn_, FALSE, FALSE, 0);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
  gtk_widget_set_hexpand(content, TRUE);
  gtk_box_pack_start(GTK_BOX(columns), content, TRUE, TRUE, 0);

  GtkWidget* titleLine = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  title_ = label("days-block-title");
  gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_END);
  chip_ = label("days-chip", 0.5);
  // Keeps the show_all at the end of build() from revealing an empty chip; refresh() shows it when
  // there is text.
  gtk_widget_set_no_show_all(chip_, TRUE);
  gtk_widget_set_valign(chip_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(titleLine), title_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(titleLine), chip_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), titleLine, FALSE, FALSE, 0);

  summary_ = label("days-summary");
  gtk_label_set_line_wrap(GTK_LABEL(summary_), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(summary_), PANGO_WRAP_WORD_CHAR);
  // The line limit works only together with wrapping and ellipsizing, both set here; a longer
  // summary ends in an ellipsis on the third line.
  gtk_label_set_lines(GTK_LABEL(summary_), 3);
  gtk_label_set_ellipsize(GTK_LABEL(summary_), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(summary_), 1);  // wrap to the row, never widen it
  gtk_widget_set_hexpand(summary_, TRUE);
  gtk_box_pack_start(GTK_BOX(content), summary_, FALSE, FALSE, 0);

  apps_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_top(apps_, 7);
  gtk_box_pack_start(GTK_BOX(content), apps_, FALSE, FALSE, 0);

  snapshots_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Shown by rebuildSnapshots() while the block is expanded. A show_all on this box itself has no
  // effect, which is why the lines are shown child by child there.
  gtk_widget_set_no_show_all(snapshots_, TRUE);
  gtk_box_pack_start(GTK_BOX(content), snapshots_, FALSE, FALSE, 0);

  controls_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  addClass(controls_, "days-controls");
  gtk_widget_set_halign(controls_, GTK_ALIGN_END);
  gtk_widget_set_valign(controls_, GTK_ALIGN_START);
  showButton_ = gtk_button_new_from_icon_name("view-list-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(showButton_, "Show snapshots");
  gtk_button_set_relief(GTK_BUTTON(showButton_), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(showButton_, FALSE);
  deleteButton_ = gtk_button_new();
  gtk_widget_set_tooltip_text(deleteButton_, "Delete this block");
  gtk_button_set_relief(GTK_BUTTON(deleteButton_), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(deleteButton_, FALSE);
  gtk_box_pack_start(GTK_BOX(controls_), showButton_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(controls_), deleteButton_, FALSE, FALSE, 0);
  // The buttons are made visible first and the box is hidden after, so that toggling the box alone
  // is enough later. The order matters: once no_show_all is set, show_all on the box does nothing.
  gtk_widget_show_all(controls_);
  gtk_widget_hide(controls_);
  // Shown only while hovered or armed, never by showing the whole row.
  gtk_widget_set_no_show_all(controls_, TRUE);
  // As an overlay child the controls float above the columns, so showing them on hover does not
  // move the text.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls_);

  // The row only reports the press; whether it is expanded is read back from the journal in
  // rebuildSnapshots().
  g_signal_connect(showButton_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* row = static_cast<HistoryBlockView*>(self);
                     row->context_.journal.toggleBlock(row->block_);
                   }),
                   this);
  // The row keeps no armed flag. It passes the same key that applyLook() uses to look up
  // journal.confirmation, so the button's face follows the journal.
  g_signal_connect(deleteButton_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* row = static_cast<HistoryBlockView*>(self);
                     row->context_.journal.erase(confirmationKey(row->block_.start),
                                                 row->block_.start, row->block_.end);
                   }),
                   this);
  g_signal_connect(root_, "enter-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* event, gpointer self) -> gboolean {
                     // Entering from one of the row's own children changes nothing.
                     if (event->detail != GDK_NOTIFY_INFERIOR)
                       static_cast<HistoryBlockView*>(self)->crossed(true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(root_, "leave-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* event, gpointer self) -> gboolean {
                     // Moving onto a control or a snapshot line stays inside the row.
                     if (event->detail != GDK_NOTIFY_INFERIOR)
                       static_cast<HistoryBlockView*>(self)->crossed(false);
                     return FALSE;
                   }),
                   this);
  // GTK offers a press to the child under the pointer first, and a button consumes its own.
  // Pressing a control or a snapshot line therefore does not toggle the block as well.
  g_signal_connect(root_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                     return static_cast<HistoryBlockView*>(self)->pressed(event) ? TRUE : FALSE;
                   }),
                   this);
  // Connected after the default handler, so the line and dot are painted on top of what the row
  // has already drawn. Drawing on the row and not in the column lets the line cross the vertical
  // padding and meet the neighbouring rows.
  g_signal_connect_after(root_, "draw",
                         G_CALLBACK(+[](GtkWidget*, cairo_t* cairo, gpointer self) -> gboolean {
                           static_cast<HistoryBlockView*>(self)->drawTimeline(cairo);
                           return FALSE;
                         }),
                         this);
  gtk_widget_show_all(root_);
}

// Replaces the record but keeps the widgets and hovering_, so a row under the pointer keeps its
// hover state when the list is rebuilt.
void HistoryBlockView::setBlock(hands::HistoryBlock block, bool first, bool last) {
  block_ = std::move(block);
  first_ = first;
  last_ = last;
  refresh();
}

// Rereads the clock, the block and the journal, and can be called at any time after build(). The
// costly parts, the app items and the snapshot lines, are remade only when their data differs from
// what is shown.
void HistoryBlockView::refresh() {
  const double now = context_.now();
  gtk_label_set_text(GTK_LABEL(time_), clockText(block_.start).c_str());
  gtk_label_set_text(GTK_LABEL(title_), blockTitle(block_, now).c_str());
  const std::optional<std::string> chip = runningChip(block_, now);
  gtk_label_set_text(GTK_LABEL(chip_), chip.value_or("").c_str());
  // With no chip text the label is emptied and hidden, so it takes no room beside the title.
  gtk_widget_set_visible(chip_, chip.has_value());
  // This class is the row's record of the running state: drawTimeline() and dump() read it, so the
  // dot changes colour with a refresh and not by itself as time passes.
  setClass(root_, "running", isRunning(block_, now));

  gtk_label_set_text(GTK_LABEL(summary_), block_.summary.c_str());
  // Every source other than "rules" counts as "model", an empty one included.
  const bool rules = block_.source == "rules";
  setClass(summary_, "rules", rules);
  setClass(summary_, "model", !rules);

  // Icons are looked up again only when the block's list of apps changes. A first block without
  // apps equals the initial empty list and needs no rebuild.
  if (shownApps_ != block_.apps) rebuildApps();
  rebuildSnapshots();
  applyLook();
  gtk_widget_queue_draw(root_);
}

void HistoryBlockView::rebuildApps() {
  shownApps_ = block_.apps;
  clearChildren(apps_);
  for (const AppItem& item : appItems(block_.apps, context_.lookup)) {
    GtkWidget* shown = nullptr;
    if (item.kind == AppItem::Kind::kIcon) {
      // Yields null for text that does not parse as an icon; an empty image then holds the
      // 22-pixel place and still carries the tooltip.
      GIcon* icon = g_icon_new_for_string(item.text.c_str(), nullptr);
      shown = icon ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_LARGE_TOOLBAR) : gtk_image_new();
      gtk_image_set_pixel_size(GTK_IMAGE(shown), 22);
      // The image took its own reference, so the one from g_icon_new_for_string() is released
      // here.
      if (icon) g_object_unref(icon);
    } else {
      shown = gtk_label_new(item.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(shown), 0.5);
      addClass(shown, "days-initial");
    }
    gtk_widget_set_size_request(shown, 22, 22);
    gtk_widget_set_tooltip_text(shown, item.tooltip.c_str());
    gtk_box_pack_start(GTK_BOX(apps_), shown, FALSE, FALSE, 0);
    gtk_widget_show(shown);
  }
}

// Compares what the journal holds with what is on screen and leaves the widgets alone when nothing
// differs, so a repeated refresh does not replace a button in use.
void HistoryBlockView::rebuildSnapshots() {
  const HistoryJournal& journal = context_.journal;
  const bool expanded = journal.expanded->contains(block_.start);
  std::vector<HistoryEntry> entries;
  if (expanded) {
    const auto found = journal.snapshots->find(block_.start);
    // An expanded block whose snapshots the journal does not hold gives an empty list and shows
    // just the divider. Once entries are there, the sizes differ and the next refresh builds the
    // lines.
    if (found != journal.snapshots->end()) entries = found->second;
  }
  // The size test must come before std::equal, which reads as many elements from the second range
  // as the first one has. Entries are compared by their JSON text, so a difference in a field that
  // toJson() writes causes a rebuild.
  const bool same = expanded == snapshotsShown_ && entries.size() == shownSnapshots_.size() &&
                    std::equal(entries.begin(), entries.end(), shownSnapshots_.begin(),
                               [](const HistoryEntry& a, const HistoryEntry& b) {
                                 return jsonText(toJson(a)) == jsonText(toJson(b));
                               });
  if (same) return;
  snapshotsShown_ = expanded;
  // The click handlers index into this copy, so it has to change together with the buttons. For a
  // collapsed block it becomes empty.
  shownSnapshots_ = entries;
  clearChildren(snapshots_);
  // clearChildren() has just destroyed these widgets; the pointers must go too, before
  // pressSnapshot() could use them.
  snapshotButtons_.clear();
  gtk_widget_set_visible(snapshots_, expanded);
  if (!expanded) return;

  GtkWidget* divider = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  addClass(divider, "days-divider");
  gtk_widget_set_margin_top(divider, 8);
  gtk_widget_set_margin_bottom(divider, 8);
  gtk_box_pack_start(GTK_BOX(snapshots_), divider, FALSE, FALSE, 0);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const HistoryEntry& entry = entries[index];
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(button, FALSE);
    addClass(button, "days-snapshot");
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    addClass(line, "days-snapshot-box");
    GtkWidget* time = label("days-time");
    gtk_label_set_text(GTK_LABEL(time), clockText(entry.timestamp).c_str());
    gtk_widget_set_size_request(time, 48, -1);
    gtk_widget_set_valign(time, GTK_ALIGN_START);
    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(words, TRUE);
    GtkWidget* heading = label("days-snapshot-heading");
    gtk_label_set_text(GTK_LABEL(heading), snapshotHeading(entry).c_str());
    gtk_label_set_ellipsize(GTK_LABEL(heading), PANGO_ELLIPSIZE_END);
    GtkWidget* body = label("days-snapshot-text");
    gtk_label_set_text(GTK_LABEL(body), entry.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(body), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_lines(GTK_LABEL(body), 2);
    gtk_label_set_ellipsize(GTK_LABEL(body), PANGO_ELLIPSIZE_END);
    // A natural width of one character lets the text wrap to the row's width instead of widening
    // it.
    gtk_label_set_max_width_chars(GTK_LABEL(body), 1);
    gtk_box_pack_start(GTK_BOX(words), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(words), body, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), time, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), words, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(button), line);
    // The index is stored in the pointer value itself. Index 0 becomes a null pointer, which is
    // also what GTK returns for data that is not set, so the first line still reads back as 0.
    g_object_set_data(G_OBJECT(button), "days-index", GSIZE_TO_POINTER(index));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer self) {
                       auto* row = static_cast<HistoryBlockView*>(self);
                       const std::size_t at =
                           GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(pressed), "days-index"));
                       // Guards against an index beyond the entries currently shown.
                       if (at < row->shownSnapshots_.size())
                         row->context_.show(row->shownSnapshots_[at]);
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(snapshots_), button, FALSE, FALSE, 0);
    snapshotButtons_.push_back(button);
  }
  // The list itself shows only while expanded; its lines show with it.
  for (GtkWidget* child : childrenOf(snapshots_)) gtk_widget_show_all(child);
}

// Applies what depends on hover and on the journal's highlight, matches and confirmation. It runs
// at each refresh and at each hover change, so it touches no text or lists.
void HistoryBlockView::applyLook() {
  const HistoryJournal& journal = context_.journal;
  const RowBackground background =
      rowBackground(block_.start, *journal.highlighted, *journal.matches, hovering_);
  // rowBackground() returns a single value, so at most one of the two classes is set; when it is
  // neither, both are removed.
  setClass(root_, "highlight", background == RowBackground::kHighlight);
  setClass(root_, "hover", background == RowBackground::kHover);

  const std::string key = confirmationKey(block_.start);
  const bool armed = deleteArmed(*journal.confirmation, key);
  GtkWidget* current = gtk_bin_get_child(GTK_BIN(deleteButton_));
  // The face itself tells the state: a label means armed, an image means not armed. The child is
  // replaced only when that differs from the journal, or when the button is still empty after
  // build().
  const bool showsArmed = current && GTK_IS_LABEL(current);
  if (!current || armed != showsArmed) {
    // A button holds one child, so the old face has to go before the new one is added.
    if (current) gtk_widget_destroy(current);
    GtkWidget* face =
        armed ? gtk_label_new("Delete?")
              : gtk_image_new_from_icon_name("user-trash-symbolic", GTK_ICON_SIZE_BUTTON);
    if (armed) addClass(face, "days-armed");
    gtk_container_add(GTK_CONTAINER(deleteButton_), face);
    gtk_widget_show(face);
  }
  gtk_widget_set_visible(controls_, controlsShown(hovering_, *journal.confirmation, key));
}

void HistoryBlockView::drawTimeline(cairo_t* cairo) {
  // Row coordinates, computed from the layout constants: x = 81 and dotY = 23. They fit the
  // columns as long as the time label stays within its 52 pixels.
  const double x = kHorizontalPadding + kTimeWidth + kSpacing + kDotCentre;
  const double dotY = kVerticalPadding + kDotCentre;
  const double height = gtk_widget_get_allocated_height(root_);
  cairo_save(cairo);
  cairo_set_line_width(cairo, kLineWidth);
  cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cairo, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cairo, 10);
  // In a row 80 high, a middle block draws 0 to 80, the first one 23 to 80 and the last one 0 to
  // 23. The line thus ends at the outer dots and joins up between rows.
  const double top = first_ ? dotY : 0;
  const double bottom = last_ ? dotY : height;
  // A block that is both first and last has top = bottom = 23, so it shows a dot and no line.
  if (bottom > top) {
    setSource(cairo, context_.color(JournalColor::kLine));
    cairo_move_to(cairo, x, top);
    cairo_line_to(cairo, x, bottom);
    cairo_stroke(cairo);
  }
  const bool running = hasClass(root_, "running");
  setSource(cairo, running ? JournalColor::fixed(JournalColor::kRed)
                           : context_.color(JournalColor::kMuted));
  // Filled after the line so that the dot covers it; with radius 4 it spans y = 19 to 27.
  cairo_arc(cairo, x, dotY, kDotRadius, 0, 2 * G_PI);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

// Repeated events for the same side are dropped, so the look is recomputed only on a real change.
void HistoryBlockView::crossed(bool inside) {
  if (hovering_ == inside) return;
  hovering_ = inside;
  applyLook();
}

bool HistoryBlockView::pressed(const GdkEvent* event) {
  // A double click sends two plain presses and an extra GDK_2BUTTON_PRESS. The type test ignores
  // the extra one, so the block toggles twice and not three times. Returning false leaves other
  // buttons to the widgets further up.
  if (event->type != GDK_BUTTON_PRESS || event->button.button != GDK_BUTTON_PRIMARY) return false;
  context_.journal.toggleBlock(block_);
  return true;
}

// Reports what the widgets show and not what block_ says, apart from "start", so a refresh that
// was missed is visible in the result.
Json HistoryBlockView::dump() const {
  Json apps = Json::array();
  for (GtkWidget* item : childrenOf(apps_)) {
    // The tooltip text is a copy that has to be freed, and it is null when none is set.
    gchar* tip = gtk_widget_get_tooltip_text(item);
    const std::string tooltip = tip ? tip : "";
    g_free(tip);
    if (GTK_IS_IMAGE(item)) {
      GIcon* icon = nullptr;
      // The icon is borrowed from the image, while the name made from it below is a new string to
      // free.
      gtk_image_get_gicon(GTK_IMAGE(item), &icon, nullptr);
      gchar* name = icon ? g_icon_to_string(icon) : nullptr;
      apps.push_back({{"kind", "icon"}, {"text", name ? name : ""}, {"tooltip", tooltip}});
      g_free(name);
    } else {
      apps.push_back({{"kind", "initial"}, {"text", text(item)}, {"tooltip", tooltip}});
    }
  }
  // Stays null while the controls are hidden, which sets that case apart from visible controls
  // with an unarmed button.
  Json controls = nullptr;
  if (gtk_widget_get_visible(controls_)) {
    GtkWidget* face = gtk_bin_get_child(GTK_BIN(deleteButton_));
    controls = {{"snapshots", "list"},
                {"delete", face && GTK_IS_LABEL(face) ? text(face) : "trash"}};
  }
  Json snapshots = Json::array();
  if (gtk_widget_get_visible(snapshots_)) {
    for (GtkWidget* button : snapshotButtons_) {
      GtkWidget* line = gtk_bin_get_child(GTK_BIN(button));
      // Relies on the packing order in rebuildSnapshots(): the time, then the words box with
      // heading and text. With fewer children than that, at() throws instead of reading past the
      // end.
      const std::vector<GtkWidget*> parts = childrenOf(line);
      const std::vector<GtkWidget*> words = childrenOf(parts.at(1));
      snapshots.push_back({{"time", text(parts.at(0))},
                           {"heading", text(words.at(0))},
                           {"text", text(words.at(1))}});
    }
  }
  const char* background = hasClass(root_, "highlight") ? "highlight"
                           : hasClass(root_, "hover")   ? "hover"
                                                        : "clear";
  return {{"kind", "block"},
          {"start", block_.start},
          {"time", text(time_)},
          {"title", text(title_)},
          {"chip", gtk_widget_get_visible(chip_) ? Json(text(chip_)) : Json(nullptr)},
          {"summary", text(summary_)},
          {"italic", hasClass(summary_, "rules")},
          {"dot", hasClass(root_, "running") ? "red" : "muted"},
          {"apps", apps},
          {"background", background},
          {"controls", controls},
          {"snapshots", snapshots}};
}

void HistoryBlockView::hover(bool inside) {
  GdkEvent* event = gdk_event_new(inside ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
  // The enter and leave handlers ignore GDK_NOTIFY_INFERIOR, so the event needs another detail to
  // count as crossing the row's edge.
  event->crossing.detail = GDK_NOTIFY_ANCESTOR;
  event->crossing.mode = GDK_CROSSING_NORMAL;
  event->crossing.time = GDK_CURRENT_TIME;
  event->crossing.x = inside ? 1 : -1;
  event->crossing.y = inside ? 1 : -1;
  deliver(event, root_);
}

void HistoryBlockView::click() {
  // Sends the pair a real click produces; the toggle happens on the press, in pressed().
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = 1;
    event->button.y = 1;
    deliver(event, root_);
  }
}

bool HistoryBlockView::pressShowSnapshots() {
  // Hidden controls cannot be pressed by a user either, so the call reports false and does
  // nothing. hover(true) or an armed delete can bring them up first.
  if (!gtk_widget_get_visible(controls_)) return false;
  gtk_button_clicked(GTK_BUTTON(showButton_));
  return true;
}

bool HistoryBlockView::pressDelete() {
  if (!gtk_widget_get_visible(controls_)) return false;
  // Emits "clicked", so the press takes the same path through journal.erase() as one made with the
  // pointer.
  gtk_button_clicked(GTK_BUTTON(deleteButton_));
  return true;
}

bool HistoryBlockView::pressSnapshot(std::size_t index) {
  // Indexes snapshot lines from 0 without the divider, which is not in snapshotButtons_. A
  // collapsed block or an index past the end gives false.
  if (!gtk_widget_get_visible(snapshots_) || index >= snapshotButtons_.size()) return false;
  gtk_button_clicked(GTK_BUTTON(snapshotButtons_[index]));
  return true;
}

}  // namespace orvanel::app::history_window
