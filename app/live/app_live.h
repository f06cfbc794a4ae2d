// The conversation the app makes when a speech-service key is configured: the real
// realtime client and action-service client, with the stand-ins for the collaborators that
// are not connected yet unless the caller passes its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/paths/config.h"
#include "app/live/live.h"
#include "app/speech/realtime/ws_transport.h"

namespace orvanel::app {

struct AppLiveSetup {
  std::string apiKey;
  MainLoop* loop = nullptr;        // must outlive the conversation
  const Config* config = nullptr;  // must outlive the conversation
  ChatStore* chats = nullptr;      // must outlive the conversation
  ports::SpeechOutputPort* output = nullptr;
  AppPreferences* preferences = nullptr;
  Trace trace = [](std::string_view) {};
  std::shared_ptr<hands::Hands> hands;  // the app's client
  WsConnector connector;         // the transport of each realtime socket
  bool microphoneReady = false;
  // None: the stand-ins (nothing on screen, no history, no recording).
  std::unique_ptr<ScreenReader> screen;
  std::unique_ptr<LiveHistory> history;
  std::unique_ptr<LiveTeaching> teaching;
  // Makes the teaching recorder and feed on the conversation's realtime link; used when
  // `teaching` is none.
  std::function<std::unique_ptr<LiveTeaching>(LiveRealtime& realtime)> makeTeaching;
  // The activity recorder; when given, also the conversation's history unless `history` is.
  std::shared_ptr<ActivityHistory> recorder;
};

std::shared_ptr<Live> makeAppLive(AppLiveSetup setup);

}  // namespace orvanel::app
