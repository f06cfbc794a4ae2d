// The port of the conversation's chat store, as the shell sees it at start.
#pragma once

namespace orvanel::app::ports {

class ChatStorePort {
 public:
  virtual ~ChatStorePort() = default;
  virtual void removeLegacyFixtures() = 0;
};

}  // namespace orvanel::app::ports
