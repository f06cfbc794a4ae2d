// The presence assembler: the pill, the agent's cursor, the notice panel, the thinking card,
// the right-Command gesture, the pointing overlay and capture, and the teaching card; on the
// display's screens, or inert without a display.
#pragma once

#include <memory>
#include <vector>

#include "app/compose/app_environment.h"
#include "app/compose/audio_neighbours.h"
#include "app/gtk/escape_monitors.h"
#include "app/gtk/gtk_local_input_monitor.h"
#include "app/gtk/presence_views.h"
#include "app/gtk/thinking_trace_window.h"
#include "app/presence/loop_listener_adapter.h"
#include "app/shell/app.h"
#include "app/shell/inert_neighbours.h"

namespace orvanel::app::gtk {
class WindowTeachCard;
}

namespace orvanel::app::compose {

class PresenceAssembly {
 public:
  // Fills the pill, cursor, panel, steps, rightCommand, pointingOverlay, pointedCapture and
  // teachCard of `parts`. The pill plays `sounds` (already in the parts), the teaching card
  // its key sound while `sounds` lives; the gesture hears the whole display through the input
  // listener ORVANEL_INPUT chooses, and the app's own windows through `monitors` while that
  // cannot be installed. The environment's desktop must be set; `monitors` and `permissions`
  // must outlive the assembly, and the assembly the parts.
  PresenceAssembly(const AppEnvironment& environment, shell::AppParts& parts,
                   const std::shared_ptr<EffectSounds>& sounds, gtk::X11EscapeMonitors& monitors,
                   ports::PermissionsPort& permissions);

  PresenceAssembly(const PresenceAssembly&) = delete;
  PresenceAssembly& operator=(const PresenceAssembly&) = delete;

  // The teaching card's window; none without a display. Lives as long as the parts.
  gtk::WindowTeachCard* teachCard() const { return teachCard_; }

 private:
  const shell::CallLog silent_;
  // The views outlive the delegate, which owns the models.
  std::unique_ptr<gtk::PillView> pillView_;
  std::unique_ptr<gtk::ThinkingTraceWindow> traceView_;
  std::unique_ptr<gtk::ReduceMotionSetting> reduceMotion_;
  presence::LoopListenerAdapter listenerLoop_;
  gtk::GtkLocalInputMonitor localInput_;
  gtk::WindowTeachCard* teachCard_ = nullptr;
};

}  // namespace orvanel::app::compose
