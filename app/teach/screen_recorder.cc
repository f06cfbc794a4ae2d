// The screen video: the desktop's screen stream into H.264 segments on the recorder's own
// thread, with previews, restarts after interruptions and a bounded stop.
#include "app/teach/screen_recorder.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/media/picture_scale.h"
#include "app/media/video_segment_writer.h"
#include "app/teach/teach_queue.h"
#include "app/teach/teach_video_rules.h"

namespace orvanel::app {
namespace {

constexpr const char* kVideoNoPermission = "Screen Recording permission isn't granted yet";
constexpr int kVideoFramesPerSecond = 5;
constexpr int kVideoQueueDepth = 6;
constexpr double kVideoReopenAfter = 1.0;
constexpr double kVideoStopWait = 5.0;
constexpr int kVideoPreviewWidth = 720;
// How long the first segment may take to film its first picture before the video counts as
// unable to start.
constexpr double kVideoFirstPictureWait = 3.0;
constexpr const char* kVideoNoFirstPicture = "no picture of the screen within 3 s";

}  // namespace

// Everything below `queue` is touched only on the recorder's own thread, except `segments`
// (under `mutex`) and `waiting` (atomic, counted by the stream's thread).
struct ScreenRecorder::State {
  State(MainLoop& loop, platform::Desktop& desktop) : loop(loop), desktop(desktop) {}

  MainLoop& loop;
  platform::Desktop& desktop;
  // The desktop's streams, reached without entering the desktop: filming never waits behind
  // its other calls.
  std::shared_ptr<platform::ScreenStreamSource> source;
  std::string directory;
  std::function<void(Json)> log;
  Trace trace;
  std::function<void(platform::RgbaImage)> preview;
  TeachWaiting blocking;  // how stop() blocks on the queue's thread
  std::unique_ptr<ThreadTeachQueue> queue;

  std::unique_ptr<platform::ScreenStream> stream;
  std::uint64_t streamGeneration = 0;
  std::unique_ptr<media::VideoSegmentWriter> writer;
  bool sessionStarted = false;
  // The open segment's name and size, named in the log only once its first picture is
  // written: a segment that never films is removed and must not be named.
  std::string segmentName;
  TeachPixelSize segmentSize;
  // The start's answer while the first segment waits for its first picture.
  std::function<void(std::optional<std::string>)> pendingStart;
  int segment = 0;
  TeachVideoRestarts restarts;
  bool stopping = false;
  std::optional<double> lastPreview;
  std::atomic<int> waiting{0};

  mutable std::mutex mutex;
  std::vector<std::string> segments;

  std::weak_ptr<State> self;

  double now() const { return std::chrono::duration<double>(loop.clock().monotonicNow()).count(); }

  // Answers the start on the loop thread.
  void answer(std::function<void(std::optional<std::string>)> completion, std::optional<std::string> message) {
    if (!completion) return;
    loop.post([completion = std::move(completion), message = std::move(message)] { completion(message); });
  }

  // The first segment never filmed: the video did not start. Its stream and its file go,
  // and the start answers `why`.
  void failStart(const std::string& why) {
    std::function<void(std::optional<std::string>)> completion = std::move(pendingStart);
    pendingStart = nullptr;
    dropStream();
    closeWriter();
    answer(std::move(completion), why);
  }

  // Finishes the current segment (or removes it when no picture reached it).
  void closeWriter() {
    if (!writer) return;
    std::unique_ptr<media::VideoSegmentWriter> closing = std::move(writer);
    if (sessionStarted) {
      (void)closing->finish();
    } else {
      closing->cancel();
    }
  }

  // Opens the next segment on `display`; the reason when it cannot.
  std::optional<std::string> openSegment(const platform::StreamDisplay& display) {
    const std::string name = teachSegmentName(++segment);
    const std::string path = directory + "/" + name;
    const TeachPixelSize size = teachVideoPixelSize(display.bounds, display.scale);
    media::VideoSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.framesPerSecond = kVideoFramesPerSecond;
    platform::ScreenStreamSettings streamSettings;
    streamSettings.display = display.id;
    streamSettings.width = size.width;
    streamSettings.height = size.height;
    streamSettings.minimumFrameInterval = 1.0 / kVideoFramesPerSecond;
    streamSettings.showsPointer = true;
    streamSettings.queueDepth = kVideoQueueDepth;
    streamSettings.excludesOwnWindows = true;
    const std::uint64_t generation = streamGeneration + 1;
    std::weak_ptr<State> weak = self;
    platform::ScreenStreamHandlers handlers;
    handlers.onSample = [weak, generation](platform::ScreenSample&& sample) {
      const std::shared_ptr<State> state = weak.lock();
      // The input takes more only while fewer than six samples wait for the encoder.
      if (!state || state->waiting.load() >= kVideoQueueDepth) return;
      ++state->waiting;
      auto held = std::make_shared<platform::ScreenSample>(std::move(sample));
      state->queue->post([weak, generation, held] {
        if (const std::shared_ptr<State> alive = weak.lock()) alive->sampled(generation, *held);
      });
    };
    handlers.onStopped = [weak, generation](const std::string& error) {
      const std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      state->queue->post([weak, generation, error] {
        if (const std::shared_ptr<State> alive = weak.lock()) alive->streamStopped(generation, error);
      });
    };
    // The stream takes its first picture while the encoder is made; its samples wait on this
    // queue until then.
    Result<std::unique_ptr<platform::ScreenStream>> opened = source->open(streamSettings, std::move(handlers));
    if (!opened.ok()) return "Can't record video: " + opened.error();
    Result<std::unique_ptr<media::VideoSegmentWriter>> made = media::VideoSegmentWriter::create(path, settings);
    if (!made.ok()) {
      streamGeneration = generation;  // its samples, already posted, are stale
      opened.value()->stop([] {});
      return "Can't record video: " + made.error();
    }
    writer = std::move(made).value();
    stream = std::move(opened).value();
    streamGeneration = generation;
    sessionStarted = false;
    segmentName = name;
    segmentSize = size;
    {
      const std::lock_guard lock(mutex);
      segments.push_back(path);
    }
    if (trace) {
      trace("video segment " + name + " " + std::to_string(size.width) + "×" + std::to_string(size.height) +
            " @ " + std::to_string(kVideoFramesPerSecond) + " fps");
    }
    return std::nullopt;
  }

  void sampled(std::uint64_t generation, const platform::ScreenSample& sample) {
    --waiting;
    if (generation != streamGeneration || !writer || !stream) return;
    if (!sample.complete || sample.width <= 0 || sample.height <= 0 ||
        sample.bgra.size() < static_cast<std::size_t>(sample.width) * sample.height * 4) {
      return;
    }
    if (!sessionStarted) {
      sessionStarted = true;
      if (log) {
        log(teachVideoEvent(segmentName, segmentSize));
        log(teachVideoStartedEvent(segmentName));
      }
      if (pendingStart) {
        answer(std::move(pendingStart), std::nullopt);
        pendingStart = nullptr;
      }
    }
    (void)writer->append(sample.bgra.data(), sample.width, sample.height, 0,
                         static_cast<std::int64_t>(sample.presentationNs));
    const double at = now();
    if (preview && teachPreviewDue(at, lastPreview)) {
      lastPreview = at;
      Result<platform::RgbaImage> scaled =
          media::scaledToWidth(sample.bgra.data(), sample.width, sample.height, 0, kVideoPreviewWidth);
      if (scaled.ok()) preview(std::move(scaled).value());
    }
  }

  void streamStopped(std::uint64_t generation, const std::string& error) {
    if (generation != streamGeneration || !stream) return;
    if (trace) trace("video stream stopped: " + error);
    if (pendingStart) {
      failStart(error);
      return;
    }
    const std::vector<platform::StreamDisplay> displays = source->displays();
    if (displays.empty()) return;
    interrupted(error, displays.front());
  }

  // The stream was interrupted: note it, close its segment and, within the restart limit,
  // open a new one a second later.
  void interrupted(const std::string& error, const platform::StreamDisplay& display) {
    if (stopping) return;
    const bool reopen = restarts.interrupted();
    if (log) log(teachVideoInterruptedNote(error));
    dropStream();
    closeWriter();
    if (!reopen) return;
    std::weak_ptr<State> weak = self;
    loop.post([weak, display] {
      const std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      state->loop.runAfter(seconds(kVideoReopenAfter), [weak, display] {
        const std::shared_ptr<State> alive = weak.lock();
        if (!alive) return;
        alive->queue->post([weak, display] {
          const std::shared_ptr<State> reopening = weak.lock();
          // A reopening that fails ends the video of this recording.
          if (reopening && !reopening->stopping) (void)reopening->openSegment(display);
        });
      });
    });
  }

  // Stops the current stream and forgets it (on the queue, never on the stream's thread).
  void dropStream() {
    if (!stream) return;
    std::unique_ptr<platform::ScreenStream> dropped = std::move(stream);
    ++streamGeneration;
    dropped->stop([] {});
  }
};

ScreenRecorder::ScreenRecorder(MainLoop& loop, platform::Desktop& desktop, std::string directory,
                               std::function<void(Json event)> log, Trace trace, TeachWaiting waiting)
    : state_(std::make_shared<State>(loop, desktop)) {
  state_->self = state_;
  state_->source = desktop.screenStreamSource();
  state_->directory = std::move(directory);
  state_->log = std::move(log);
  state_->trace = std::move(trace);
  state_->blocking = waiting;
  state_->queue = std::make_unique<ThreadTeachQueue>("teach.video", std::move(waiting));
}

ScreenRecorder::~ScreenRecorder() {
  // No stream may outlive the recorder, and none may be destroyed from its own thread. The
  // thread may be waiting for the desktop, which the caller may hold: the queue's sync()
  // blocks through `waiting`.
  const std::shared_ptr<State> state = state_;
  state->queue->sync([state] {
    state->stopping = true;
    state->dropStream();
    state->closeWriter();
  });
}

void ScreenRecorder::start(std::function<void(std::optional<std::string> message)> completion) {
  if (!state_->desktop.screenStreamPreflight()) {
    if (completion) completion(std::string(kVideoNoPermission));
    return;
  }
  state_->preview = [this](platform::RgbaImage image) {
    if (onPreview) onPreview(std::move(image));
  };
  std::weak_ptr<State> weak = state_;
  state_->queue->post([weak, completion = std::move(completion)]() mutable {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    std::optional<std::string> message;
    if (state->stopping) {
      message = "stopped";
    } else {
      const std::vector<platform::StreamDisplay> displays = state->source->displays();
      if (displays.empty()) {
        message = "No display to record: unknown";
      } else {
        message = state->openSegment(displays.front());
      }
    }
    if (message) {
      state->answer(std::move(completion), std::move(message));
    } else {
      // Answered by the first picture, or by its absence.
      state->pendingStart = std::move(completion);
    }
  });
  // The wait for the first picture counts from the start of the demonstration, however long
  // the opening takes; it ends on the queue, after the opening.
  state_->loop.runAfter(seconds(kVideoFirstPictureWait), [weak] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    state->queue->post([weak] {
      const std::shared_ptr<State> alive = weak.lock();
      if (alive && alive->pendingStart) {
        if (alive->trace) alive->trace(std::string("video start failed: ") + kVideoNoFirstPicture);
        alive->failStart(kVideoNoFirstPicture);
      }
    });
  });
}

void ScreenRecorder::stop() {
  struct Signal {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    void raise() {
      {
        const std::lock_guard lock(mutex);
        done = true;
      }
      wake.notify_all();
    }
  };
  auto signal = std::make_shared<Signal>();
  const std::shared_ptr<State> state = state_;
  // The end of the demonstration on the samples' clock: the segment lasts until then.
  const auto endNs = static_cast<std::int64_t>(state->desktop.clock().monotonicNow().count());
  state->queue->post([state, signal, endNs] {
    state->stopping = true;
    // A start still waiting for its first picture is not answered: its recording has ended.
    state->pendingStart = nullptr;
    if (state->writer && state->sessionStarted) (void)state->writer->holdLastPictureUntil(endNs);
    if (!state->stream) {
      state->closeWriter();
      signal->raise();
      return;
    }
    std::unique_ptr<platform::ScreenStream> stream = std::move(state->stream);
    ++state->streamGeneration;
    auto stopped = std::make_shared<std::unique_ptr<platform::ScreenStream>>(std::move(stream));
    (*stopped)->stop([state, signal, stopped] {
      state->queue->post([state, signal, stopped] {
        stopped->reset();
        state->closeWriter();
        signal->raise();
      });
    });
  });
  // Waits on the loop's clock, in short slices, so that a faster clock shortens it too.
  const MonotonicTime deadline = state->loop.clock().monotonicNow() + seconds(kVideoStopWait);
  waitThrough(state->blocking, [&state, &signal, deadline] {
    std::unique_lock lock(signal->mutex);
    while (!signal->done && state->loop.clock().monotonicNow() < deadline) {
      signal->wake.wait_for(lock, std::chrono::milliseconds(20));
    }
  });
}

std::vector<std::string> ScreenRecorder::segments() const {
  const std::lock_guard lock(state_->mutex);
  return state_->segments;
}

TeachVideoFactory screenRecorderFactory(MainLoop& loop, platform::Desktop& desktop, Trace trace,
                                        TeachWaiting waiting) {
  return [&loop, &desktop, trace, waiting](const std::string& directory, std::function<void(Json)> log,
                                           std::function<void(platform::RgbaImage)> preview) -> std::unique_ptr<TeachVideo> {
    auto recorder = std::make_unique<ScreenRecorder>(loop, desktop, directory, std::move(log), trace, waiting);
    recorder->onPreview = std::move(preview);
    return recorder;
  };
}

}  // namespace orvanel::app
