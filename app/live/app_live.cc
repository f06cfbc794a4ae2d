// The app's own choice of collaborators for its one conversation.
#include "app/live/app_live.h"

#include "app/core/files/owned_path.h"
#include "app/live/live_links.h"
#include "app/live/live_recorder.h"
#include "app/live/tools/live_tool_catalogue.h"

namespace orvanel::app {

std::shared_ptr<Live> makeAppLive(AppLiveSetup setup) {
  LiveParts parts;
  parts.loop = setup.loop;
  parts.chats = setup.chats;
  parts.output = setup.output;
  parts.preferences = setup.preferences;
  parts.trace = setup.trace;
  // Made before the teaching part, because makeTeaching below takes a reference to this very link.
  parts.realtime = std::make_unique<RealtimeLink>(std::make_unique<RealtimeClient>(
      setup.apiKey, *setup.loop, std::move(setup.connector), realtimeEndpoint(*setup.config),
      setup.trace, liveToolCatalogue()));
  parts.hands = std::make_unique<HandsLink>(std::move(setup.hands));
  parts.screen =
      setup.screen ? std::move(setup.screen) : std::make_unique<SilentScreenReader>(*setup.loop);
  if (setup.history) {
    parts.history = std::move(setup.history);
  } else if (setup.recorder) {
    parts.history = std::make_unique<RecorderLiveHistory>(setup.recorder, *setup.loop);
  } else {
    parts.history = std::make_unique<EmptyHistory>(*setup.loop);
  }
  parts.recorder = setup.recorder;
  if (setup.teaching) {
    parts.teaching = std::move(setup.teaching);
  } else if (setup.makeTeaching) {
    parts.teaching = setup.makeTeaching(*parts.realtime);
  } else {
    parts.teaching = std::make_unique<IdleTeaching>();
  }
  parts.ownedFolders = appOwnedFolders(*setup.config);
  // The second of the owned folders; at() throws if the list is shorter than two.
  parts.skillsRoot = parts.ownedFolders.at(1);
  parts.microphoneReady = setup.microphoneReady;
  return Live::create(std::move(parts));
}

}  // namespace orvanel::app
