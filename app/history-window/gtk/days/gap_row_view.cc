/*
 * Builds a gap row from three columns: an empty spacer, a drawn dashed line and the label. The
 * sizes repeat the block row's layout, so the dashes continue its timeline.
 */
#include "app/history-window/gtk/days/gap_row_view.h"

#include <gtk/gtk.h>

#include "app/history-window/gtk/days/days_style.h"

namespace orvanel::app::history_window {
namespace {

// Over the 24-pixel line the 7-pixel pattern draws 0–3, 7–10, 14–17 and 21–24, so it starts and
// ends on a dash.
const double kGapDash[] = {3, 4};  // 3 on, 4 off

}  // namespace

GapRowView::GapRowView(const DaysContext& context, const std::string& text)
    : context_(context),
      root_(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10))),
      label_(gtk_label_new(text.c_str())) {
  gtk_widget_set_margin_start(root_, 8);
  gtk_widget_set_margin_end(root_, 8);
  GtkWidget* under = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);  // under the rows' time column
  // Margin 8, width 52, spacing 10 and the line's offset 11 put the dashes at x = 81, the x that
  // the block rows compute for their timeline.
  gtk_widget_set_size_request(under, 52, 1);
  GtkWidget* dashes = gtk_drawing_area_new();
  gtk_widget_set_size_request(dashes, 22, 24);
  g_signal_connect(dashes, "draw",
                   G_CALLBACK(+[](GtkWidget*, cairo_t* cairo, gpointer self) -> gboolean {
                     const auto* gap = static_cast<const GapRowView*>(self);
                     // Looked up at every draw, so a changed context scheme shows at the next
                     // redraw.
                     setSource(cairo, gap->context_.color(JournalColor::kLine));
                     cairo_set_line_width(cairo, 1.5);
                     cairo_set_line_cap(cairo, CAIRO_LINE_CAP_BUTT);
                     cairo_set_line_join(cairo, CAIRO_LINE_JOIN_MITER);
                     cairo_set_miter_limit(cairo, 10);
                     cairo_set_dash(cairo, kGapDash, 2, 0);
                     cairo_move_to(cairo, 11, 0);
                     cairo_line_to(cairo, 11, 24);
                     cairo_stroke(cairo);
                     return FALSE;
                   }),
                   this);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(label_), "days-gap");
  gtk_box_pack_start(GTK_BOX(root_), under, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(root_), dashes, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(root_), label_, TRUE, TRUE, 0);
  gtk_widget_show_all(root_);
}

GapRowView::~GapRowView() {
  // Ends the draw handler, which holds a raw pointer to this row, before the last owned reference
  // is dropped.
  gtk_widget_destroy(root_);
  g_object_unref(root_);
}

Json GapRowView::dump() const {
  return {{"kind", "gap"}, {"text", gtk_label_get_text(GTK_LABEL(label_))}};
}

}  // namespace orvanel::app::history_window
