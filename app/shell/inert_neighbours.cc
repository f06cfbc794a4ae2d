// The inert neighbours' few members with more than one line.
#include "app/shell/inert_neighbours.h"

#include "app/hands/hands.h"

namespace orvanel::app::shell {

// Builds the JSON forms of points and rectangles for the call log, the placeholder history menu
// and the scripted conversation's start; the two members log their call before acting.
Json pointJson(ports::Point point) { return Json{{"x", point.x}, {"y", point.y}}; }

// An empty optional becomes JSON null, which keeps it distinct from a rectangle of zeros.
Json rectJson(const std::optional<ports::Rect>& rect) {
  if (!rect) return nullptr;
  return Json{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

std::shared_ptr<ports::Menu> InertHistoryMenu::makeMenu() {
  log_.record("HistoryMenu.makeMenu");
  auto menu = std::make_shared<ports::Menu>();
  ports::MenuItem missing;
  missing.title = "History isn't part of this build yet.";
  missing.enabled = false;
  menu->items.push_back(std::move(missing));
  return menu;
}

void ScriptedLive::start() {
  log_.record("Live.start");
  // The client may be null, and then starting does no more than log.
  if (hands_) hands_->start();
}

}  // namespace orvanel::app::shell
