// TeachContext: the live feed of a demonstration to the speech model. Activity lines go out
// together every 2 s as one "[screen activity]" item; screen snapshots (at the start, on
// milestones, when the user starts speaking, after 20 s of silence) go out as a 1280-pixel
// overview, with a red ring at the pointer and a sharper close-up for the user's speech.
// At most six snapshot items stay in the conversation; all are deleted when teaching ends.
//
// Every call is made on the loop thread and every sink is called there. Screenshots run on
// the feed's own queue, each into a new file of a private folder of the feed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/teach/teach_feed_rules.h"
#include "app/teach/teach_queue.h"
#include "app/teach/teach_recorder.h"
#include "base/environment.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app {

// One picture of an item: JPEG bytes and the detail the model looks at it with ("low" for
// the overview, "high" for the close-up).
struct TeachFeedImage {
  std::string jpeg;
  std::string detail;
};

struct TeachContextSetup {
  // The realtime conversation's item calls.
  std::function<void(const std::string& id, const std::string& text, const std::vector<TeachFeedImage>& images)>
      addContext;
  std::function<void(const std::string& id)> deleteItem;
  // The engine's screenshot (see teachEngineScreenshot).
  TeachScreenshot screenshot;
  // Decides where the private folder is made: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp
  // (each only when absolute).
  Environment environment;
  // The screenshot queue: a thread of its own when not set.
  std::function<std::unique_ptr<TeachQueue>(const std::string& name)> makeQueue;
};

class TeachContext {
 public:
  // `loop` and `desktop` must outlive the feed.
  TeachContext(MainLoop& loop, platform::Desktop& desktop, TeachContextSetup setup);
  // Removes the feed's private folder.
  ~TeachContext();
  TeachContext(const TeachContext&) = delete;
  TeachContext& operator=(const TeachContext&) = delete;

  // Begins feeding: the timers and the start snapshot.
  void start();
  // Ends feeding: the waiting lines, then every snapshot item deleted.
  void stop();
  void action(const std::string& line);
  void milestone(const std::string& line);
  void userSpeaking();

  struct Shared;

 private:
  void flush();
  void snapshot(const std::string& occasion, bool pointer);

  MainLoop& loop_;
  platform::Desktop& desktop_;
  std::shared_ptr<Shared> shared_;
  TeachFeedBook book_;
  std::vector<TaskId> timers_;
};

}  // namespace orvanel::app
