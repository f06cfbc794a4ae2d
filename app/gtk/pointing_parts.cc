// The pointing neighbours of the shell.
#include "app/gtk/pointing_parts.h"

#include "base/base64.h"

namespace orvanel::app::gtk {

Json pointedContextJson(const screen::PointedSnapshot& snapshot) {
  Json images = Json::array();
  for (const std::string& jpeg : snapshot.images) images.push_back(base64Encode(jpeg));
  return Json{{"text", snapshot.text}, {"images", images}};
}

void PointedCapture::capture(ports::Rect rect,
                             std::function<void(ports::PointedSnapshot)> completion) {
  inner_.capture(rect,
                 [rect, completion = std::move(completion)](screen::PointedSnapshot snapshot) {
                   completion(ports::PointedSnapshot{rect, pointedContextJson(snapshot)});
                 });
}

}  // namespace orvanel::app::gtk
