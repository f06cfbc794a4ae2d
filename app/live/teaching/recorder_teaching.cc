// The conversation's real recorder and feed.
#include "app/live/teaching/recorder_teaching.h"

#include "app/teach/screen_recorder.h"
#include "app/teach/teach_screenshot.h"

namespace orvanel::app {

RecorderTeachingSetup sharedDesktopTeachingSetup(MainLoop& loop, platform::Desktop& desktop,
                                                 const Config& config, const Environment& environment,
                                                 const UserFolder& data, Trace trace,
                                                 TeachWaiting waiting) {
  TeachScreenshotCommand command = teachScreenshotCommand(config);
  RecorderTeachingSetup setup;
  setup.screenshotsAbandoned = std::make_shared<std::atomic<bool>>(false);
  command.abandoned = setup.screenshotsAbandoned;
  setup.loop = &loop;
  setup.desktop = &desktop;
  setup.trace = trace;
  setup.recorder.environment = environment;
  setup.recorder.data = data;
  setup.recorder.trace = trace;
  setup.recorder.screenshot = teachEngineScreenshot(command, loop.clock(), trace);
  setup.recorder.waiting = waiting;
  setup.recorder.video = screenRecorderFactory(loop, desktop, trace, std::move(waiting));
  setup.feed.screenshot = teachEngineScreenshot(command, loop.clock(), trace);
  setup.feed.environment = environment;
  return setup;
}

TeachContextSetup RecorderTeaching::feedSetup(TeachContextSetup setup, LiveRealtime& realtime) {
  LiveRealtime* link = &realtime;
  setup.addContext = [link](const std::string& id, const std::string& text,
                            const std::vector<TeachFeedImage>& images) {
    std::vector<RealtimeImage> pictures;
    pictures.reserve(images.size());
    for (const TeachFeedImage& image : images)
      pictures.push_back(RealtimeImage{image.jpeg, image.detail});
    link->addContext(id, text, pictures);
  };
  setup.deleteItem = [link](const std::string& id) { link->deleteItem(id); };
  return setup;
}

RecorderTeaching::RecorderTeaching(RecorderTeachingSetup setup, LiveRealtime& realtime)
    : loop_(*setup.loop),
      trace_(setup.trace),
      refused_(std::move(setup.refused)),
      abandoned_(setup.screenshotsAbandoned),
      recorder_(*setup.loop, *setup.desktop, std::move(setup.recorder)),
      feed_(*setup.loop, *setup.desktop, feedSetup(std::move(setup.feed), realtime)) {
  recorder_.onAction = [this](const std::string& line) {
    if (onAction) onAction(line);
  };
  recorder_.onMilestone = [this](const std::string& line) {
    if (onMilestone) onMilestone(line);
  };
}

RecorderTeaching::~RecorderTeaching() {
  // Nothing is left to look at the pictures: the recorder's and the feed's queues, which
  // their destruction waits for, end at once instead of after their screenshots.
  abandon();
  if (recorder_.isRecording()) (void)recorder_.stop();
}

void RecorderTeaching::abandon() {
  if (abandoned_) abandoned_->store(true);
}

std::optional<std::string> RecorderTeaching::start() {
  if (abandoned_) abandoned_->store(false);
  std::optional<TeachRecorder::StartFailure> failure = recorder_.start();
  if (!failure) return std::nullopt;
  if (failure->refusal && refused_) refused_(failure->message);
  return failure->message;
}

void RecorderTeaching::extractFrames(const TeachSummary& summary, std::function<void()> done) {
  TeachRecorder::extractFrames(loop_, summary, trace_, std::move(done));
}

void RecorderTeaching::archive(const TeachSummary& summary, const std::string& folder) {
  ++*archivesRunning_;
  std::weak_ptr<int> running = archivesRunning_;
  TeachRecorder::archive(loop_, summary, folder, trace_, [running] {
    if (auto count = running.lock()) --*count;
  });
}

}  // namespace orvanel::app
