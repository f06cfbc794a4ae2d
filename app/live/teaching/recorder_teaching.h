// RecorderTeaching: the conversation's real demonstration recorder and live teaching feed,
// a TeachRecorder and a TeachContext whose items go to the conversation's realtime link.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/paths/config.h"
#include "app/live/live_seams.h"
#include "app/teach/teach_context.h"
#include "app/teach/teach_recorder.h"

namespace orvanel::app {

struct RecorderTeachingSetup {
  MainLoop* loop = nullptr;              // must outlive the object
  platform::Desktop* desktop = nullptr;  // must outlive it and be safe from several threads
  TeachRecorderSetup recorder;
  // The feed's screenshot, environment and queue; its item calls are the realtime link's.
  TeachContextSetup feed;
  Trace trace = [](std::string_view) {};
  // Called with the store guard's refusal when a test run aims the teaching folder at the
  // user's real data; the program stops there. Unset: the refusal is the start's failure.
  std::function<void(const std::string& refusal)> refused;
  // The `abandoned` flag of the recorder's and the feed's engine screenshots (see
  // TeachScreenshotCommand): the object sets it when their pictures are no longer wanted.
  std::shared_ptr<std::atomic<bool>> screenshotsAbandoned;
};

// The setup of a recorder on the app's shared desktop: screenshots through the launcher's
// engine, video from that desktop, recordings in `data` (the app's data folder) as
// `environment` decides; the loop thread blocks on the recorder's threads through `waiting`
// (the desktop's, see TeachWaiting). `loop` and `desktop` must outlive the recorder;
// `refused` is left unset.
RecorderTeachingSetup sharedDesktopTeachingSetup(MainLoop& loop, platform::Desktop& desktop,
                                                 const Config& config, const Environment& environment,
                                                 const UserFolder& data, Trace trace,
                                                 TeachWaiting waiting = nullptr);

class RecorderTeaching final : public LiveTeaching {
 public:
  // `realtime` must outlive the object.
  RecorderTeaching(RecorderTeachingSetup setup, LiveRealtime& realtime);
  // Stops a recording that still runs, without waiting for screenshots under way.
  ~RecorderTeaching() override;

  // The recorder, for the app's frame and ignore-rectangle hooks.
  TeachRecorder& recorder() { return recorder_; }
  // Archives whose export has not ended yet.
  int archivesRunning() const { return *archivesRunning_; }

  bool isRecording() const override { return recorder_.isRecording(); }
  std::optional<std::string> start() override;
  std::optional<TeachSummary> stop() override { return recorder_.stop(); }
  void abandon() override;
  void narration(const std::string& text) override { recorder_.narration(text); }
  void extractFrames(const TeachSummary& summary, std::function<void()> done) override;
  void archive(const TeachSummary& summary, const std::string& folder) override;
  void startFeed() override { feed_.start(); }
  void stopFeed() override { feed_.stop(); }
  void feedAction(const std::string& line) override { feed_.action(line); }
  void feedMilestone(const std::string& line) override { feed_.milestone(line); }
  void userSpeaking() override { feed_.userSpeaking(); }

 private:
  static TeachContextSetup feedSetup(TeachContextSetup setup, LiveRealtime& realtime);

  MainLoop& loop_;
  Trace trace_;
  std::function<void(const std::string&)> refused_;
  const std::shared_ptr<std::atomic<bool>> abandoned_;
  TeachRecorder recorder_;
  TeachContext feed_;
  std::shared_ptr<int> archivesRunning_ = std::make_shared<int>(0);
};

}  // namespace orvanel::app
