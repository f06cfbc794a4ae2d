// The demonstration home window, made on first use.
#include "app/compose/practice_home.h"

namespace orvanel::app::compose {

void PracticeHome::show() {
  if (!panel_ && make_) {
    panel_ = make_();
    if (!panel_) return;
    panel_->loadSkills = loadSkills;
    panel_->onAsk = onAsk;
    panel_->onReply = onReply;
    panel_->onStop = onStop;
    panel_->onHistory = onHistory;
    panel_->onSettings = onSettings;
    panel_->onQuit = onQuit;
  }
  if (panel_) panel_->show();
}

}  // namespace orvanel::app::compose
