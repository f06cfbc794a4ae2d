// PointedFrame: one picture of one region of one display, handed over as JPEG bytes. It
// opens a frame stream on a FrameSource, waits for the first complete frame, scales and
// encodes it, stops the stream and answers once on the loop. It gives up after 2.0 s, on
// a stream error and when cancelled, answering then without bytes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "platform/desktop/desktop.h"

namespace orvanel::app::screen {

// What one grab asks for: the region in global points (integral) and the output size.
struct FrameRequest {
  std::uint32_t display = 0;
  platform::Rect region;
  int width = 1;
  int height = 1;
};

enum class FrameStatus { kComplete, kIdle, kBlank, kSuspended, kStarted, kNone };

// One event of a frame stream: a frame (with its status and picture, which a frame may
// lack) or the stream's stop with an error.
struct FrameEvent {
  bool stopped = false;
  FrameStatus status = FrameStatus::kNone;
  std::optional<platform::RgbaImage> image;
};

// A running stream; destroying it stops it.
class FrameStream {
 public:
  virtual ~FrameStream() = default;
};

// Where grabs get their frames. open() runs on the grab's thread; `emit` may be called from
// any thread, during open() too, until the stream is destroyed.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Nothing when the stream cannot be registered.
  virtual std::unique_ptr<FrameStream> open(const FrameRequest& request,
                                            std::function<void(FrameEvent)> emit) = 0;
};

// The desktop's source: one capture of the region through the desktop layer, as one
// complete frame, or a stop when the desktop returns no picture.
class DesktopFrameSource final : public FrameSource {
 public:
  explicit DesktopFrameSource(platform::Desktop& desktop) : desktop_(desktop) {}
  std::unique_ptr<FrameStream> open(const FrameRequest& request,
                                    std::function<void(FrameEvent)> emit) override;

 private:
  platform::Desktop& desktop_;
};

// The grab's time limit, in seconds.
inline constexpr double kFrameTimeout = 2.0;

class PointedFrame : public std::enable_shared_from_this<PointedFrame> {
 public:
  using Completion = std::function<void(std::optional<std::string> jpeg)>;

  // `source` and `loop` must outlive the grab; its work runs on `queue` (a thread of its
  // own named "orvanel.pointed-frame" when none is given). The completion runs once on
  // the loop for every grab that was started or cancelled. The grab is only ever
  // destroyed on the loop thread: its work hands the references it holds back to the
  // loop, so its own thread never ends up with the last one.
  static std::shared_ptr<PointedFrame> make(MainLoop& loop, FrameSource& source,
                                            FrameRequest request, Completion completion,
                                            std::unique_ptr<SerialQueue> queue = nullptr);
  ~PointedFrame();

  // Starts the grab and its 2.0 s time-out. Call on the loop thread, once.
  void start();
  // Ends the grab without a picture. Any thread.
  void cancel();
  // What an owner calls on the loop thread before letting the grab go: stops its time-out
  // there and ends the grab without a picture.
  void abandon();
  // Ends the grab's work for good, on the loop thread: drops its waiting work and waits for
  // the piece running on its thread. Afterwards the grab never touches its source again, so
  // the source may go; a completion already handed to the loop may still run there.
  void stop();

 private:
  PointedFrame(MainLoop& loop, FrameSource& source, FrameRequest request, Completion completion,
               std::unique_ptr<SerialQueue> queue);
  void take(FrameEvent event);
  void finish(std::optional<std::string> jpeg);
  void stopTimer();
  // Releases a reference taken off the loop thread on the loop, where the grab may end.
  static void releaseOnLoop(std::shared_ptr<PointedFrame> self);

  MainLoop& loop_;
  FrameSource& source_;
  const FrameRequest request_;
  Completion completion_;
  // Touched on the loop thread only.
  TaskId timer_ = 0;
  // Touched on the grab's queue only.
  std::unique_ptr<FrameStream> stream_;
  bool finished_ = false;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvanel::app::screen
