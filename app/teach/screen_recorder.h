// ScreenRecorder: films the main display while a demonstration is recorded, five pictures
// a second into numbered H.264 MP4 segments (screen-001.mp4, ...) in the recording folder.
// It names a segment in the recording's log once the segment's first picture is written (a
// segment that never films is removed unnamed, so every segment the log names exists),
// hands a 720-pixel-wide preview to its owner about three times a second, and replaces an
// interrupted stream by a new segment a second later, at most five times. It reaches the
// desktop's streams through their source (ScreenStreamSource), never waiting behind the
// desktop's other calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/log/app_log.h"
#include "app/core/loop/main_loop.h"
#include "app/teach/teach_queue.h"
#include "app/teach/teach_recorder.h"
#include "base/json.h"
#include "platform/desktop/desktop.h"
#include "platform/image/rgba_image.h"

namespace orvanel::app {

class ScreenRecorder final : public TeachVideo {
 public:
  // `loop` and `desktop` must outlive the recorder. `log` and `onPreview` run on the
  // recorder's own thread, which calls `desktop`; stop() and the destructor block on that
  // thread through `waiting`.
  ScreenRecorder(MainLoop& loop, platform::Desktop& desktop, std::string directory,
                 std::function<void(Json event)> log, Trace trace, TeachWaiting waiting = nullptr);
  ~ScreenRecorder() override;

  std::function<void(platform::RgbaImage preview)> onPreview;

  // Loop thread. Without screen-capture permission answers at once "Screen Recording
  // permission isn't granted yet"; otherwise opens the first segment and answers on the loop
  // thread: nothing once its first picture is written, or why the video cannot run (the
  // segment could not be opened, its stream stopped before a picture, or no picture came
  // within 3 s of the start: then nothing is filmed and no segment is left). A start still
  // waiting when stop() comes is not answered.
  void start(std::function<void(std::optional<std::string> message)> completion) override;
  // Stops filming and waits at most 5 s for the current segment to be finished; a filming
  // segment lasts until the stop, its last picture held to then. Not from the recorder's own
  // thread.
  void stop() override;
  std::vector<std::string> segments() const override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The factory the teaching recorder takes: a ScreenRecorder on `desktop`, blocking through
// `waiting`.
TeachVideoFactory screenRecorderFactory(MainLoop& loop, platform::Desktop& desktop, Trace trace,
                                        TeachWaiting waiting = nullptr);

}  // namespace orvanel::app
