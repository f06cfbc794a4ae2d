// The simulated desktop's screen stream: while its clock advances, the desktop hands each
// due sample here as a draw of the screen as it was at the sample's time; this stream's own
// thread draws them and passes them to the consumer in order, so the thread that advances
// the clock never waits for a picture.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/screen_stream.h"
#include "platform/desktop/stream_channel.h"

namespace orvanel::platform::sim {

// The part of a stream that the desktop and the stream's handle share. Every member
// function may be called from any thread.
class SimStreamChannel final : public StreamChannel {
 public:
  // Draws one sample from what it captured when it was made; nothing when there is no
  // picture (the sample is left out).
  using SampleDraw = std::function<std::optional<ScreenSample>()>;

  SimStreamChannel(ScreenStreamSettings settings, ScreenStreamHandlers handlers);
  ~SimStreamChannel();
  SimStreamChannel(const SimStreamChannel&) = delete;
  SimStreamChannel& operator=(const SimStreamChannel&) = delete;

  const ScreenStreamSettings& settings() const { return settings_; }
  // Queues a sample's draw; dropped when `queueDepth` samples already wait (drawn or not)
  // or the stream ended. Answers whether it was queued.
  bool offer(SampleDraw draw);
  // The stream stops by itself: the consumer hears `error` after the samples queued before.
  void fail(const std::string& error);
  // The consumer stops the stream with StreamChannel::stop; see ScreenStream::stop.
  // Whether the stream still takes samples.
  bool running() const;
  // Stops (when still running) and waits for the thread, unless called on it.
  void join();

 private:
  void run();

  const ScreenStreamSettings settings_;
  ScreenStreamHandlers handlers_;
  std::deque<SampleDraw> queue_;
  std::optional<std::string> failure_;
  std::thread thread_;
};

// The consumer's handle: stopping and destroying it stop the channel.
class SimScreenStream final : public ScreenStream {
 public:
  explicit SimScreenStream(std::shared_ptr<SimStreamChannel> channel)
      : channel_(std::move(channel)) {}
  ~SimScreenStream() override { channel_->join(); }
  void stop(std::function<void()> completion) override { channel_->stop(std::move(completion)); }

 private:
  std::shared_ptr<SimStreamChannel> channel_;
};

}  // namespace orvanel::platform::sim
