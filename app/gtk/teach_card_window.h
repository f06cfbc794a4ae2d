// TeachCardWindow: the teaching card on screen. A borderless keyable panel, kept above other
// windows on every workspace and out of task lists, that draws the card model with its cairo
// view, places itself where the model says, forwards clicks to the model and holds the
// Improve field as a real text entry. It takes the keyboard only after Improve was pressed,
// until the card's next mode switch.
//
// Main thread only; GTK must be initialised first. The card and the screens must outlive
// the window.
#pragma once

#include <functional>
#include <memory>

#include "app/gtk/gtk_screens.h"
#include "app/gtk/keyable_panel.h"
#include "app/gtk/pixel_loader_widget.h"
#include "app/gtk/window_shape.h"
#include "app/ports/neighbours.h"
#include "app/teach/teach_card.h"
#include "app/teach/teach_card_view.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::gtk {

class TeachCardWindow {
 public:
  TeachCardWindow(TeachCard& card, GtkScreens& screens);
  ~TeachCardWindow();
  TeachCardWindow(const TeachCardWindow&) = delete;
  TeachCardWindow& operator=(const TeachCardWindow&) = delete;

  GtkWindow* window() const { return panel_.window(); }
  // Brings the window in line with the model: shown or hidden, size, place, focus, entry.
  void refresh();

 private:
  static int draw(GtkWidget* widget, void* cr, void* self);
  static int pressed(GtkWidget* widget, void* event, void* self);
  static void activated(GtkWidget* entry, void* self);
  static void changed(GtkWidget* entry, void* self);

  TeachCard& card_;
  GtkScreens& screens_;
  KeyablePanel panel_{true};
  GtkWidget* fixed_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* entry_ = nullptr;
  std::unique_ptr<PixelLoaderWidget> loaderView_;
  unsigned tickId_ = 0;
  std::unique_ptr<WindowShape> shape_;
  bool keyed_ = false;
  bool syncing_ = false;
};

// The app delegate's teaching card: the card model in its window, its buttons reaching the
// delegate's callbacks and its place given to the recorder as the rectangle whose clicks are
// not recorded. `playKey` plays the sound of a raised hand.
class WindowTeachCard final : public ports::TeachCardPort {
 public:
  WindowTeachCard(MainLoop& loop, GtkScreens& screens, std::function<void()> playKey);
  ~WindowTeachCard() override;

  void showRecording() override { card_.showRecording(); }
  void showLearning(const std::string& detail) override { card_.showLearning(detail); }
  void showLearned(const std::string& name, const std::string& hint) override { card_.showLearned(name, hint); }
  void showFailed(const std::string& message) override { card_.showFailed(message); }
  void raiseHand(const std::string& question) override { card_.raiseHand(question); }
  void lowerHand() override { card_.lowerHand(); }
  void hide(double after) override { card_.hide(after); }
  Rect screenRect() const override { return card_.screenRect(); }

  app::TeachCard& card() { return card_; }

 private:
  PangoTextMeasurer measurer_;
  app::TeachCard card_;
  TeachCardWindow window_;
};

}  // namespace orvanel::app::gtk
