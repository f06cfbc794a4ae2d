// The onboarding's demonstration home window: a home panel over the practice's own chat
// store, made the first time it is shown (the store belongs to the onboarding, which is
// built after its services). The callbacks the onboarding sets here reach that panel.
//
// Main thread only. The maker's panel, and everything it refers to, must outlive this.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/pill_ports.h"

namespace orvanel::app::compose {

class PracticeHome final : public ports::HomePort {
 public:
  // `make` builds the panel; it is asked once, at the first show().
  explicit PracticeHome(std::function<std::unique_ptr<ports::HomePort>()> make) : make_(std::move(make)) {}
  PracticeHome(const PracticeHome&) = delete;
  PracticeHome& operator=(const PracticeHome&) = delete;

  void show() override;
  void hide() override {
    if (panel_) panel_->hide();
  }
  void progress(const std::string& text) override {
    if (panel_) panel_->progress(text);
  }
  std::optional<ports::Rect> screenRect() const override {
    return panel_ ? panel_->screenRect() : std::nullopt;
  }

 private:
  std::function<std::unique_ptr<ports::HomePort>()> make_;
  std::unique_ptr<ports::HomePort> panel_;
};

}  // namespace orvanel::app::compose
