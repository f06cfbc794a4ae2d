// SurfaceSnapshot: the app's --snapshot mode. It renders one page (the settings page on a
// section, the onboarding on a scene, or the home panel's page) to a PNG file and ends the process: with the line
// "Snapshot: <path>" after the file is in place, or with one line on standard error and
// status 1. A watchdog ends a page that never becomes ready after 25 s. The page "notch"
// writes one file per pill state instead, "<output without extension>-<state>.png", each
// announced by its own "Snapshot: " line, and never the output path itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/bridge/window.h"
#include "app/surfaces/settings/settings_window.h"

namespace orvanel::app::surfaces {

inline constexpr char kSnapshotUsage[] =
    "Usage: --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]";
// The refusal of a page the mode does not render: it names the page and the same pages as
// the usage line.
std::string snapshotUnknownPage(const std::string& page);
// The refusal of a settings section that does not exist: it names it and the sections.
std::string snapshotUnknownSection(const std::string& section);
inline constexpr char kSnapshotNotReady[] = "Surface did not become ready within 25 seconds.";
inline constexpr char kSnapshotNoImage[] = "Snapshot returned no image.";
inline constexpr char kSnapshotHomeMissing[] = "Home has no web surface.";
inline constexpr char kSnapshotNotchMissing[] = "Could not render notch layers.";
inline constexpr double kSnapshotWatchdogSeconds = 25.0;
inline constexpr double kSettingsCaptureDelay = 0.8;
inline constexpr double kHomeCaptureDelay = 0.8;
inline constexpr double kOnboardingCaptureDelay = 1.0;
inline constexpr double kNotchCaptureDelay = 0.8;
// The pill's states as the "notch" page renders them, in order.
inline constexpr const char* kNotchStates[] = {"idle", "hearing", "working", "speaking", "typing"};

// The pill as the "notch" page drives it, rendered headless.
class SnapshotPill {
 public:
  virtual ~SnapshotPill() = default;
  // Closes the typing field, then puts the pill into the named state (one of kNotchStates).
  virtual void enter(const std::string& state) = 0;
  // PNG bytes of the pill's layers as they stand; none when they cannot be rendered.
  virtual std::optional<std::vector<std::uint8_t>> render() = 0;
};

// The home panel as the snapshot drives it: its page's surface, showing it, and the page's
// "ready".
class SnapshotHome {
 public:
  virtual ~SnapshotHome() = default;
  virtual OnboardingSurface& surface() = 0;
  virtual void show() = 0;
  // Raised when the panel's page reported ready.
  std::function<void()> onReady;
};

struct SnapshotSeams {
  MainLoop* loop = nullptr;
  SurfaceToolkit* toolkit = nullptr;
  // Silences every sound of the app for the run.
  std::function<void()> silenceSounds;
  // Whether windows can be made; when not, `displayProblem` is the one line to fail with.
  std::function<bool()> displayUsable;
  std::string displayProblem = "Cannot open display.";
  // A read-only settings window over the account and preferences the app would use.
  std::function<std::unique_ptr<SettingsWindow>()> makeSettings;
  // A home panel over the chats the app would open, read-only, showing the page "home" with
  // the given fragment.
  std::function<std::unique_ptr<SnapshotHome>(const std::optional<std::string>& fragment)> makeHome;
  // The pill the "notch" page renders; made once, on the first state.
  std::function<std::unique_ptr<SnapshotPill>()> makePill;
  // Writes the file in place (staged, synced, renamed); the platform's error otherwise.
  std::function<std::error_code(const std::string& path, const std::vector<std::uint8_t>& png)> write;
  // A line on standard output, flushed.
  std::function<void(const std::string&)> printLine;
  // Ends the process: 0 after success, else 1 with the line on standard error.
  std::function<void(int status, const std::string& line)> finish;
};

class SurfaceSnapshot {
 public:
  SurfaceSnapshot(std::string page, std::string path, std::optional<std::string> section, SnapshotSeams seams);
  ~SurfaceSnapshot();
  SurfaceSnapshot(const SurfaceSnapshot&) = delete;
  SurfaceSnapshot& operator=(const SurfaceSnapshot&) = delete;

  void run();

 private:
  void fail(const std::string& line);
  void captureAfter(WebSurface& surface, double delay);
  void save(const std::vector<std::uint8_t>& png);
  // Renders pill state `index` and the ones after it, then ends the process.
  void renderNotch(std::size_t index);
  // Writes `png` to `path` and announces it; false (after failing) when it could not.
  bool write(const std::string& path, const std::vector<std::uint8_t>& png);

  std::string page_;
  std::string path_;
  std::optional<std::string> section_;
  SnapshotSeams seams_;
  bool ended_ = false;
  std::unique_ptr<SettingsWindow> settings_;
  std::unique_ptr<SnapshotHome> home_;
  std::unique_ptr<SnapshotPill> pill_;
  std::unique_ptr<WebSurface> onboarding_;
  std::unique_ptr<Window> onboardingWindow_;
  std::shared_ptr<SurfaceSnapshot*> self_;
};

// The path of a notch state's file: `output` without its extension, "-", the state, ".png".
std::string notchStatePath(const std::string& output, const std::string& state);

// Makes each missing folder of `path`'s parent as mkdir -p does; the failing call's error.
std::error_code makeParentFolders(const std::string& path);

}  // namespace orvanel::app::surfaces
