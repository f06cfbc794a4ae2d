// The app's screen-context reader as the conversation sees it: each note the reader takes
// (the quick one, then the one with recognized text) goes to the conversation as a
// snapshot of the front app and its text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/screen/screen_note.h"
#include "app/screen/speech_context.h"
#include "app/live/live_seams.h"

namespace orvanel::app {

class LiveScreenReader final : public ScreenReader {
 public:
  explicit LiveScreenReader(std::unique_ptr<screen::SpeechContext> reader) : reader_(std::move(reader)) {}

  void capture(bool finalOnly, std::function<void(std::optional<ScreenSnapshot>)> completion) override {
    reader_->capture(finalOnly, [completion = std::move(completion)](std::optional<screen::SpeechSnapshot> snapshot) {
      if (!snapshot) return completion(std::nullopt);
      completion(ScreenSnapshot{snapshot->app, snapshot->text});
    });
  }
  std::string voiceText(const std::string& text) const override { return screen::voiceText(text); }

 private:
  std::unique_ptr<screen::SpeechContext> reader_;
};

}  // namespace orvanel::app
