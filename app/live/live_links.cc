// The real links forward their client's events and progress to the conversation.
#include "app/live/live_links.h"

namespace orvanel::app {

RealtimeLink::RealtimeLink(std::unique_ptr<RealtimeClient> client) : client_(std::move(client)) {
  client_->onEvent = [this](const RealtimeEvent& event) {
    if (onEvent) onEvent(event);
  };
}

HandsLink::HandsLink(std::shared_ptr<hands::Hands> hands) : hands_(std::move(hands)) {
  hands_->onProgress = [this](const std::string& text) {
    if (onProgress) onProgress(text);
  };
}

// The client is shared with the app shell and may outlive this link.
HandsLink::~HandsLink() {
  hands_->onProgress = [](const std::string&) {};
}

}  // namespace orvanel::app
