// The notice's popup window over its model.
#include "app/gtk/notice_window.h"

#include "app/presence/notice_view.h"

namespace orvanel::app::gtk {

NoticeWindow::NoticeWindow(MainLoop& loop, GtkScreens& screens)
    : window_(CanvasWindow::Kind::kOverlay, screens, presence::Panel::kWidth,
              presence::Panel::kHeight),
      model_(loop, screens, window_) {
  window_.paint = [this](cairo_t* cr) { presence::drawNotice(cr, model_); };
  // Nothing in the notice moves between shows.
  window_.damage = [] { return std::optional<draw::Rect>(); };
}

NoticeWindow::~NoticeWindow() { window_.paint = nullptr; }

void NoticeWindow::show(const std::string& title, const std::string& body,
                        std::optional<double> hideAfter) {
  model_.show(title, body, hideAfter);
}

void NoticeWindow::hide(double after) { model_.hide(after); }

}  // namespace orvanel::app::gtk
