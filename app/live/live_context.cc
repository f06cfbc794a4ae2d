// The three context items of the conversation: the screen note ("ctx_now"), the circled
// region ("ctx_pointed") and the earlier-today note ("history_recent"). A capture or an
// answer that completes late is judged by the generation and connection numbers it started
// with, never by a lock.
#include "app/live/live.h"
#include "app/live/tools/tool_text.h"
#include "base/base64.h"
#include "base/unicode_text.h"

namespace orvanel::app {

// Places, replaces and withdraws the realtime conversation's context items. Turning sharing off or
// beginning a capture raises speechSnapshotGeneration_, so a capture still under way is outdated
// even if sharing is on again when it completes. A pointed note is stored before it is sent, so it
// can wait for a ready connection and go out again on a later one. The history note takes two
// steps, blocks and then text, with the connection checked between them.
void Live::setScreenSharing(bool on) {
  if (preferences_ != nullptr) {
    preferences_->setShareScreen(on);
  } else {
    shareScreenHere_ = on;
  }
  if (on) return;
  ++speechSnapshotGeneration_;
  latestSpeechSnapshot_.reset();
  realtime_->deleteItem("ctx_now");
}

void Live::captureSpeechSnapshot() {
  // Raised even when sharing is off. If one capture holds 5 and the next call makes it 6, the
  // first completion finds 5 != 6 and is dropped.
  const int generation = ++speechSnapshotGeneration_;
  latestSpeechSnapshot_.reset();
  realtime_->deleteItem("ctx_now");
  if (!shareScreen()) return;
  const int connection = realtime_->connection();
  std::weak_ptr<Live> weak = weak_from_this();
  screen_->capture(false, [weak, generation, connection](std::optional<ScreenSnapshot> snapshot) {
    auto self = weak.lock();
    if (!self || !self->shareScreen() || self->paused_ || self->teaching()) return;
    if (self->speechSnapshotGeneration_ != generation ||
        self->realtime_->connection() != connection)
      return;
    // The old item was already deleted when the capture began, so a capture without a result
    // leaves no screen note.
    if (!snapshot) return;
    self->latestSpeechSnapshot_ = snapshot->text;
    self->realtime_->deleteItem("ctx_now");
    const std::string note = self->screen_->voiceText(snapshot->text);
    self->realtime_->addContext("ctx_now", note, {});
    self->trace("ctx_now: " + firstCharacters(snapshot->app, kLoggedCharacters) + " (" +
                std::to_string(graphemeCount(note)) + " chars)");
  });
}

void Live::point(const ports::PointedSnapshot& snapshot) {
  PointedNote note;
  if (const Json* text = jsonMember(snapshot.context, "text");
      text != nullptr && text->is_string()) {
    note.text = text->get<std::string>();
  }
  if (const Json* images = jsonMember(snapshot.context, "images");
      images != nullptr && images->is_array()) {
    for (const Json& image : *images) {
      if (!image.is_string()) continue;
      // An image that is not a string or does not decode is skipped; the others keep their order.
      if (std::optional<std::string> bytes = base64Decode(image.get_ref<const std::string&>())) {
        note.images.push_back(std::move(*bytes));
      }
    }
  }
  point(note);
}

void Live::removePointedNote() {
  // The item is deleted only on the connection that received it; the stored note is dropped in
  // either case.
  if (pointedConnection_ && *pointedConnection_ == realtime_->connection())
    realtime_->deleteItem("ctx_pointed");
  pointedContext_.reset();
  pointedConnection_.reset();
  pointedAwaitingSpeech_ = false;
}

void Live::point(const PointedNote& note) {
  interruptReply();
  removePointedNote();
  pointedContext_ = note;
  pointedAwaitingSpeech_ = true;
  // Does nothing while the link is not ready; the note then stays in pointedContext_ for a later
  // call.
  deliverPointedContext();
  resume();
  if (realtime_->isReady() && onPointedReady) onPointedReady();
}

void Live::deliverPointedContext() {
  if (!pointedContext_ || !realtime_->isReady()) return;
  const int connection = realtime_->connection();
  // Sends once per connection: after delivery on 3, a call on 3 returns, while a call on 4 sends
  // again. An empty pointedConnection_ equals no number.
  if (pointedConnection_ == connection) return;
  std::vector<RealtimeImage> images;
  images.reserve(pointedContext_->images.size());
  for (const std::string& jpeg : pointedContext_->images)
    images.push_back(RealtimeImage{jpeg, "high"});
  // A refused send leaves pointedConnection_ as it was, so the next call tries again.
  if (realtime_->addContext("ctx_pointed", pointedContext_->text, images))
    pointedConnection_ = connection;
}

void Live::refreshHistoryNote() {
  if (!realtime_->isReady()) return;
  const int connection = realtime_->connection();
  std::weak_ptr<Live> weak = weak_from_this();
  history_->blocks(loop_.clock().wallNow(), [weak, connection](Json blocks) {
    auto self = weak.lock();
    if (!self || self->realtime_->connection() != connection || !self->realtime_->isReady()) return;
    self->realtime_->replaceHistoryNote(self->history_->note(blocks));
  });
}

}  // namespace orvanel::app
