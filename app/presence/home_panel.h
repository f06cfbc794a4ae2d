// HomePanel: the home window that hangs under the pill and hosts the "home" page. It pushes
// the page a whole "home" message on every refresh (chats, taught skills, the running task
// with its steps) and a "thread" message for the open thread, acts on every page message,
// debounces store changes, and makes thumbnails of result pictures off the loop thread.
// Everything that leaves the panel leaves through its callbacks. Loop thread only; the
// panel's timers and late thumbnails do nothing once it is gone.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/core/process/desktop_opener.h"
#include "app/presence/panel_host.h"
#include "app/presence/result_thumbnail.h"
#include "app/draw/screens.h"
#include "app/ports/pill_ports.h"
#include "app/surfaces/bridge/onboarding_surface.h"
#include "app/chats/chat_store.h"
#include "base/json.h"

namespace orvanel::app::presence {

enum class HomeTab { kChats, kSkills, kRunning };
const char* homeTabName(HomeTab tab);
std::optional<HomeTab> homeTabNamed(const std::string& name);

inline constexpr double kHomeWidth = 420, kHomeHeight = 560;
// The panel's two bottom corners are rounded by this much; its top edge meets the pill.
inline constexpr double kHomeCornerRadius = 24;
inline constexpr double kHomeRefreshDelay = 0.15;

class HomePanel final : public ports::HomePort {
 public:
  // Every reference must outlive the panel. `skillsRoot` is the skills folder; the store's
  // change callback becomes the panel's debounced refresh.
  HomePanel(MainLoop& loop, draw::Screens& screens, ChatStore& store, std::unique_ptr<surfaces::OnboardingSurface> surface,
            PanelHost& window, DesktopOpener& opener, std::string skillsRoot);
  ~HomePanel() override;
  HomePanel(const HomePanel&) = delete;
  HomePanel& operator=(const HomePanel&) = delete;

  void show() override;
  void hide() override;
  void progress(const std::string& text) override;
  std::optional<draw::Rect> screenRect() const override;
  void select(HomeTab tab);
  // One page message: its type and the whole message object.
  void receive(const std::string& type, const Json& payload);

  // Raised after the page posted "ready".
  std::function<void()> onReady;
  // Opens a result file; by default as `openResultSafely` does.
  std::function<void(const std::string& path)> openResult;
  // Opens `path` with the user's default application when that runs nothing: a folder, or
  // a regular file that is neither executable nor a desktop launcher, as its file address;
  // anything else that exists (a link, a program, a launcher, a device) opens its folder.
  static void openResultSafely(DesktopOpener& opener, const std::string& path);

  // Waits for the thumbnails being made (they then arrive on the loop).
  void finishBackgroundWork() { worker_.drain(); }

  surfaces::OnboardingSurface& surface() { return *surface_; }
  const std::optional<std::string>& selected() const { return selected_; }
  const std::optional<HomeTab>& requestedTab() const { return requestedTab_; }
  const std::optional<std::string>& runningId() const { return runningId_; }
  const Json& steps() const { return steps_; }
  const Json& skills() const { return skills_; }
  const std::map<std::string, std::string>& thumbnails() const { return thumbnails_; }

 private:
  void refresh();
  void scheduleRefresh();
  void fetchSkills();
  void startThumbnails();
  const ChatMessage* currentTask(std::string& title) const;

  MainLoop& loop_;
  draw::Screens& screens_;
  ChatStore& store_;
  std::unique_ptr<surfaces::OnboardingSurface> surface_;
  PanelHost& window_;
  DesktopOpener& opener_;
  std::string skillsRoot_;
  draw::Rect frame_{0, 0, kHomeWidth, kHomeHeight};

  std::optional<std::string> selected_;
  std::optional<HomeTab> requestedTab_;
  Json skills_ = Json::array();
  std::map<std::string, std::string> thumbnails_;
  std::set<std::string> loadingThumbnails_;
  TaskId refreshWork_ = 0;
  std::optional<std::string> runningId_;
  Json steps_ = Json::array();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  BackgroundWorker worker_;
};

}  // namespace orvanel::app::presence
