// What the probe's presence commands share between their headless run on virtual time and
// their run with real windows on the GLib loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/presence/agent_cursor.h"
#include "app/draw/fake_screens.h"
#include "app/presence/glow_pill.h"
#include "app/draw/screens.h"
#include "app/presence/thinking_trace.h"
#include "app/testing/probe/probe_setup.h"
#include "app/chats/chat_store.h"
#include "base/json.h"

namespace orvanel::app::probe {

// The loop, the screens, how `wait` lets time pass and how `pointer` moves the pointer
// (empty where the pointer is the real one).
struct PresenceDriver {
  MainLoop& loop;
  draw::Screens& screens;
  std::function<void(double seconds)> wait;
  std::function<void(draw::Point)> setPointer;
};

// The shared options of the presence commands.
struct ScreenOptions {
  std::vector<draw::Screen> screens{draw::plainScreen({0, 0, 1280, 800}, 1)};
  std::optional<std::array<double, 3>> notch;
  bool windows = false;
};

// Reads `--screens` or `--notch` at `arguments[i]`; false with `why` set when malformed;
// `taken` tells whether the word was one of them.
bool readScreenOption(const std::vector<std::string>& arguments, std::size_t& i, ScreenOptions& options,
                      bool& taken, std::string& why);
// Applies `--notch` to the main screen.
void applyNotch(ScreenOptions& options);
// The JSON objects of `words` from `first` on; empty with `why` set when one is not.
std::vector<Json> readSteps(const std::vector<std::string>& words, std::size_t first, std::string& why);
// The loop's time when the running command started, and seconds on the loop's clock since.
extern MonotonicTime commandStart;
double loopSeconds(const MainLoop& loop);
Json rectArray(const draw::Rect& r);
Json pointArray(draw::Point p);
std::optional<draw::Rect> readRect(const Json& value);
// Writes `bytes` to `path`; whether it worked.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The seconds of a `wait` step: a number from 0 to one day, else nothing.
std::optional<double> waitSeconds(const Json& step);
// Writes a drawn picture to `out` and prints `{"event":event,"bytes":N,"t"}`, or
// `{"event":event,"none":true,"t"}` when nothing was drawn; false with `why` set when the
// file cannot be written.
bool writePictureStep(const char* event, const std::optional<std::vector<std::uint8_t>>& png,
                      const std::string& out, const MainLoop& loop, std::string& why);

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

// `thinking`: the thinking card's steps, headless on virtual time or, with --windows, in
// its real window.
int runThinkingCommand(const std::vector<std::string>& arguments);
// Runs the thinking card's steps on a card over `host`; `attach` sees the card once made.
int runThinkingSteps(bool passive, const std::vector<Json>& steps, PresenceDriver& driver, presence::PanelHost& host,
                     const std::function<void(presence::ThinkingTrace&)>& attach = {});
// `thinking` with its real window; 1 with "cannot open display" when there is none.
int runThinkingWindows(bool passive, const std::vector<Json>& steps);

// `pill` or `cursor` with real windows on the display; 1 with "cannot open display" when
// there is none.
int runPresenceWindows(const std::string& command, const PillSetup& setup, const std::vector<Json>& steps);

}  // namespace orvanel::app::probe
