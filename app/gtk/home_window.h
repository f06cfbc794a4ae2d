// The home panel on GTK: its window, a keyable panel that takes the mouse, with a WebKit
// view of the page "home" filling it; and a home panel of its own for the snapshot mode.
//
// Main thread only; GTK must be initialised first.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/loop/main_loop.h"
#include "app/core/process/desktop_opener.h"
#include "app/gtk/gtk_screens.h"
#include "app/gtk/presence_views.h"
#include "app/presence/home_panel.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/bridge/window.h"
#include "app/surfaces/snapshot/surface_snapshot.h"
#include "app/chats/chat_store.h"

namespace orvanel::app::gtk {

struct HomeWindow {
  std::unique_ptr<CanvasWindow> window;
  std::unique_ptr<surfaces::WebSurface> surface;
};

// The window and the page ("home", with `fragment` when given) the home panel is made with.
HomeWindow makeHomeWindow(GtkScreens& screens, surfaces::SurfaceToolkit& toolkit,
                          const std::optional<std::string>& fragment = std::nullopt);

// The snapshot mode's home panel: over the chats the app would open, read-only, on the
// display's screens. Null when the chat folder cannot be opened.
class SnapshotHomePanel final : public surfaces::SnapshotHome {
 public:
  // Every reference must outlive the panel.
  static std::unique_ptr<SnapshotHomePanel> make(MainLoop& loop, surfaces::SurfaceToolkit& toolkit,
                                                 DesktopOpener& opener, ChatStoreSetup chats, std::string skillsRoot,
                                                 const std::optional<std::string>& fragment);
  ~SnapshotHomePanel() override;

  surfaces::OnboardingSurface& surface() override { return panel_->surface(); }
  void show() override { panel_->show(); }

 private:
  SnapshotHomePanel() = default;

  std::unique_ptr<ChatStore> store_;
  std::unique_ptr<GtkScreens> screens_;
  std::unique_ptr<CanvasWindow> window_;
  std::unique_ptr<presence::HomePanel> panel_;
};

}  // namespace orvanel::app::gtk
