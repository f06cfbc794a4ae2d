// The day list's look: one style sheet per screen with the rules of both schemes, each
// scoped below a scheme class ("days-light", "days-dark") that the list puts on its root
// widgets, and the colours cairo draws with. Every colour comes from JournalColor.
#pragma once

#include <string>

#include "app/history-window/journal_color.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace orvanel::app::history_window {

// The style sheet's text (both schemes).
std::string daysStyleSheet();
// Adds the style sheet to the default screen once; later calls do nothing.
void installDaysStyle();
// Puts the scheme's class on `root` and takes the other one off.
void applyDaysScheme(GtkWidget* root, ColorScheme scheme);
// Sets the cairo source to `rgb` at `alpha`.
void setSource(cairo_t* cairo, const JournalRgb& rgb, double alpha = 1.0);

}  // namespace orvanel::app::history_window
