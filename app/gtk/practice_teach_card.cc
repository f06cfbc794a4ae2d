// The practice's routing of the teaching card's controls.
#include "app/gtk/practice_teach_card.h"

#include <utility>

namespace orvanel::app::gtk {

// Each of the card's four callbacks is replaced by a wrapper that holds the handler found there,
// so the app's handlers must be set before construction: one assigned later would overwrite the
// wrapper.
PracticeTeachCard::PracticeTeachCard(WindowTeachCard& window) : card_(window.card()) {
  card_.onEnd = [this, before = std::move(card_.onEnd)] {
    if (!practising_) return before();
    // During practice an unset callback drops the click; it doesn't fall back to `before`.
    if (onEnd) onEnd();
  };
  card_.onCancel = [this, before = std::move(card_.onCancel)] {
    if (!practising_) return before();
    if (onCancel) onCancel();
  };
  card_.onKeep = [this, before = std::move(card_.onKeep)] {
    if (!practising_) return before();
    if (onKeep) onKeep();
  };
  card_.onImprove = [this, before = std::move(card_.onImprove)](const std::string& text) {
    if (!practising_) return before(text);
    if (onImprove) onImprove(text);
  };
}

void PracticeTeachCard::showDemo() {
  // Set before the card is shown, so its controls are already routed to the practice when they
  // appear.
  practising_ = true;
  card_.showDemo();
}

void PracticeTeachCard::showLearning(const std::string& detail) {
  practising_ = true;
  card_.showLearning(detail);
}

void PracticeTeachCard::showChecklist(const std::string& name, const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& steps,
                                      const std::vector<std::string>& questions,
                                      const std::vector<std::string>& inferred) {
  practising_ = true;
  card_.showChecklist(name, inputs, steps, questions, inferred);
}

void PracticeTeachCard::hide(double after) {
  // Cleared at once, whatever `after` is: a click that follows this call goes to the earlier
  // handler.
  practising_ = false;
  card_.hide(after);
}

}  // namespace orvanel::app::gtk
