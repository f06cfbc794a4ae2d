// Assembles the app's presence on the display, or its inert stand-ins without one.
#include "app/compose/presence_assembly.h"

#include "app/gtk/gtk_screens.h"
#include "app/gtk/notice_window.h"
#include "app/gtk/pointing_parts.h"
#include "app/gtk/teach_card_window.h"
#include "app/presence/agent_cursor.h"
#include "app/presence/glow_pill.h"
#include "app/presence/right_command_tap.h"
#include "app/presence/thinking_trace.h"
#include "platform/input/listener_selection.h"
#include "platform/input/x11/x11_input_listener.h"

namespace orvanel::app::compose {

PresenceAssembly::PresenceAssembly(const AppEnvironment& environment, shell::AppParts& parts,
                                   const std::shared_ptr<EffectSounds>& sounds, gtk::X11EscapeMonitors& monitors,
                                   ports::PermissionsPort& permissions)
    : listenerLoop_(environment.loop), localInput_(monitors) {
  MainLoop& loop = environment.loop;
  gtk::GtkScreens* screens = environment.screens;
  if (screens != nullptr) {
    pillView_ = std::make_unique<gtk::PillView>(*screens);
    presence::GlowPillOptions pillOptions;
    pillOptions.markPath = environment.config.paths().resources + "/mark.png";
    auto pill = std::make_unique<presence::GlowPill>(loop, *screens, *parts.sounds, pillView_->window(), pillOptions);
    pillView_->attach(*pill);
    presence::GlowPill* pillModel = pill.get();
    reduceMotion_ =
        std::make_unique<gtk::ReduceMotionSetting>([pillModel](bool reduce) { pillModel->setReduceMotion(reduce); });
    parts.pill = std::move(pill);
    auto cursor = std::make_unique<presence::AgentCursor>(loop, *screens, [screens](const draw::Screen& screen) {
      return std::make_unique<gtk::CanvasWindow>(gtk::CanvasWindow::Kind::kOverlay, *screens, screen.frame.width,
                                                 screen.frame.height);
    });
    presence::AgentCursor* cursorModel = cursor.get();
    cursor->onOverlay = [cursorModel, &loop](int number) { gtk::bindCursorOverlay(*cursorModel->overlay(number), loop); };
    parts.cursor = std::move(cursor);
    parts.panel = std::make_unique<gtk::NoticeWindow>(loop, *screens);
    traceView_ = std::make_unique<gtk::ThinkingTraceWindow>(*screens);
    auto steps = std::make_unique<presence::ThinkingTrace>(loop, *screens, traceView_->window(), true);
    traceView_->attach(*steps);
    parts.steps = std::move(steps);
  } else {
    parts.pill = std::make_unique<shell::InertGlowPill>(silent_);
    parts.cursor = std::make_unique<shell::InertAgentCursor>(silent_);
    parts.panel = std::make_unique<shell::InertPanel>(silent_);
    parts.steps = std::make_unique<shell::InertThinkingTrace>(silent_);
  }
  // The gestures hear the whole display through the input listener (the simulated user on
  // a simulated desktop), and the app's own windows while that cannot be installed.
  presence::RightCommandTap::Seams seams;
  seams.loop = &loop;
  seams.trace = environment.trace;
  seams.accessibilityTrusted = [&permissions] { return permissions.accessibility(); };
  Result<std::unique_ptr<platform::input::InputListener>> listener =
      platform::input::listenerFromEnvironment(environment.environment, listenerLoop_);
  if (listener.ok()) {
    seams.listener = std::move(listener).value();
  } else {
    environment.trace("gestures: " + listener.error());
    seams.listener = std::make_unique<platform::input::x11::X11InputListener>(
        lookup(environment.environment, "DISPLAY").value_or(""));
  }
  if (screens != nullptr) seams.localMonitor = &localInput_;
  parts.rightCommand = std::make_unique<presence::RightCommandTap>(std::move(seams));
  if (screens != nullptr) {
    parts.pointingOverlay = std::make_unique<gtk::StrokeOverlay>();
  } else {
    parts.pointingOverlay = std::make_unique<shell::InertPointingOverlay>(silent_);
  }
  parts.pointedCapture = std::make_unique<gtk::PointedCapture>(loop, *environment.desktop);
  // The teaching card on the display; inert without one.
  if (screens != nullptr) {
    std::weak_ptr<EffectSounds> keySounds = sounds;
    auto card = std::make_unique<gtk::WindowTeachCard>(loop, *screens, [keySounds] {
      if (auto effects = keySounds.lock()) effects->effects().play(app::Sound::kKey);
    });
    teachCard_ = card.get();
    parts.teachCard = std::move(card);
  } else {
    parts.teachCard = std::make_unique<shell::InertTeachCard>(silent_);
  }
}

}  // namespace orvanel::app::compose
