// The demonstration recorder: start and stop, the writer queue, frames and the sampler.
#include "app/teach/teach_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "app/core/log/store_safety.h"
#include "app/media/picture_signature.h"
#include "app/teach/teach_activity.h"
#include "app/teach/teach_capture.h"
#include "app/teach/teach_event_log.h"
#include "app/teach/teach_frame_rules.h"
#include "base/random_uuid.h"
#include "platform/image/png_codec.h"

namespace orvanel::app {
namespace {

constexpr const char* kNoTrust = "Teaching needs Accessibility permission for Orvanel Corvantis.";
constexpr const char* kNoFolder = "Couldn't create the teach folder: ";
constexpr const char* kNoMonitor =
    "Couldn't listen to the keyboard and mouse (Accessibility / Input Monitoring).";
constexpr double kTypingPause = 1.5;
// How often the loop reads the rectangle whose clicks are left out.
constexpr double kIgnoredRefresh = 0.25;
// How long the stop waits, from its call, for the input and the last frame (and one under
// way) before it ends them.
constexpr double kStopWait = 0.5;

std::int64_t wallNanoseconds(WallTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool regularFileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A stopped recording's video on its way to finished: its finish is announced when it has
// stopped, and also when the finisher drops it unrun.
class VideoFinishing {
 public:
  VideoFinishing(std::unique_ptr<TeachVideo> video, std::shared_ptr<TeachVideoFinish> finish)
      : video_(std::move(video)), finish_(std::move(finish)) {}
  ~VideoFinishing() { finish_->finish(); }
  VideoFinishing(const VideoFinishing&) = delete;
  VideoFinishing& operator=(const VideoFinishing&) = delete;

  void run() {
    if (video_) video_->stop();
    video_.reset();
    finish_->finish();
  }

 private:
  std::unique_ptr<TeachVideo> video_;
  std::shared_ptr<TeachVideoFinish> finish_;
};

}  // namespace

void TeachVideoFinish::wait() const {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return done_; });
}

bool TeachVideoFinish::done() const {
  const std::lock_guard lock(mutex_);
  return done_;
}

void TeachVideoFinish::finish() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
}

std::vector<std::string> TeachSummary::finishedVideo() const {
  if (videoFinish) videoFinish->wait();
  std::vector<std::string> finished;
  for (const std::string& segment : video) {
    if (regularFileExists(segment)) finished.push_back(segment);
  }
  return finished;
}

// Everything the queues, timers and the desktop's handlers reach. The writer queue's part
// (log, capture, counters, generations, lastURL, lastSignature) is touched only on `queue`;
// `owner` only on the loop thread.
struct TeachRecorder::Shared {
  Shared(MainLoop& loop, platform::Desktop& desktop) : loop(loop), desktop(desktop) {}

  MainLoop& loop;
  platform::Desktop& desktop;
  Trace trace;
  TeachScreenshot screenshot;
  std::unique_ptr<TeachQueue> queue;
  std::unique_ptr<TeachQueue> captureQueue;
  TeachRecorder* owner = nullptr;

  std::atomic<bool> recording{false};
  std::atomic<bool> samplePending{false};
  // The video has shown a picture of this recording: from then on its previews show on the
  // card, and frames are not read back.
  std::atomic<bool> filming{false};

  // The rectangle whose clicks are left out, as the loop last read it from ignoreRect: the
  // input comes on the desktop's listening thread, which must not ask the loop's things.
  std::mutex ignoredMutex;
  platform::Rect ignored;
  bool ignores(platform::Point at) {
    const std::lock_guard<std::mutex> lock(ignoredMutex);
    return at.x >= ignored.x && at.x < ignored.x + ignored.width && at.y >= ignored.y &&
           at.y < ignored.y + ignored.height;
  }
  // While a recording stops: the moment (monotonic nanoseconds of the loop's clock) after
  // which no screenshot is wanted any more; the largest value otherwise.
  std::atomic<std::int64_t> stopBound{std::numeric_limits<std::int64_t>::max()};

  // Writer queue state.
  std::optional<TeachEventLog> log;
  std::string directory;
  std::unique_ptr<TeachCapture> capture;
  std::string lastURL;
  int frames = 0;
  std::optional<MonotonicTime> lastFrame;
  std::optional<std::vector<std::uint8_t>> lastSignature;
  std::uint64_t frameGeneration = 0;
  std::uint64_t flushGeneration = 0;
  // A frame that became due: when (on the loop's monotonic clock and as wall time).
  struct DueFrame {
    MonotonicTime due;
    std::int64_t dueWall = 0;
  };
  // Whether a frame's screenshot is under way, and the frame that became due meanwhile
  // (later ones merge into it).
  bool shooting = false;
  std::optional<DueFrame> waitingFrame;

  double now() const {
    return std::chrono::duration<double>(loop.clock().monotonicNow()).count();
  }

  // Runs `task` on `target` after `seconds` of the loop's clock. Timers are the loop's, so
  // the hop goes through it; `task` checks itself whether it is still wanted.
  void later(double seconds, TeachQueue* target, std::function<void()> task) {
    std::weak_ptr<Shared> weak = self;
    loop.post([weak, seconds, target, task = std::move(task)]() mutable {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (!shared) return;
      shared->loop.runAfter(orvanel::seconds(seconds), [weak, target, task = std::move(task)] {
        if (const std::shared_ptr<Shared> alive = weak.lock()) target->post(task);
      });
    });
  }

  // On the loop thread, with the recorder when it still exists.
  void toOwner(std::function<void(TeachRecorder&)> task) {
    std::weak_ptr<Shared> weak = self;
    loop.post([weak, task = std::move(task)] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (shared && shared->owner) task(*shared->owner);
    });
  }

  // The writer: announces the event, stamps "t" and appends its line (on `queue`).
  void write(Json event) {
    if (std::optional<TeachActivity> activity = teachActivity(event, lastURL)) {
      toOwner([activity = std::move(*activity)](TeachRecorder& recorder) {
        if (recorder.onAction) recorder.onAction(activity.line);
        if (activity.milestone && recorder.onMilestone) recorder.onMilestone(*activity.milestone);
      });
    }
    const std::int64_t at = wallNanoseconds(loop.clock().wallNow());
    if (log) {
      log->write(event, at);
    } else {
      event["t"] = teachTimestamp(at);
    }
  }

  void scheduleFrame(double requested) {
    std::optional<double> since;
    if (lastFrame) since = std::chrono::duration<double>(loop.clock().monotonicNow() - *lastFrame).count();
    const double delay = teachFrameDelay(requested, since);
    const std::uint64_t generation = ++frameGeneration;
    std::weak_ptr<Shared> weak = self;
    later(delay, queue.get(), [weak, generation] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (shared && shared->frameGeneration == generation) shared->captureFrame();
    });
  }

  void scheduleFlush() {
    const std::uint64_t generation = ++flushGeneration;
    std::weak_ptr<Shared> weak = self;
    later(kTypingPause, queue.get(), [weak, generation] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (shared && shared->flushGeneration == generation && shared->capture)
        shared->capture->flushTyping();
    });
  }

  // A sample's screenshot on the capture queue: wanted while the recording runs.
  bool shoot(const std::string& path) {
    const TeachShotWanted wanted = [this] { return recording.load(); };
    return screenshot && screenshot(path, wanted) == TeachShot::kTaken && regularFileExists(path);
  }

  void showFrame(platform::RgbaImage image) {
    auto shown = std::make_shared<platform::RgbaImage>(std::move(image));
    toOwner([shown](TeachRecorder& recorder) {
      if (recorder.onFrame) recorder.onFrame(*shown);
    });
  }

  bool past(MonotonicTime moment) const { return loop.clock().monotonicNow() > moment; }
  bool stopping() const {
    return loop.clock().monotonicNow().count() > stopBound.load();
  }

  // A frame is due now (on `queue`): taken at once, or, while another is under way, kept
  // to be taken after it in place of any frame that was waiting.
  void captureFrame() {
    if (directory.empty()) return;
    lastFrame = loop.clock().monotonicNow();
    const DueFrame frame{*lastFrame, wallNanoseconds(loop.clock().wallNow())};
    if (shooting) {
      waitingFrame = frame;
      return;
    }
    takeFrame(frame);
  }

  // Writes the frame's line, stamped with its due time (on `queue`); `missing` says why no
  // file goes with it.
  void writeFrame(const std::string& name, const DueFrame& frame, const std::optional<std::string>& missing) {
    Json event{{"kind", "frame"}, {"frame", name}};
    if (missing) event["missing"] = *missing;
    if (log) log->write(event, frame.dueWall);
  }

  // Takes a frame's screenshot on the capture queue (from `queue`); its line follows the
  // outcome.
  void takeFrame(const DueFrame& frame) {
    if (frames >= kTeachFrameLimit) return;
    ++frames;
    const std::string name = teachFrameName(frames);
    shooting = true;
    std::weak_ptr<Shared> weak = self;
    const std::string path = directory + "/" + name;
    captureQueue->post([weak, path, name, frame] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (!shared) return;
      const MonotonicTime latest = frame.due + kTeachFrameLateness;
      // Reads only the clock and the stop's bound, which the capture thread may read.
      Shared* reader = shared.get();
      const TeachShotWanted wanted = [reader, latest] { return !reader->past(latest) && !reader->stopping(); };
      std::optional<std::string> missing;
      std::optional<platform::RgbaImage> picture;
      const bool wasWanted = wanted();
      const TeachShot shot = !shared->screenshot ? TeachShot::kFailed
                             : wasWanted         ? shared->screenshot(path, wanted)
                                                 : TeachShot::kCut;
      if (shot == TeachShot::kTaken && !regularFileExists(path)) {
        missing = kTeachFrameFailed;
      } else if (shot == TeachShot::kTaken && shared->past(latest)) {
        // Taken, but of a screen later than the frame's moment: no picture rather than a wrong one.
        (void)::unlink(path.c_str());
        missing = kTeachFrameLate;
      } else if (shot == TeachShot::kTaken) {
        // Once the video films, its previews show on the card and no sampler compares with
        // a frame: the file is not read back.
        if (shared->recording && !shared->filming) {
          Result<platform::RgbaImage> image = platform::readPngFile(path);
          if (image.ok()) picture = std::move(image).value();
        }
      } else if (shot == TeachShot::kTimedOut) {
        missing = kTeachFrameTimedOut;
      } else if (shot == TeachShot::kCut) {
        missing = shared->stopping() && !shared->past(latest) ? kTeachFrameEnded : kTeachFrameLate;
      } else {
        missing = kTeachFrameFailed;
      }
      std::optional<std::vector<std::uint8_t>> signature;
      if (picture) signature = media::pictureSignature(*picture);
      shared->queue->post([weak, name, frame, missing, signature = std::move(signature)] {
        if (const std::shared_ptr<Shared> alive = weak.lock()) alive->frameTaken(name, frame, missing, signature);
      });
      if (picture) shared->showFrame(std::move(*picture));
    });
  }

  // A frame's screenshot has ended (on `queue`): its line, then the frame that waited, if
  // it can still have its picture in time.
  void frameTaken(const std::string& name, const DueFrame& frame, const std::optional<std::string>& missing,
                  const std::optional<std::vector<std::uint8_t>>& signature) {
    if (signature) lastSignature = signature;
    writeFrame(name, frame, missing);
    shooting = false;
    if (!waitingFrame) return;
    const DueFrame next = *waitingFrame;
    waitingFrame.reset();
    if (!past(next.due + kTeachFrameLateness)) {
      takeFrame(next);
    } else if (frames < kTeachFrameLimit) {
      ++frames;
      writeFrame(teachFrameName(frames), next, std::string(kTeachFrameBehind));
    }
  }

  // Whether a frame is under way or waiting (on `queue`).
  bool framesBusy() const { return shooting || waitingFrame.has_value(); }

  // One tick of the sampler (on the capture queue).
  void sample(const std::string& folder) {
    samplePending = false;
    if (!recording || folder.empty()) return;
    const std::string scratch = folder + "/frames/.sample.png";
    if (!shoot(scratch)) return;
    // Read once: compared by its signature, and shown when it is kept.
    Result<platform::RgbaImage> image = platform::readPngFile(scratch);
    if (!image.ok()) return;
    std::vector<std::uint8_t> signature = media::pictureSignature(image.value());
    if (signature.empty()) return;
    auto picture = std::make_shared<platform::RgbaImage>(std::move(image).value());
    std::weak_ptr<Shared> weak = self;
    queue->post([weak, scratch, folder, signature = std::move(signature), picture] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (!shared || !shared->recording || shared->frames >= kTeachFrameLimit) return;
      if (shared->lastSignature && teachSignaturesMatch(*shared->lastSignature, signature)) {
        (void)::unlink(scratch.c_str());
        return;
      }
      ++shared->frames;
      shared->lastSignature = signature;
      const std::string name = teachFrameName(shared->frames);
      const std::string path = folder + "/" + name;
      (void)std::rename(scratch.c_str(), path.c_str());
      shared->write(Json{{"kind", "frame"}, {"frame", name}, {"source", "sample"}});
      shared->showFrame(std::move(*picture));
    });
  }

  std::weak_ptr<Shared> self;
};

TeachRecorder::TeachRecorder(MainLoop& loop, platform::Desktop& desktop, TeachRecorderSetup setup)
    : loop_(loop),
      desktop_(desktop),
      setup_(std::move(setup)),
      root_(teachRoot(setup_.environment, setup_.data)),
      shared_(std::make_shared<Shared>(loop, desktop)) {
  shared_->self = shared_;
  shared_->owner = this;
  shared_->trace = setup_.trace;
  shared_->screenshot = setup_.screenshot;
  auto makeQueue = setup_.makeQueue;
  if (!makeQueue) {
    makeQueue = [waiting = setup_.waiting](const std::string& name) {
      return std::make_unique<ThreadTeachQueue>(name, waiting);
    };
  }
  shared_->queue = makeQueue("teach");
  shared_->captureQueue = makeQueue("teach.capture");
  makeQueue_ = std::move(makeQueue);
}

TeachRecorder::~TeachRecorder() {
  // A video still being finished may need the desktop, which the caller may hold.
  waitThrough(setup_.waiting, [this] { finishing_.clear(); });
  shared_->owner = nullptr;
  if (ignoredRefresh_ != 0) loop_.cancel(ignoredRefresh_);
  if (sampler_ != 0) loop_.cancel(sampler_);
  if (samplerStart_ != 0) loop_.cancel(samplerStart_);
}

std::optional<TeachRecorder::StartFailure> TeachRecorder::start() {
  const Status<> allowed = StoreSafety(setup_.environment, setup_.data).check(root_, "TeachRecorder");
  if (!allowed) return StartFailure{allowed.error(), true};
  if (recording_) return std::nullopt;
  if (!desktop_.accessibilityTrusted()) return StartFailure{kNoTrust};

  const WallTime now = loop_.clock().wallNow();
  const std::optional<std::string> uuid =
      setup_.uuid ? setup_.uuid() : randomUuid(UuidLetters::upper);
  if (!uuid) return StartFailure{std::string(kNoFolder) + "no random bytes could be had"};
  const std::string name = teachFolderName(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(), *uuid);
  Result<TeachEventLog> made = TeachEventLog::create(root_, teachFolder(setup_.data), name);
  if (!made.ok()) return StartFailure{kNoFolder + made.error()};
  directory_ = made.value().directory();

  const std::shared_ptr<Shared> shared = shared_;
  shared->stopBound = std::numeric_limits<std::int64_t>::max();
  shared->filming = false;
  auto log = std::make_shared<TeachEventLog>(std::move(made).value());
  shared->queue->sync([shared, log] {
    shared->directory = log->directory();
    shared->log = std::move(*log);
    std::weak_ptr<Shared> weak = shared;
    shared->capture = std::make_unique<TeachCapture>(
        shared->desktop,
        TeachCapture::Hooks{[weak](Json event) {
                              if (const auto alive = weak.lock()) alive->write(std::move(event));
                            },
                            [weak](double seconds) {
                              if (const auto alive = weak.lock()) alive->scheduleFrame(seconds);
                            },
                            [weak] {
                              if (const auto alive = weak.lock()) alive->scheduleFlush();
                            },
                            [weak] {
                              if (const auto alive = weak.lock()) ++alive->flushGeneration;
                            },
                            nullptr});
    shared->frames = 0;
    shared->shooting = false;
    shared->waitingFrame.reset();
    shared->lastFrame.reset();
    shared->lastSignature.reset();
    ++shared->frameGeneration;
    ++shared->flushGeneration;
  });

  std::weak_ptr<Shared> weak = shared;
  refreshIgnored();
  // The input goes straight from the desktop's listening thread to the writer queue, in
  // the order it happened, however busy the loop is.
  platform::InputMonitorHandlers handlers;
  handlers.delivery = platform::InputMonitorHandlers::Delivery::kListener;
  handlers.onInput = [weak](const platform::UserInput& input) {
    const std::shared_ptr<Shared> alive = weak.lock();
    if (!alive || !alive->recording) return;
    if (input.kind == platform::UserInput::Kind::kButtonDown && alive->ignores(input.location)) return;
    alive->queue->post([weak, input] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (shared && shared->capture) shared->capture->record(input);
    });
  };
  handlers.onDisabled = [this] {
    if (monitor_ && recording_) {
      monitor_->reenable();
      if (setup_.trace) setup_.trace("teach tap re-enabled");
    }
  };
  monitor_ = desktop_.startInputMonitor(std::move(handlers));
  if (!monitor_) {
    shared->queue->sync([shared] { shared->log.reset(); });
    return StartFailure{kNoMonitor};
  }
  activations_ = desktop_.observeActivations([weak](const std::optional<std::string>& app) {
    const std::shared_ptr<Shared> alive = weak.lock();
    if (!alive || !alive->recording) return;
    alive->queue->post([weak, name = app.value_or("")] {
      const std::shared_ptr<Shared> shared = weak.lock();
      if (shared && shared->recording && shared->capture) shared->capture->appActivated(name);
    });
  });

  recording_ = true;
  shared->recording = true;
  ignoredRefresh_ = loop_.runEvery(seconds(kIgnoredRefresh), [this] { refreshIgnored(); });
  started_ = now;
  startedMonotonic_ = loop_.clock().monotonicNow();
  shared->queue->post([weak] {
    const std::shared_ptr<Shared> alive = weak.lock();
    if (!alive || !alive->capture) return;
    Json note{{"kind", "note"}, {"text", "teaching started"}};
    const Json context = alive->capture->context(std::nullopt);
    for (const auto& [key, value] : context.items()) note[key] = value;
    alive->write(std::move(note));
    alive->scheduleFrame(0);
  });

  if (setup_.video) {
    video_ = setup_.video(
        *directory_,
        [weak](Json event) {
          const std::shared_ptr<Shared> alive = weak.lock();
          if (!alive) return;
          alive->queue->post([weak, event = std::move(event)]() mutable {
            if (const std::shared_ptr<Shared> shared = weak.lock()) shared->write(std::move(event));
          });
        },
        [weak](platform::RgbaImage preview) {
          const std::shared_ptr<Shared> alive = weak.lock();
          if (!alive) return;
          alive->filming = true;
          auto shown = std::make_shared<platform::RgbaImage>(std::move(preview));
          alive->toOwner([shown](TeachRecorder& recorder) {
            if (recorder.recording_ && recorder.onFrame) recorder.onFrame(*shown);
          });
        });
  }
  if (setup_.trace) setup_.trace("teach started: " + name);
  if (video_) {
    video_->start([this, weak](std::optional<std::string> message) {
      const std::shared_ptr<Shared> alive = weak.lock();
      if (!alive || !alive->owner || !recording_ || !message) return;
      videoUnavailable(*message);
    });
  } else {
    startSampler();
  }
  return std::nullopt;
}

void TeachRecorder::refreshIgnored() {
  const platform::Rect ignored = ignoreRect ? ignoreRect() : platform::Rect{};
  const std::lock_guard<std::mutex> lock(shared_->ignoredMutex);
  shared_->ignored = ignored;
}

void TeachRecorder::videoUnavailable(const std::string& message) {
  if (setup_.trace) {
    setup_.trace("teach video unavailable (" + message +
                 "); sampling the screen every second instead");
  }
  std::weak_ptr<Shared> weak = shared_;
  shared_->queue->post([weak, message] {
    if (const std::shared_ptr<Shared> alive = weak.lock()) {
      alive->write(Json{{"kind", "note"},
                        {"text", "video unavailable: " + message + "; screenshots every second"}});
    }
  });
  // The video said it cannot film; drop it on a later turn, outside its own completion.
  std::shared_ptr<TeachVideo> dropped(video_.release());
  loop_.post([dropped] {});
  startSampler();
}

void TeachRecorder::startSampler() {
  std::weak_ptr<Shared> weak = shared_;
  const std::string folder = directory_.value_or("");
  auto tick = [weak, folder] {
    const std::shared_ptr<Shared> alive = weak.lock();
    // A tick is not queued while an earlier one still waits or runs.
    if (!alive || alive->samplePending.exchange(true)) return;
    alive->captureQueue->post([weak, folder] {
      if (const std::shared_ptr<Shared> shared = weak.lock()) shared->sample(folder);
    });
  };
  samplerStart_ = loop_.runAfter(seconds(0.5), [this, tick] {
    samplerStart_ = 0;
    tick();
    sampler_ = loop_.runEvery(seconds(1.0), tick);
  });
}

std::optional<TeachSummary> TeachRecorder::stop() {
  if (!recording_ || !directory_) return std::nullopt;
  // Everything the stop waits for (the input made before it, the last frame) is done by
  // then or ended.
  const MonotonicTime bound = loop_.clock().monotonicNow() + seconds(kStopWait);
  recording_ = false;
  if (samplerStart_ != 0) loop_.cancel(samplerStart_);
  if (sampler_ != 0) loop_.cancel(sampler_);
  samplerStart_ = sampler_ = 0;

  if (ignoredRefresh_ != 0) loop_.cancel(ignoredRefresh_);
  ignoredRefresh_ = 0;
  // Every input made before the stop reaches the writer queue ahead of the stop's own work:
  // the listening side may still be handing it on, so the monitor's handler keeps taking
  // input until the catch-up is done and the monitor stopped.
  if (monitor_) {
    monitor_->catchUp();
    monitor_->stop();
  }
  monitor_.reset();
  activations_.reset();
  shared_->recording = false;

  TeachSummary summary;
  summary.directory = *directory_;
  summary.seconds =
      std::chrono::duration<double>(loop_.clock().monotonicNow() - startedMonotonic_).count();
  if (video_) {
    // The video is finished on a thread of its own: its segments are the ones opened until
    // now, and whoever reads them waits for the finish.
    for (const std::string& segment : video_->segments()) {
      if (regularFileExists(segment)) summary.video.push_back(segment);
    }
    std::erase_if(finishing_, [](const Finishing& earlier) { return earlier.finish->done(); });
    summary.videoFinish = std::make_shared<TeachVideoFinish>();
    auto finishing = std::make_shared<VideoFinishing>(std::move(video_), summary.videoFinish);
    finishing_.push_back(Finishing{summary.videoFinish, makeQueue_("teach.finish")});
    finishing_.back().queue->post([finishing] { finishing->run(); });
  }

  const std::shared_ptr<Shared> shared = shared_;
  // The last frame, after the one under way if there is one; whatever of them is not done
  // within the bound is ended, so the stop never waits on a slow screenshot.
  shared->stopBound = bound.count();
  bool busy = true;
  shared->queue->sync([shared, &busy] {
    if (shared->capture) shared->capture->flushTyping();
    ++shared->frameGeneration;
    shared->captureFrame();
    busy = shared->framesBusy();
  });
  // Each round ends one screenshot (the one under way, then the frame that waited for it).
  while (busy) {
    shared->captureQueue->sync([] {});
    shared->queue->sync([shared, &busy] { busy = shared->framesBusy(); });
  }
  shared->queue->sync([shared, &summary] {
    shared->write(Json{{"kind", "note"}, {"text", "teaching ended"}});
    if (shared->log) shared->log->close();
    shared->log.reset();
    if (shared->capture) {
      summary.actions = shared->capture->counts().actions;
      summary.substantive = shared->capture->counts().substantive;
    }
    summary.frames = shared->frames;
  });
  (void)writeTeachSession(summary.directory, summary.actions, summary.frames, summary.seconds);
  if (setup_.trace) {
    setup_.trace("teach stopped: " + std::to_string(summary.actions) + " actions, " +
                 std::to_string(summary.frames) + " frames, " +
                 std::to_string(static_cast<std::int64_t>(std::trunc(summary.seconds))) + " s");
  }
  return summary;
}

void TeachRecorder::narration(const std::string& text) {
  if (!recording_ || text.empty()) return;
  std::weak_ptr<Shared> weak = shared_;
  shared_->queue->post([weak, text] {
    if (const std::shared_ptr<Shared> alive = weak.lock())
      alive->write(Json{{"kind", "narration"}, {"text", text}});
  });
}

}  // namespace orvanel::app
