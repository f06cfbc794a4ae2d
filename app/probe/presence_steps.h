// What the probe's presence commands share between their headless run on virtual time and
// their run with real windows on the GLib loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/presence/agent_cursor.h"
#include "app/presence/glow_pill.h"
#include "app/presence/screens.h"
#include "app/probe/probe_setup.h"
#include "app/voice/chats/chat_store.h"
#include "base/json.h"

namespace orvanel::app::probe {

// The loop, the screens, how `wait` lets time pass and how `pointer` moves the pointer
// (empty where the pointer is the real one).
struct PresenceDriver {
  MainLoop& loop;
  presence::Screens& screens;
  std::function<void(double seconds)> wait;
  std::function<void(presence::Point)> setPointer;
};

struct PillSetup {
  bool passive = false;
  bool reduceMotion = false;
  std::optional<double> charWidth;
  std::string markPath;
};

// Prints the usage of the presence commands with the complaint; returns the usage status.
int presenceUsage(const std::string& command, const std::string& why);

// Runs the pill's steps on a pill made over `host`; `attach` sees the pill once made.
int runPillSteps(const PillSetup& setup, const std::vector<Json>& steps, PresenceDriver& driver,
                 presence::PanelHost& host, const std::function<void(presence::GlowPill&)>& attach = {});
// Runs the cursor's steps on a cursor whose overlays get windows from `makeHost`.
int runCursorSteps(const std::vector<Json>& steps, PresenceDriver& driver, presence::OverlayHostFactory makeHost,
                   const std::function<void(presence::AgentCursor&)>& attach = {});

// Runs the home panel's steps on a panel over `store` whose window is `window`; what the page
// would receive and what would open are printed.
int runHomeSteps(const ProbeContext& context, app::ChatStore& store, const std::string& skillsRoot,
                 const std::vector<Json>& steps, PresenceDriver& driver, presence::PanelHost& window);

// `home` with its real window on the display: `run` gets the driver and the window; 1 with
// "cannot open display" when there is none.
int runHomeWindows(const std::function<int(PresenceDriver&, presence::PanelHost&)>& run);

// `pill` or `cursor` with real windows on the display; 1 with "cannot open display" when
// there is none.
int runPresenceWindows(const std::string& command, const PillSetup& setup, const std::vector<Json>& steps);

}  // namespace orvanel::app::probe
