/*
 * Renders one named page to a PNG file and reports the result through the finish seam. run()
 * checks the page and section, then the display, and only then makes a window; web pages are
 * captured a set delay after they report ready, while the notch is drawn state by state without a
 * web page. The ended_ flag is shared by the success, failure and watchdog paths, so the first of
 * them to finish decides the result. The work is spread over loop tasks, so this object must stay
 * alive until finish is called.
 */
#include "app/surfaces/snapshot/surface_snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <utility>

namespace orvanel::app::surfaces {

// Creates each missing folder from the outside in. For "/a/b/c.png" the parent is "/a/b", and the
// loop makes "/a", then "/a/b". A bare file name or a file directly under the root needs no
// folder.
std::error_code makeParentFolders(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  const std::string parent = path.substr(0, slash);
  std::size_t at = parent.front() == '/' ? 1 : 0;
  while (at <= parent.size()) {
    const auto next = parent.find('/', at);
    const std::string prefix = parent.substr(0, next);
    at = next == std::string::npos ? parent.size() + 1 : next + 1;
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    // Saved at once, because the stat call below may overwrite errno.
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    // When something other than a folder holds the name, the error reads as "not a directory"
    // instead of "file exists".
    return std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category());
  }
  return {};
}

SurfaceSnapshot::SurfaceSnapshot(std::string page, std::string path, std::optional<std::string> section,
                                 SnapshotSeams seams)
    : page_(std::move(page)),
      path_(std::move(path)),
      section_(std::move(section)),
      seams_(std::move(seams)),
      self_(std::make_shared<SurfaceSnapshot*>(this)) {}

SurfaceSnapshot::~SurfaceSnapshot() {
  *self_ = nullptr;
  self_.reset();
}

std::string snapshotUnknownPage(const std::string& page) {
  return "Unknown page " + page + ": choose home, home:skills, settings, notch or onboarding.";
}

std::string snapshotUnknownSection(const std::string& section) {
  std::string names;
  const std::vector<SettingsSection>& sections = allSettingsSections();
  for (std::size_t index = 0; index < sections.size(); ++index) {
    // The last name is joined with " or " and the others with commas, giving "general, voice, …
    // account or about".
    if (index > 0) names += index + 1 == sections.size() ? " or " : ", ";
    names += settingsSectionName(sections[index]);
  }
  return "Unknown Settings section " + section + ": choose " + names + ".";
}

void SurfaceSnapshot::fail(const std::string& line) {
  // Later failures are dropped, so finish is called once and keeps the first message.
  if (ended_) return;
  ended_ = true;
  seams_.finish(1, line);
}

void SurfaceSnapshot::run() {
  if (seams_.silenceSounds) seams_.silenceSounds();
  std::weak_ptr<SurfaceSnapshot*> weak = self_;
  // The watchdog is not cancelled on success; when it fires after the end, fail() returns early.
  seams_.loop->runAfter(seconds(kSnapshotWatchdogSeconds), [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->fail(kSnapshotNotReady);
  });

  // Checks that need no window come first, so they answer without a display too.
  std::optional<SettingsSection> section;
  if (page_ == "settings") {
    if (section_) {
      section = settingsSectionNamed(*section_);
      if (!section) return fail(snapshotUnknownSection(*section_));
    }
  } else if (page_ == "home" || page_ == "home:skills") {
    // Made below, once windows can be made.
  } else if (page_ == "notch") {
    // Rendered below, once windows (and so screens) can be made.
  } else if (page_ != "onboarding") {
    return fail(snapshotUnknownPage(page_));
  }
  if (seams_.displayUsable && !seams_.displayUsable()) return fail(seams_.displayProblem);

  if (page_ == "notch") return renderNotch(0);

  if (page_ == "home" || page_ == "home:skills") {
    const std::optional<std::string> fragment =
        page_ == "home:skills" ? std::optional<std::string>("skills") : std::nullopt;
    if (seams_.makeHome) home_ = seams_.makeHome(fragment);
    // Capturing needs a WebSurface, so a missing home and one with another kind of surface end in
    // the same failure.
    auto* web = home_ ? dynamic_cast<WebSurface*>(&home_->surface()) : nullptr;
    if (!web) return fail(kSnapshotHomeMissing);
    // Set before show(), so that a page which becomes ready quickly is not missed.
    home_->onReady = [weak, web] {
      if (const auto self = weak.lock(); self && *self) (*self)->captureAfter(*web, kHomeCaptureDelay);
    };
    home_->show();
    return;
  }

  if (page_ == "onboarding") {
    onboarding_ = std::make_unique<WebSurface>(seams_.toolkit->makeWebView(), "onboarding");
    WindowStyle style;
    style.width = 720;
    style.height = 520;
    style.titled = false;
    onboardingWindow_ = seams_.toolkit->makeWindow(style);
    onboardingWindow_->setContentSize(style.width, style.height);
    onboardingWindow_->setContent(onboarding_->view());
    // Placed far off the usual screen area; together with showing it unfocused and lowering it,
    // this keeps the window out of the user's way.
    onboardingWindow_->move(-4000, -4000);
    onboarding_->onReady = [weak] {
      if (const auto self = weak.lock(); self && *self) (*self)->captureAfter(*(*self)->onboarding_, kOnboardingCaptureDelay);
    };
    // For this page the section argument is the scene name, with "welcome" when none is given.
    onboarding_->send(Json{{"type", "state"}, {"state", {{"scene", section_.value_or("welcome")}, {"soundOn", false}}}});
    onboardingWindow_->orderFrontWithoutFocus();
    onboardingWindow_->lower();
    return;
  }

  settings_ = seams_.makeSettings();
  if (section) settings_->select(*section);
  settings_->onReady = [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->captureAfter((*self)->settings_->surface(), kSettingsCaptureDelay);
  };
  settings_->show();
}

void SurfaceSnapshot::captureAfter(WebSurface& surface, double delay) {
  std::weak_ptr<SurfaceSnapshot*> weak = self_;
  // The surface belongs to an object this snapshot owns, so the bare pointer is used only after
  // the weak handle shows that the snapshot is alive.
  WebSurface* target = &surface;
  seams_.loop->runAfter(seconds(delay), [weak, target] {
    const auto self = weak.lock();
    if (!self || !*self || (*self)->ended_) return;
    target->webView().capture([weak](Capture capture) {
      const auto alive = weak.lock();
      if (!alive || !*alive) return;
      // An empty image counts as failure, with the capture's own error text when it has one.
      if (capture.png.empty()) return (*alive)->fail(capture.error.empty() ? kSnapshotNoImage : capture.error);
      (*alive)->save(capture.png);
    });
  });
}

void SurfaceSnapshot::save(const std::vector<std::uint8_t>& png) {
  // When write() returns false it has already reported the failure through fail().
  if (ended_ || !write(path_, png)) return;
  ended_ = true;
  seams_.finish(0, "");
}

bool SurfaceSnapshot::write(const std::string& path, const std::vector<std::uint8_t>& png) {
  if (const std::error_code made = makeParentFolders(path)) {
    fail(made.message());
    return false;
  }
  if (const std::error_code written = seams_.write(path, png)) {
    fail(written.message());
    return false;
  }
  seams_.printLine("Snapshot: " + path);
  return true;
}

// Draws one state, then calls itself for the next from a loop task. Success is reported only after
// the last state; a failure stops the chain and leaves the images already written.
void SurfaceSnapshot::renderNotch(std::size_t index) {
  if (ended_) return;
  if (index >= std::size(kNotchStates)) {
    ended_ = true;
    seams_.finish(0, "");
    return;
  }
  // Made for the first state and reused, so each later state is entered from the one before.
  if (!pill_ && seams_.makePill) pill_ = seams_.makePill();
  if (!pill_) return fail(kSnapshotNotchMissing);
  const std::string state = kNotchStates[index];
  pill_->enter(state);
  std::weak_ptr<SurfaceSnapshot*> weak = self_;
  seams_.loop->runAfter(seconds(kNotchCaptureDelay), [weak, index, state] {
    const auto self = weak.lock();
    if (!self || !*self || (*self)->ended_) return;
    SurfaceSnapshot& snapshot = **self;
    const std::optional<std::vector<std::uint8_t>> png = snapshot.pill_->render();
    if (!png || png->empty()) return snapshot.fail(kSnapshotNotchMissing);
    if (!snapshot.write(notchStatePath(snapshot.path_, state), *png)) return;
    snapshot.renderNotch(index + 1);
  });
}

std::string notchStatePath(const std::string& output, const std::string& state) {
  const std::size_t slash = output.rfind('/');
  const std::size_t dot = output.rfind('.');
  // The dot must belong to the file name and not be its first character after a slash. With state
  // "x", "out/n.png" gives "out/n-x.png", while "out.d/n" has no extension and gives
  // "out.d/n-x.png".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? output.substr(0, dot) : output) + "-" + state + ".png";
}

}  // namespace orvanel::app::surfaces
