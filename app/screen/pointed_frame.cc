// The display frame grabber.
#include "app/screen/pointed_frame.h"

#include "app/screen/jpeg_picture.h"

namespace orvanel::app::screen {

// Captures one region and carries it through a grab that spans two threads. start() opens the
// source on the grab's queue, each event is posted back to that queue for take(), and the first
// outcome reaches finish(), which posts the completion to the loop. Queue tasks own the stream and
// the finished flag, loop tasks own the timer, so neither needs a lock.
std::unique_ptr<FrameStream> DesktopFrameSource::open(const FrameRequest& request,
                                                      std::function<void(FrameEvent)> emit) {
  std::optional<platform::RgbaImage> picture = desktop_.captureScreen(request.region);
  // The picture must match the region exactly at four bytes a pixel: a 100 by 50 region needs
  // 20,000 bytes.
  const bool usable =
      picture && picture->width == static_cast<std::int64_t>(request.region.width) &&
      picture->height == static_cast<std::int64_t>(request.region.height) &&
      picture->pixels.size() == static_cast<std::size_t>(picture->width * picture->height * 4);
  if (usable) {
    emit(FrameEvent{false, FrameStatus::kComplete, std::move(picture)});
  } else {
    emit(FrameEvent{true, FrameStatus::kNone, std::nullopt});
  }
  // The single event is already out, so this stream has nothing to stop. It must still be
  // non-null: start() takes null as failure and would finish without a picture before the queued
  // frame is taken.
  return std::make_unique<FrameStream>();
}

std::shared_ptr<PointedFrame> PointedFrame::make(MainLoop& loop, FrameSource& source,
                                                 FrameRequest request, Completion completion,
                                                 std::unique_ptr<SerialQueue> queue) {
  return std::shared_ptr<PointedFrame>(
      new PointedFrame(loop, source, request, std::move(completion), std::move(queue)));
}

PointedFrame::PointedFrame(MainLoop& loop, FrameSource& source, FrameRequest request,
                           Completion completion, std::unique_ptr<SerialQueue> queue)
    : loop_(loop),
      source_(source),
      request_(request),
      completion_(std::move(completion)),
      queue_(std::move(queue)) {
  if (!queue_) queue_ = std::make_unique<ThreadSerialQueue>("orvanel.pointed-frame");
}

PointedFrame::~PointedFrame() {
  // Runs on the loop thread: every reference taken elsewhere is released there.
  stopTimer();
  // Joins the grab's thread before the stream and the flags it uses go.
  queue_.reset();
}

void PointedFrame::releaseOnLoop(std::shared_ptr<PointedFrame> self) {
  if (!self) return;
  // Fetched before the post, which moves `self` away.
  MainLoop& loop = self->loop_;
  loop.post([self = std::move(self)] {});
}

void PointedFrame::stopTimer() {
  // Zero means no timer is pending, so the several paths that end a grab can each call this.
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = 0;
}

void PointedFrame::start() {
  // Queued work and the stream's callback hold only weak references, so neither keeps a dropped
  // grab alive.
  const std::weak_ptr<PointedFrame> weak = weak_from_this();
  queue_->post([weak] {
    std::shared_ptr<PointedFrame> self = weak.lock();
    if (!self || self->finished_) return releaseOnLoop(std::move(self));
    std::unique_ptr<FrameStream> stream =
        self->source_.open(self->request_, [weak](FrameEvent event) {
          if (std::shared_ptr<PointedFrame> grab = weak.lock()) {
            // Events may arrive on any thread. Posting them keeps take() on the queue and stops
            // finish() from destroying the stream inside that stream's own callback.
            grab->queue_->post([weak, event = std::move(event)]() mutable {
              std::shared_ptr<PointedFrame> again = weak.lock();
              if (again) again->take(std::move(event));
              releaseOnLoop(std::move(again));
            });
            releaseOnLoop(std::move(grab));
          }
        });
    if (!stream) {
      self->finish(std::nullopt);
    } else if (!self->finished_) {
      self->stream_ = std::move(stream);
    }
    releaseOnLoop(std::move(self));
  });
  timer_ = loop_.runAfter(seconds(kFrameTimeout), [weak] {
    if (const std::shared_ptr<PointedFrame> self = weak.lock()) {
      // This timer has fired, so its id is forgotten before a later stopTimer() could cancel it.
      self->timer_ = 0;
      self->cancel();
    }
  });
}

void PointedFrame::cancel() {
  const std::weak_ptr<PointedFrame> weak = weak_from_this();
  queue_->post([weak] {
    std::shared_ptr<PointedFrame> self = weak.lock();
    if (self) self->finish(std::nullopt);
    releaseOnLoop(std::move(self));
  });
}

void PointedFrame::abandon() {
  stopTimer();
  cancel();
}

void PointedFrame::stop() {
  stopTimer();
  queue_->close();
  // The thread is done with the stream now; destroying it stops its events.
  stream_.reset();
}

void PointedFrame::take(FrameEvent event) {
  if (finished_) return;
  if (event.stopped) return finish(std::nullopt);
  // An idle, blank or pictureless frame is skipped and the grab goes on waiting; the time-out
  // bounds that wait.
  if (event.status != FrameStatus::kComplete || !event.image) return;
  const std::optional<platform::RgbaImage> scaled =
      scaledImage(*event.image, request_.width, request_.height);
  if (!scaled) return finish(std::nullopt);
  finish(jpegBytes(*scaled));
}

void PointedFrame::finish(std::optional<std::string> jpeg) {
  // The first outcome wins: a time-out or cancel queued behind a finished picture does nothing.
  if (finished_) return;
  finished_ = true;
  stream_.reset();
  // The task holds a strong reference, so the grab lives until its completion has run, and the
  // timer is stopped on the loop, the one thread that touches it.
  loop_.post([self = shared_from_this(), completion = std::move(completion_),
              jpeg = std::move(jpeg)]() mutable {
    self->stopTimer();
    completion(std::move(jpeg));
  });
}

}  // namespace orvanel::app::screen
