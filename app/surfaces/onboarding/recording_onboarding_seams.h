// Recording stand-ins for the onboarding's collaborators: the pill, the step trace, the
// practice card, the demonstration home window, the microphone switch and the sounds. Each
// call reaches a sink as (target, name, arguments); the probe prints them and tests read them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/ports/neighbours.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/onboarding/onboarding.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

// Keeps just enough state, the typing flag and the last caption, to answer the queries its users
// make between calls. The state is updated before the sink is called, so a sink that asks the pill
// sees the new value.
class RecordingPill final : public ports::PillPort {
 public:
  explicit RecordingPill(CallSink sink) : sink_(std::move(sink)) {}
  void prepare() override { note("prepare"); }
  void set(ports::PillMode mode, std::optional<std::string> caption, double) override {
    if (caption) caption_ = *caption;
    // A missing caption is recorded as null, so a set record has two arguments either way. The
    // unnamed number is not recorded.
    note("set", Json::array({ports::pillModeName(mode), caption ? Json(*caption) : Json(nullptr)}));
  }
  void caption(const std::string& text) override {
    caption_ = text;
    note("caption", Json::array({text}));
  }
  void pin(const std::string& text) override { note("pin", Json::array({text})); }
  void unpin() override { note("unpin"); }
  void dismiss() override { note("dismiss"); }
  void openTyping() override {
    typing_ = true;
    note("openTyping");
  }
  void closeTyping() override {
    typing_ = false;
    note("closeTyping");
  }
  bool isTyping() const override { return typing_; }
  // The caption the pill holds, as the real pill keeps it: a set without a caption, or a
  // dismiss, leaves it as it was.
  const std::string& captionText() const { return caption_; }
  // Records how long the audio is, not its contents; the two speech calls below leave no record.
  void micAudio(const ports::Audio& audio) override { note("micAudio", Json::array({audio.size()})); }
  void speechAudio(const ports::Audio&) override {}
  void speechStopped() override {}

 private:
  // The target is fixed to "pill" here, so the methods above supply only a name and arguments.
  void note(const std::string& name, Json args = Json::array()) { sink_("pill", name, args); }
  CallSink sink_;
  bool typing_ = false;
  std::string caption_;
};

// The active flag spans begin() to hide().
class RecordingTrace final : public ports::ThinkingPort {
 public:
  explicit RecordingTrace(CallSink sink) : sink_(std::move(sink)) {}
  bool active() const override { return active_; }
  void begin(const std::string& header) override {
    active_ = true;
    sink_("trace", "begin", Json::array({header}));
  }
  void step(const std::string& text) override { sink_("trace", "step", Json::array({text})); }
  // Leaves active_ true: a finished trace still counts as active until hide() is called.
  void finish(const std::string& status) override { sink_("trace", "finish", Json::array({status})); }
  void hide() override {
    active_ = false;
    sink_("trace", "hide", Json::array());
  }

 private:
  CallSink sink_;
  bool active_ = false;
};

class RecordingCard final : public OnboardingCard {
 public:
  explicit RecordingCard(CallSink sink) : sink_(std::move(sink)) {}
  void showDemo() override { sink_("card", "showDemo", Json::array()); }
  void showLearning(const std::string& detail) override { sink_("card", "showLearning", Json::array({detail})); }
  void showChecklist(const std::string& name, const std::vector<std::string>& inputs,
                     const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                     const std::vector<std::string>& inferred) override {
    // The four lists become nested arrays, so a record has five arguments even when some lists are
    // empty.
    sink_("card", "showChecklist", Json::array({name, inputs, steps, questions, inferred}));
  }
  void hide(double after) override { sink_("card", "hide", Json::array({after})); }

 private:
  CallSink sink_;
};

class RecordingHome final : public ports::HomePort {
 public:
  explicit RecordingHome(CallSink sink) : sink_(std::move(sink)) {}
  void show() override {
    shown_ = true;
    sink_("home", "show", Json::array());
  }
  void hide() override {
    shown_ = false;
    sink_("home", "hide", Json::array());
  }
  void progress(const std::string&) override {}
  // Gives a rectangle only between show() and hide(), and it is the same fixed one each time, so
  // positions worked out from it are repeatable.
  std::optional<ports::Rect> screenRect() const override {
    if (!shown_) return std::nullopt;
    return ports::Rect{430, 200, 420, 560};
  }

 private:
  CallSink sink_;
  bool shown_ = false;
};

// Starts one loop turn later with `starts`.
class RecordingAudio final : public OnboardingAudio {
 public:
  // The loop is held by reference and must outlive this object.
  RecordingAudio(MainLoop& loop, CallSink sink) : loop_(loop), sink_(std::move(sink)) {}
  void startAsync(std::function<void(bool)> completion) override {
    sink_("audio", "startAsync", Json::array());
    // The value of `starts` is copied when the call is made, so changing it afterwards affects the
    // next start and not the pending one. The task holds no pointer to this object, so it can
    // still run after the object is gone.
    loop_.post([completion = std::move(completion), starts = starts] { completion(starts); });
  }
  void stopAsync() override { sink_("audio", "stopAsync", Json::array()); }
  // Set this to false before startAsync() to rehearse a microphone that fails to start.
  bool starts = true;

 private:
  MainLoop& loop_;
  CallSink sink_;
};

// Fills in play, loop and stop; other members of the struct keep their defaults.
inline OnboardingSounds recordingSounds(CallSink sink) {
  OnboardingSounds sounds;
  // Builds one recorder per action, each with its own copy of the sink. The name is kept as a bare
  // pointer, so it must be a string literal or something else that lives as long as the recorder.
  const auto make = [sink](const char* name) {
    return [sink, name](Sound sound) { sink("sounds", name, Json::array({std::string(rawValue(sound))})); };
  };
  sounds.play = make("play");
  sounds.loop = make("loop");
  sounds.stop = make("stop");
  return sounds;
}

}  // namespace orvanel::app::surfaces
