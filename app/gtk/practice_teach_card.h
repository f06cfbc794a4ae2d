// The onboarding's practice on the app's teaching card: the window that shows a real
// demonstration also shows the practice demonstration, its learning and its checklist.
//
// While the practice shows the card (from a show call to the next hide), the card's End,
// Cancel, Keep and Improve go to the onboarding's callbacks; otherwise to whatever handled
// them before, the app's teaching. Main thread only; the card must outlive every click on it.
#pragma once

#include <string>
#include <vector>

#include "app/gtk/teach_card_window.h"
#include "app/surfaces/onboarding/onboarding.h"

namespace orvanel::app::gtk {

class PracticeTeachCard final : public surfaces::OnboardingCard {
 public:
  explicit PracticeTeachCard(WindowTeachCard& window);
  PracticeTeachCard(const PracticeTeachCard&) = delete;
  PracticeTeachCard& operator=(const PracticeTeachCard&) = delete;

  void showDemo() override;
  void showLearning(const std::string& detail) override;
  void showChecklist(const std::string& name, const std::vector<std::string>& inputs,
                     const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                     const std::vector<std::string>& inferred) override;
  void hide(double after) override;

 private:
  app::TeachCard& card_;
  bool practising_ = false;
};

}  // namespace orvanel::app::gtk
