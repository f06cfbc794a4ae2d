/*
 * Generates the day list's CSS from JournalColor and installs it for the default screen. The sheet
 * holds the same rules twice, once under each scheme class, so switching schemes means swapping a
 * class with applyDaysScheme() and needs no reload. The class names used in the selectors must
 * match the ones the row and card views put on their widgets. Drawing done with cairo does not see
 * the sheet and takes its colours through setSource() instead.
 */
#include "app/history-window/gtk/days/days_style.h"

#include <gtk/gtk.h>

namespace orvanel::app::history_window {
namespace {

std::string hex(JournalRole role, ColorScheme scheme) {
  return JournalColor::color(role, scheme).hex();
}

// A selector joined to the scope without a space needs both classes on one widget; with a space it
// matches a descendant. For the light scheme, scope + ".days-search" gives
// ".days-light.days-search", so the search box must carry the scheme class itself, while scope + "
// .days-card" gives ".days-light .days-card" and matches cards below such a widget.
std::string rules(ColorScheme scheme) {
  const std::string scope = scheme == ColorScheme::kDark ? ".days-dark" : ".days-light";
  const std::string ink = hex(JournalColor::kInk, scheme);
  const std::string chip = hex(JournalColor::kChip, scheme);
  const std::string line = hex(JournalColor::kLine, scheme);
  const std::string card = hex(JournalColor::kCard, scheme);
  const std::string muted = hex(JournalColor::kMuted, scheme);
  const std::string secondary = hex(JournalColor::kSecondary, scheme);
  const std::string page = hex(JournalColor::kPage, scheme);
  // The red is a fixed colour, the same in both schemes.
  const std::string red = JournalColor::fixed(JournalColor::kRed).hex();
  // Begins with a space and the opening brace, so it is appended straight to a selector. It strips
  // the theme's frame, padding and minimum size, which would otherwise make these buttons larger
  // than their content.
  const std::string plainButton =
      " { background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: "
      "0; "
      "min-width: 0; color: " +
      ink + "; }\n";
  std::string css;
  css += scope + " { color: " + ink + "; }\n";
  css += scope + ".days-search { background-color: " + chip + "; border: 1px solid " + line +
         "; border-radius: 12px; padding: 0 14px; min-height: 40px; }\n";
  css += scope + ".days-search image { color: " + muted + "; }\n";
  css += scope +
         ".days-search entry { background: none; border: none; box-shadow: none; outline: none; "
         "padding: 0; min-height: 0; color: " +
         ink + "; caret-color: " + ink + "; }\n";
  css += scope + ".days-search entry placeholder { color: " + muted + "; }\n";
  css += scope + ".days-status { color: " + muted + "; font-size: 12px; }\n";
  css += scope + " .days-empty { color: " + muted + "; }\n";
  css += scope + " .days-card { background-color: " + card + "; border: 1px solid " + line +
         "; border-radius: 16px; padding: 18px 22px 10px 22px; }\n";
  css += scope + " .days-header" + plainButton;
  css += scope + " .days-header image { color: " + muted + "; }\n";
  css += scope + " .days-day-title { font-size: 15px; font-weight: 600; }\n";
  css += scope + " .days-count { font-size: 12px; color: " + muted + "; }\n";
  css += scope + " .days-row { border-radius: 12px; background-color: transparent; }\n";
  // Hover and highlight tint the row with the ink colour at 3.5% and 8% opacity, so the tint
  // follows the scheme without colours of its own.
  css += scope + " .days-row.hover { background-color: alpha(" + ink + ", 0.035); }\n";
  css += scope + " .days-row.highlight { background-color: alpha(" + ink + ", 0.08); }\n";
  css += scope +
         " .days-time { font-family: \"DejaVu Sans Mono\", monospace; font-size: 12.5px; color: " +
         muted + "; }\n";
  css += scope + " .days-block-title { font-size: 15px; font-weight: 600; color: " + ink + "; }\n";
  css += scope + " .days-chip { font-size: 11px; color: " + muted +
         "; padding: 0 6px; border: 1px solid " + line + "; border-radius: 6px; }\n";
  css += scope + " .days-summary { font-size: 13.5px; color: " + secondary + "; }\n";
  // Two classes outweigh the single one in the rule above, so the muted colour wins over the
  // secondary one for these summaries.
  css += scope + " .days-summary.rules { font-style: italic; color: " + muted + "; }\n";
  css += scope + " .days-initial { background-color: " + chip +
         "; border-radius: 6px; font-size: 10px; "
         "font-weight: 600; color: " +
         ink + "; }\n";
  css += scope + " .days-controls { background-color: alpha(" + chip +
         ", 0.95); border-radius: 8px; "
         "padding: 10px; }\n";
  css += scope + " .days-controls button" + plainButton;
  css += scope + " .days-controls image { color: " + muted + "; }\n";
  // Set on the label itself; the colour the button rule gives is merely inherited by the label and
  // loses to this one.
  css += scope + " .days-controls .days-armed { color: " + red + "; }\n";
  css += scope + " .days-snapshot" + plainButton;
  css += scope + " .days-snapshot .days-snapshot-box { padding: 6px 0; }\n";
  css += scope + " .days-snapshot-heading { font-size: 12.5px; color: " + ink + "; }\n";
  css += scope + " .days-snapshot-text { font-size: 12.5px; color: " + muted + "; }\n";
  css += scope + " .days-divider { background-color: " + line + "; min-height: 1px; }\n";
  css += scope + " .days-gap { font-size: 12px; color: " + muted + "; }\n";
  css += scope + ".days-sheet { background-color: " + page + "; color: " + ink + "; }\n";
  css += scope + ".days-sheet .days-sheet-heading { font-weight: bold; }\n";
  css += scope + ".days-sheet button { color: " + ink + "; }\n";
  return css;
}

}  // namespace

std::string daysStyleSheet() { return rules(ColorScheme::kLight) + rules(ColorScheme::kDark); }

void installDaysStyle() {
  static GtkCssProvider* provider = nullptr;  // kept for the process, as the screen keeps it
  if (provider) return;
  GdkScreen* screen = gdk_screen_get_default();
  // With no screen yet, `provider` stays null, so a later call tries again instead of counting as
  // installed.
  if (!screen) return;
  provider = gtk_css_provider_new();
  const std::string sheet = daysStyleSheet();
  // The length -1 means the text is null-terminated. No error is collected, so a mistake in a rule
  // does not reach the caller.
  gtk_css_provider_load_from_data(provider, sheet.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void applyDaysScheme(GtkWidget* root, ColorScheme scheme) {
  GtkStyleContext* style = gtk_widget_get_style_context(root);
  const bool dark = scheme == ColorScheme::kDark;
  // The opposite class is taken off first; with both present, the rules of both schemes would
  // match. Removing a class that is not there does nothing, so the first call needs no special
  // case.
  gtk_style_context_remove_class(style, dark ? "days-light" : "days-dark");
  gtk_style_context_add_class(style, dark ? "days-dark" : "days-light");
}

// The components go to cairo unscaled, so JournalRgb has to hold them as fractions from 0 to 1.
void setSource(cairo_t* cairo, const JournalRgb& rgb, double alpha) {
  cairo_set_source_rgba(cairo, rgb.red, rgb.green, rgb.blue, alpha);
}

}  // namespace orvanel::app::history_window
