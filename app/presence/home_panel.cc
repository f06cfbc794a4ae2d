// The home panel: placement, refresh and its debounce, skills, running steps, thumbnails
// and the page's messages.
#include "app/presence/home_panel.h"

#include <sys/stat.h>

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "app/core/files/bounded_file.h"
#include "app/presence/glow_pill.h"
#include "app/draw/notch_geometry.h"
#include "app/draw/rects.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/data/surface_data.h"
#include "app/teach/skill_appearance.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::presence {
namespace {

// Turns store changes, task steps and page messages into fresh state for the page. Most paths end
// in refresh(), which rebuilds the "home" message from the store and the cached skills_,
// thumbnails_ and steps_, then starts thumbnails for results that have none; each one that arrives
// schedules another refresh. In the other direction, receive() acts on the page's messages through
// the store, the window and the callbacks. Work that can finish late holds a weak_ptr to alive_
// and returns once that has expired, because `this` is then gone.
std::string blankTrimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  // Both ends are inclusive, hence the + 1: "  hi \n" has first 2 and last 3, which gives 2
  // characters, "hi".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string fileUri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return "";
  std::string out = uri;
  g_free(uri);
  return out;
}

bool endsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const char* homeTabName(HomeTab tab) {
  switch (tab) {
    case HomeTab::kChats: return "chats";
    case HomeTab::kSkills: return "skills";
    case HomeTab::kRunning: return "running";
  }
  return "chats";
}

// Searches through homeTabName, so the two directions cannot disagree; the match is exact, and
// "Chats" gives nullopt. A new tab must be added to this list as well.
std::optional<HomeTab> homeTabNamed(const std::string& name) {
  for (HomeTab tab : {HomeTab::kChats, HomeTab::kSkills, HomeTab::kRunning}) {
    if (name == homeTabName(tab)) return tab;
  }
  return std::nullopt;
}

HomePanel::HomePanel(MainLoop& loop, draw::Screens& screens, ChatStore& store,
                     std::unique_ptr<surfaces::OnboardingSurface> surface, PanelHost& window, DesktopOpener& opener,
                     std::string skillsRoot)
    : loop_(loop), screens_(screens), store_(store), surface_(std::move(surface)), window_(window), opener_(opener),
      skillsRoot_(std::move(skillsRoot)) {
  window_.setContentSize(kHomeWidth, kHomeHeight);
  openResult = [this](const std::string& path) { openResultSafely(opener_, path); };
  const std::string root = skillsRoot_;
  loadSkills = [root](std::function<void(const Json&)> completion) {
    completion(surfaces::SurfaceData::skills(root));
  };
  std::weak_ptr<bool> alive = alive_;
  surface_->onMessage = [this, alive](const std::string& type, const Json& body) {
    if (!alive.expired()) receive(type, body);
  };
  store_.onChange = [this, alive] {
    if (!alive.expired()) scheduleRefresh();
  };
}

HomePanel::~HomePanel() {
  *alive_ = false;
  if (refreshWork_) loop_.cancel(refreshWork_);
  // The store outlives the panel and may still report changes, so it gets a callback that does
  // nothing in place of the one that captured `this`.
  store_.onChange = [] {};
}

void HomePanel::show() {
  if (const std::optional<draw::Screen> main = screens_.mainScreen()) {
    // At most 60% of the screen's height: a 900-point screen gives 540, a 1080-point one would
    // give 648 and is held to 560.
    const double height = std::min(0.6 * main->frame.height, kHomeHeight);
    const std::optional<draw::NotchGeometry> notch = draw::NotchGeometry::read(*main);
    const draw::Rect reference = notch ? notch->closed : main->frame;
    // y grows upwards and the origin is the bottom-left corner, so the height is subtracted to
    // hang the panel from the pill: a pill edge at 860 and a height of 540 put y at 320.
    frame_ = {draw::midX(reference) - kHomeWidth / 2, GlowPill::bottomEdge(*main) - height, kHomeWidth, height};
    window_.setContentSize(kHomeWidth, height);
    window_.setOrigin({frame_.x, frame_.y});
  }
  // Refreshing before the fetch shows the chats with the skills already cached; the fetch
  // refreshes again when its list arrives.
  refresh();
  fetchSkills();
  window_.orderFront();
}

void HomePanel::hide() { window_.orderOut(); }

std::optional<draw::Rect> HomePanel::screenRect() const {
  if (!window_.isVisible()) return std::nullopt;
  return frame_;
}

void HomePanel::select(HomeTab tab) {
  // With no thread selected, the refresh sends just the "home" message, so no "thread" message
  // follows the tab change.
  selected_.reset();
  requestedTab_ = tab;
  refresh();
  if (tab == HomeTab::kSkills) fetchSkills();
}

const ChatMessage* HomePanel::currentTask(std::string& title) const {
  for (const ChatThread& thread : store_.threads()) {
    for (const ChatMessage& message : thread.messages) {
      if (message.role == "task" && message.status == ChatStatus::kRunning) {
        title = message.text;
        return &message;
      }
    }
  }
  return nullptr;
}

// Adding a step marks the one before it done: "Open" then "Save" leaves Open done and Save not
// done. Text that arrives while no task runs is dropped, and a different task id starts an empty
// list.
void HomePanel::progress(const std::string& text) {
  std::string title;
  const ChatMessage* task = currentTask(title);
  if (!task) return;
  if (task->taskId != runningId_) {
    runningId_ = task->taskId;
    steps_ = Json::array();
  }
  if (!steps_.empty()) steps_.back()["done"] = true;
  steps_.push_back(Json{{"text", text}, {"done", false}});
  refresh();
}

void HomePanel::refresh() {
  std::optional<Json> running;
  std::string title;
  if (const ChatMessage* task = currentTask(title)) {
    // progress() has already stored the id when it calls here, so its new step survives; the list
    // is cleared just when another task has taken over.
    if (task->taskId != runningId_) {
      runningId_ = task->taskId;
      steps_ = Json::array();
    }
    running = Json{{"title", title}, {"steps", steps_}};
  } else {
    runningId_.reset();
    steps_ = Json::array();
  }
  Json message{{"type", "home"}, {"home", surfaces::SurfaceData::home(store_, skills_, thumbnails_, running)}};
  if (requestedTab_) {
    message["tab"] = homeTabName(*requestedTab_);
    // The tab goes out with one message only; repeating it would pull the user back to that tab on
    // every later refresh.
    requestedTab_.reset();
  }
  // A web page keeps the reply being typed across the update; the thread's update applies
  // only while its reply field is there.
  auto* web = dynamic_cast<surfaces::WebSurface*>(surface_.get());
  if (web) {
    web->updateHome(message, false);
  } else {
    surface_->send(message);
  }
  if (selected_) {
    if (const std::optional<ChatThread> thread = store_.thread(selected_)) {
      const Json update{{"type", "thread"}, {"thread", surfaces::SurfaceData::thread(*thread)}};
      if (web) {
        web->updateHome(update, true);
      } else {
        surface_->send(update);
      }
    }
  }
  startThumbnails();
}

void HomePanel::scheduleRefresh() {
  // Each change restarts the wait, so a burst becomes one refresh: changes at 0, 0.1 and 0.2 s
  // refresh once, at 0.35 s. A refreshWork_ of 0 means that nothing is pending.
  if (refreshWork_) loop_.cancel(refreshWork_);
  std::weak_ptr<bool> alive = alive_;
  refreshWork_ = loop_.runAfter(seconds(kHomeRefreshDelay), [this, alive] {
    if (alive.expired()) return;
    refreshWork_ = 0;
    refresh();
  });
}

void HomePanel::startThumbnails() {
  // A set, because several threads may name the same result file.
  std::set<std::string> results;
  for (const ChatThread& thread : store_.threads()) {
    if (thread.result) results.insert(*thread.result);
  }
  for (const std::string& path : results) {
    struct stat info;
    if (thumbnails_.contains(path) || loadingThumbnails_.contains(path) || path.empty() || path[0] != '/' ||
        ::stat(path.c_str(), &info) != 0) {
      continue;
    }
    // Marked before the job starts, since refresh() can come back here while the worker is still
    // busy with this path.
    loadingThumbnails_.insert(path);
    std::weak_ptr<bool> alive = alive_;
    // The worker gets the loop by reference and leaves the panel's members alone; they are touched
    // only in the posted task, on the loop thread.
    MainLoop& loop = loop_;
    worker_.run([this, alive, path, &loop] {
      std::string thumbnail = makeResultThumbnail(path);
      loop.post([this, alive, path, thumbnail = std::move(thumbnail)] {
        if (alive.expired()) return;
        loadingThumbnails_.erase(path);
        // Stored whatever the outcome, so the path is not tried again and the refresh scheduled
        // next does not start the same job over.
        thumbnails_[path] = thumbnail;
        scheduleRefresh();
      });
    });
  }
}

void HomePanel::fetchSkills() {
  if (!loadSkills) return;
  std::weak_ptr<bool> alive = alive_;
  loadSkills([this, alive](const Json& items) {
    if (alive.expired()) return;
    Json result = Json::array();
    if (items.is_array()) {
      for (const Json& item : items) {
        const std::string id = jsonStringOr(item, "id", "");
        if (SkillAppearance::isArchive(id)) continue;
        std::optional<Json> read;
        // The id becomes a folder name, so one with a slash or a leading dot, such as "a/b" or
        // "..", is not used to build a path; the listed item is shown as it came.
        if (!id.empty() && id.find('/') == std::string::npos && id[0] != '.') {
          if (const std::optional<std::string> text = readBoundedFile(skillsRoot_ + "/" + id + "/skill.json",
                                                                      surfaces::kSkillFileLimit)) {
            Result<Json> parsed = parseJsonDocument(*text);
            if (parsed && parsed.value().is_object()) {
              // The folder's id replaces any id in the file, so that runSkill finds the skill
              // under the id the list gave.
              read = std::move(parsed).value();
              (*read)["id"] = id;
            }
          }
        }
        result.push_back(surfaces::SurfaceData::skillPayload(read ? *read : item));
      }
    }
    skills_ = std::move(result);
    refresh();
  });
}

void HomePanel::openResultSafely(DesktopOpener& opener, const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a link is neither folder nor plain file here, whatever it
  // points to, and its parent folder is opened.
  if (::lstat(path.c_str(), &info) != 0) return;
  const bool folder = S_ISDIR(info.st_mode);
  const bool plainFile = S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 &&
                         !endsWith(path, ".desktop");
  if (folder || plainFile) {
    opener.open(fileUri(path));
    return;
  }
  // Something that could run or is not a file: its folder instead.
  std::string parent = path.substr(0, path.find_last_of('/'));
  // For "/tool" the last slash is at 0 and the parent comes out empty, which stands for the root.
  if (parent.empty()) parent = "/";
  opener.open(fileUri(parent));
}

void HomePanel::receive(const std::string& type, const Json& payload) {
  if (type == "ready") {
    fetchSkills();
    refresh();
    if (onReady) onReady();
    return;
  }
  // With a read-only store only "ready" is acted on; every message below is dropped, "close" and
  // "quit" included.
  if (store_.readOnly()) return;
  const std::optional<std::string> id = jsonString(payload, "id");
  if (type == "openThread") {
    if (!id) return;
    const std::optional<ChatThread> thread = store_.thread(*id);
    if (!thread) return;
    selected_ = *id;
    surface_->send(Json{{"type", "thread"}, {"thread", surfaces::SurfaceData::thread(*thread)}});
  } else if (type == "openResult") {
    if (!id) return;
    const std::optional<ChatThread> thread = store_.thread(*id);
    struct stat info;
    // Only an absolute path that exists now goes on; stat follows links, so a link whose target is
    // gone stops here.
    if (!thread || !thread->result || thread->result->empty() || (*thread->result)[0] != '/' ||
        ::stat(thread->result->c_str(), &info) != 0) {
      return;
    }
    if (openResult) openResult(*thread->result);
  } else if (type == "askAgain") {
    if (!id) return;
    const std::optional<ChatThread> thread = store_.thread(*id);
    if (!thread) return;
    for (const ChatMessage& message : thread->messages) {
      // Asks again with the thread's first user message, not its latest; a thread without one does
      // nothing.
      if (message.role == "user") {
        if (onAsk) onAsk(message.text);
        return;
      }
    }
  } else if (type == "reply") {
    const std::optional<std::string> text = jsonString(payload, "text");
    // Trimming only decides whether the reply is blank; onReply gets the text as typed.
    if (!id || !text || blankTrimmed(*text).empty() || !store_.thread(*id)) return;
    selected_ = *id;
    store_.selectSession(*id);
    if (onReply) onReply(*id, *text);
    // Read again after onReply, so that messages the handler added to the thread reach the page.
    if (const std::optional<ChatThread> thread = store_.thread(*id)) {
      surface_->send(Json{{"type", "thread"}, {"thread", surfaces::SurfaceData::thread(*thread)}});
    }
  } else if (type == "deleteThread") {
    if (!id) return;
    if (store_.deleteThread(*id)) {
      // Cleared before the refresh, which would otherwise look up the deleted thread.
      if (selected_ == *id) selected_.reset();
      refresh();
    }
  } else if (type == "runSkill") {
    if (!id) return;
    // The name comes from the panel's cached list rather than from the page's message; an id that
    // is not in the list asks nothing.
    for (const Json& skill : skills_) {
      if (jsonStringOr(skill, "id", "") != *id) continue;
      const std::optional<std::string> name = jsonString(skill, "name");
      if (name && onAsk) {
        onAsk("Run my taught skill " + *name + " (id: " + *id + "). Ask me for any missing inputs.");
      }
      return;
    }
  } else if (type == "stopTask") {
    if (onStop) onStop();
  } else if (type == "settings") {
    if (onSettings) onSettings();
  } else if (type == "activityHistory") {
    if (onHistory) onHistory();
  } else if (type == "quit") {
    if (onQuit) onQuit();
  } else if (type == "close") {
    window_.orderOut();
  }
}

}  // namespace orvanel::app::presence
