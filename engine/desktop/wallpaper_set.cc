// "wallpaper_set": one picture on every display, chosen by path or among the installed
// pictures no display shows, proven by reading every display back; on a refusal or a
// failed read-back the previous pictures go back and the reply says whether they held.
#include <filesystem>
#include <set>

#include "base/json_members.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/desktop/standard_path.h"
#include "engine/desktop/wallpaper.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kReadBackTimeoutMs = 1'500;

// A failure after the change began, with the keys that say what it left behind.
Json changeFailure(std::string_view code, std::string_view message, bool dispatched, bool attempted,
                   bool held) {
  Json reply = failure(code, message);
  reply["operation"] = "wallpaper_set";
  reply["commit_dispatched"] = dispatched;
  reply["rollback_attempted"] = attempted;
  reply["rollback_verified"] = held;
  reply["retry_safe"] = held;
  return reply;
}

// Puts each previous picture back on the first `count` displays, going on past a refusal;
// true when every display accepted.
bool restorePictures(Desktop& desktop, const std::vector<std::string>& previous,
                     const std::vector<Json>& options, std::size_t count) {
  bool accepted = true;
  for (std::size_t display = 0; display < count; ++display) {
    if (desktop.setDesktopPicture(display, previous[display], options[display])) accepted = false;
  }
  return accepted;
}

}  // namespace

Json wallpaperSet(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const MonotonicTime started = desktop.clock().monotonicNow();

  const std::size_t displays = desktop.activeDisplays().size();
  if (displays == 0)
    return failure("wallpaper_screen_unavailable", "the X server reports no display");
  std::vector<std::string> previous;
  for (const std::optional<std::string>& picture : currentDesktopPictures(desktop, displays)) {
    if (!picture) {
      return failure("wallpaper_state_unavailable",
                     "this desktop offers no picture setting that names every display's "
                     "current picture");
    }
    previous.push_back(*picture);
  }

  std::string chosen;
  std::string selection;
  if (const std::optional<std::string> path = jsonString(request, "path")) {
    if (!path->starts_with("/"))
      return failure("invalid_wallpaper_path", "wallpaper path must be absolute");
    chosen = absoluteStandardPath(*path);
    selection = "explicit";
  } else {
    const std::set<std::string> shown(previous.begin(), previous.end());
    for (const std::string& candidate : installedWallpaperCandidates(desktop)) {
      if (!shown.contains(candidate)) {
        chosen = candidate;
        break;
      }
    }
    if (chosen.empty()) {
      return failure("wallpaper_candidate_unavailable",
                     "no different installed desktop picture was available");
    }
    selection = "automatic_installed";
  }
  if (!wallpaperFileIsSafe(chosen)) {
    return failure("invalid_wallpaper_file",
                   "wallpaper must be an existing regular png, jpg, jpeg, or heic file");
  }

  bool changed = false;
  for (const std::string& picture : previous) changed = changed || picture != chosen;
  Json reply{{"operation", "wallpaper_set"},
             {"selection", selection},
             {"wallpaper", chosen},
             {"wallpaper_name", std::filesystem::path(chosen).stem().string()},
             {"previous_wallpaper", previous.front()},
             {"previous_wallpapers", previous},
             {"display_count", displays},
             {"changed", changed}};
  if (jsonIsTrue(request, "dry_run")) {
    reply["status"] = "planned";
    reply["dry_run"] = true;
    reply["verified"] = false;
    return ok(std::move(reply));
  }

  std::vector<Json> options;
  for (std::size_t display = 0; display < displays; ++display)
    options.push_back(desktop.desktopPictureOptions(display));
  for (std::size_t display = 0; display < displays; ++display) {
    const std::optional<std::string> refusal =
        desktop.setDesktopPicture(display, chosen, options[display]);
    if (!refusal) continue;
    // The displays before this one took the new picture; nothing changed before the first.
    const bool dispatched = display > 0;
    const bool held = !dispatched || restorePictures(desktop, previous, options, display);
    return changeFailure("wallpaper_set_failed", *refusal, dispatched, dispatched, held);
  }
  if (desktopImagesMatch(desktop, std::vector<std::string>(displays, chosen), kReadBackTimeoutMs)) {
    reply["status"] = "verified";
    reply["verified"] = true;
    reply["exactly_once"] = true;
    reply["commit_dispatched"] = changed;
    reply["elapsed_ms"] =
        std::chrono::duration<double, std::milli>(desktop.clock().monotonicNow() - started).count();
    return ok(std::move(reply));
  }
  const bool held = restorePictures(desktop, previous, options, displays) &&
                    desktopImagesMatch(desktop, previous, kReadBackTimeoutMs);
  return changeFailure("wallpaper_verification_failed",
                       "the desktop's picture setting did not read back the requested picture "
                       "on every display",
                       true, true, held);
}

}  // namespace orvanel::engine
