// Assembles the conversation the way every mode of the app makes it.
#include "app/compose/live_assembly.h"

#include <cstdio>
#include <cstdlib>

#include "app/compose/history_assembly.h"
#include "app/compose/teaching_assembly.h"
#include "app/compose/live_screen_reader.h"
#include "app/screen/conversation_reader.h"

namespace orvanel::app::compose {

Result<std::unique_ptr<ChatStore>> openChatStore(const AppEnvironment& environment) {
  ChatStoreSetup setup;
  setup.clock = &environment.loop.clock();
  setup.environment = environment.environment;
  setup.data = environment.folders.data;
  setup.trace = environment.trace;
  return ChatStore::open(std::move(setup));
}

std::shared_ptr<hands::Hands> assembleHands(const AppEnvironment& environment) {
  hands::HandsSetup setup;
  setup.config = &environment.config;
  setup.loop = &environment.loop;
  setup.launcher = &environment.launcher;
  setup.trace = environment.trace;
  setup.serviceLogPath = environment.serviceLogPath;
  setup.appExecutable = environment.appExecutable;
  return hands::Hands::create(setup);
}

std::shared_ptr<Live> assembleLive(const AppEnvironment& environment, AppLiveSetup live) {
  live.loop = &environment.loop;
  live.config = &environment.config;
  live.preferences = environment.preferences;
  live.trace = environment.trace;
  return makeAppLive(std::move(live));
}

AppConversations::AppConversations(const AppEnvironment& environment, WsIoThread& io, ChatStore& chats,
                                   HistoryAssembly& history, gtk::WindowTeachCard* teachCard)
    : environment_(environment), io_(io), chats_(chats), history_(history), teachCard_(teachCard) {}

std::shared_ptr<ports::LivePort> AppConversations::make(const ports::LiveArguments& arguments) {
  AppLiveSetup live;
  live.apiKey = arguments.apiKey;
  live.chats = &chats_;
  live.output = arguments.output;
  live.hands = assembleHands(environment_);
  live.connector = beastWsConnector(io_, environment_.loop);
  live.microphoneReady = arguments.microphoneReady;
  live.recorder = history_.makeRecorder();
  live.screen = std::make_unique<LiveScreenReader>(screen::makeConversationReader(
      environment_.loop, *environment_.desktop, *environment_.preferences, environment_.config,
      arguments.speechContextEnabled, arguments.speechContextHistoryMode));
  // The demonstration recorder and feed on the shared desktop, screenshots through the
  // launcher; a test run aimed at the user's real data stops the app here.
  RecorderTeaching* recorder = nullptr;
  live.makeTeaching = assembleTeaching(environment_, recorder, [](const std::string& refusal) {
    std::fprintf(stderr, "OrvanelCorvantis: %s\n", refusal.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  });
  std::shared_ptr<Live> conversation = assembleLive(environment_, std::move(live));
  // The card's part of the teaching wiring that the delegate's seam does not carry.
  if (teachCard_ != nullptr && recorder != nullptr) wireTeachCard(*teachCard_, *recorder, *conversation, delegate_);
  return conversation;
}

}  // namespace orvanel::app::compose
