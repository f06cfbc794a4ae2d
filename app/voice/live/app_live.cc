// The app's own choice of collaborators for its one conversation.
#include "app/voice/live/app_live.h"

#include "app/core/files/owned_path.h"
#include "app/voice/live/live_links.h"

namespace orvanel::app {

// The setup is taken by value so that its owned pieces can be moved on into the parts. Loop and
// config are dereferenced without a check and must be set.
std::shared_ptr<Live> makeAppLive(AppLiveSetup setup) {
  LiveParts parts;
  parts.loop = setup.loop;
  parts.chats = setup.chats;
  parts.output = setup.output;
  parts.preferences = setup.preferences;
  parts.trace = setup.trace;
  parts.realtime = std::make_unique<RealtimeLink>(
      std::make_unique<RealtimeClient>(setup.apiKey, *setup.loop, std::move(setup.connector),
                                       realtimeEndpoint(*setup.config), setup.trace));
  parts.hands = std::make_unique<HandsLink>(std::move(setup.hands));
  parts.screen =
      setup.screen ? std::move(setup.screen) : std::make_unique<SilentScreenReader>(*setup.loop);
  parts.history =
      setup.history ? std::move(setup.history) : std::make_unique<EmptyHistory>(*setup.loop);
  parts.teaching = setup.teaching ? std::move(setup.teaching) : std::make_unique<IdleTeaching>();
  parts.ownedFolders = appOwnedFolders(*setup.config);
  parts.microphoneReady = setup.microphoneReady;
  return Live::create(std::move(parts));
}

}  // namespace orvanel::app
