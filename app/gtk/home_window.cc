#include "app/gtk/home_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "app/gtk/webkit_view.h"

namespace orvanel::app::gtk {
namespace {

// Clears what the page repaints before it is drawn there. The view's background is
// transparent and the page's nearly opaque, so each frame went over the last one: with
// nothing else clearing the window's pixels (the view repaints alone), text the page
// removed at a tab switch stayed on screen. The page covers the panel's material, rounded
// corners included.
gboolean clearBeforeDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;  // the page draws as usual
}

// The page's own paper colour (home.css), whole. WebKit lays each repainted part of the page
// over what it showed there before; the page's nearly opaque paper let the text it removed at
// a tab switch show through. Without a compositor the panel is opaque anyway, so the view
// paints the paper whole under the page; with one it stays see-through.
void matchCompositing(GdkScreen* screen, GtkWidget* view) {
  const GdkRGBA paper{250 / 255.0, 249 / 255.0, 1.0, 1.0};
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), gdk_screen_is_composited(screen) ? &clear : &paper);
}

}  // namespace

HomeWindow makeHomeWindow(GtkScreens& screens, surfaces::SurfaceToolkit& toolkit,
                          const std::optional<std::string>& fragment) {
  HomeWindow made;
  made.window = std::make_unique<CanvasWindow>(CanvasWindow::Kind::kPanel, screens, presence::kHomeWidth,
                                               presence::kHomeHeight);
  // The page is clicked and typed into: the window takes the mouse where the pill's does not.
  made.window->setIgnoresMouse(false);
  dressHomeWindow(*made.window);
  std::shared_ptr<surfaces::WebView> view = toolkit.makeWebView();
  if (auto* web = dynamic_cast<WebKitView*>(view.get())) {
    gtk_overlay_add_overlay(GTK_OVERLAY(made.window->overlay()), web->widget());
    g_signal_connect(web->widget(), "draw", G_CALLBACK(clearBeforeDraw), nullptr);
    GdkScreen* screen = gtk_widget_get_screen(web->widget());
    matchCompositing(screen, web->widget());
    // Disconnected by GLib when the view goes.
    g_signal_connect_object(screen, "composited-changed", G_CALLBACK(+[](GdkScreen* changed, gpointer view) {
                              matchCompositing(changed, GTK_WIDGET(view));
                            }),
                            web->widget(), static_cast<GConnectFlags>(0));
    gtk_widget_show(web->widget());
  }
  made.surface = std::make_unique<surfaces::WebSurface>(std::move(view), "home", fragment);
  return made;
}

std::unique_ptr<SnapshotHomePanel> SnapshotHomePanel::make(MainLoop& loop, surfaces::SurfaceToolkit& toolkit,
                                                           DesktopOpener& opener, ChatStoreSetup chats,
                                                           std::string skillsRoot,
                                                           const std::optional<std::string>& fragment) {
  chats.readOnly = true;
  Result<std::unique_ptr<ChatStore>> store = ChatStore::open(std::move(chats));
  if (!store.ok()) return nullptr;
  std::unique_ptr<SnapshotHomePanel> made(new SnapshotHomePanel());
  made->store_ = std::move(store).value();
  made->screens_ = std::make_unique<GtkScreens>();
  HomeWindow home = makeHomeWindow(*made->screens_, toolkit, fragment);
  made->window_ = std::move(home.window);
  made->panel_ = std::make_unique<presence::HomePanel>(loop, *made->screens_, *made->store_, std::move(home.surface),
                                                       *made->window_, opener, std::move(skillsRoot));
  SnapshotHomePanel* self = made.get();
  made->panel_->onReady = [self] {
    if (self->onReady) self->onReady();
  };
  return made;
}

SnapshotHomePanel::~SnapshotHomePanel() {
  // The panel and its page go before the window that holds the page's view.
  panel_.reset();
  window_.reset();
}

}  // namespace orvanel::app::gtk
