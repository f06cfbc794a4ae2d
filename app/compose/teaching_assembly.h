// The teaching feature's assembler: the demonstration recorder and live feed a conversation
// makes on the environment's shared desktop, and the teaching card's part of that wiring.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/compose/app_environment.h"
#include "app/shell/app.h"
#include "app/live/live.h"
#include "app/live/teaching/recorder_teaching.h"

namespace orvanel::app::gtk {
class WindowTeachCard;
}

namespace orvanel::app::compose {

using TeachingFactory = std::function<std::unique_ptr<LiveTeaching>(LiveRealtime& realtime)>;

// The factory for `AppLiveSetup::makeTeaching`: a RecorderTeaching on the environment's
// desktop (which must be set), screenshots through the engine, recordings in its data folder.
// `made` is set to the recorder once made (the conversation owns it); `refused` gets the
// store guard's refusal when a test run aims the folder at the user's data (unset: the
// refusal is the recorder's failure to start).
TeachingFactory assembleTeaching(const AppEnvironment& environment, RecorderTeaching*& made,
                                 std::function<void(const std::string& refusal)> refused = {});

// The demonstration recorder's setup on the environment's desktop (which must be set):
// screenshots through the engine, recordings in its data folder; the same a conversation's
// teaching records with.
TeachRecorderSetup assembleRecorder(const AppEnvironment& environment);

// Shows on `card` what `recorder` films (and keeps its clicks out of the recording), the
// skills `conversation` offers and the checklist it learned. Each handler does nothing once
// `delegate` is gone; the card must outlive the delegate.
void wireTeachCard(gtk::WindowTeachCard& card, RecorderTeaching& recorder, Live& conversation,
                   std::weak_ptr<shell::App> delegate);

}  // namespace orvanel::app::compose
