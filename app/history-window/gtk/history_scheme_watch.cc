// The History window's scheme from GTK's settings.
#include "app/history-window/gtk/history_scheme_watch.h"

#include <gtk/gtk.h>

#include <string>

#include "app/history-window/gtk/gtk_appearance.h"
#include "app/history-window/gtk/history_window_rules.h"

namespace orvanel::app::history_window {

// Works out the light or dark scheme from GTK's appearance and passes it to a callback after a
// change. One handler serves both watched settings and reads the whole appearance afresh, so
// neither notification needs to carry a value.
ColorScheme HistorySchemeWatch::current() {
  const draw::Appearance appearance = currentGtkAppearance();
  return schemeFor(appearance.preferDark, appearance.themeName);
}

HistorySchemeWatch::HistorySchemeWatch(std::function<void(ColorScheme)> changed)
    : changed_(std::move(changed)) {
  GtkSettings* settings = gtk_settings_get_default();
  // GTK has no default settings object without a default screen; both handler ids then stay 0 and
  // nothing is ever reported.
  if (!settings) return;
  const auto handler = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
    auto* watch = static_cast<HistorySchemeWatch*>(self);
    watch->changed_(current());
  });
  themeHandler_ = g_signal_connect(settings, "notify::gtk-theme-name", handler, this);
  preferDarkHandler_ =
      g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", handler, this);
}

// The settings object outlives this one and its handlers hold a raw `this`, so they must be
// disconnected here.
HistorySchemeWatch::~HistorySchemeWatch() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (themeHandler_) g_signal_handler_disconnect(settings, themeHandler_);
  if (preferDarkHandler_) g_signal_handler_disconnect(settings, preferDarkHandler_);
}

}  // namespace orvanel::app::history_window
