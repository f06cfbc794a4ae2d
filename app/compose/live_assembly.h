// The conversation's assembler: its chat threads, its action-service client and the
// conversation itself over the environment; and the app's conversations, which also read the
// screen, record the activity history and demonstrations, and show the teaching card.
#pragma once

#include <memory>

#include "app/compose/app_environment.h"
#include "app/hands/hands.h"
#include "app/shell/app.h"
#include "app/chats/chat_store.h"
#include "app/live/app_live.h"
#include "app/speech/realtime/beast_ws_transport.h"

namespace orvanel::app::gtk {
class WindowTeachCard;
}

namespace orvanel::app::compose {

class HistoryAssembly;

// The chat threads as the app opens them; in test mode a store inside the user's data fails
// with the refusal.
Result<std::unique_ptr<ChatStore>> openChatStore(const AppEnvironment& environment);

// The action-service client made as the app makes it: its lines in the environment's trace,
// the service's standard error in its service log. Not started.
std::shared_ptr<hands::Hands> assembleHands(const AppEnvironment& environment);

// The conversation of `live`, its loop, configuration, preferences and trace taken from the
// environment (whatever `live` held there is replaced).
std::shared_ptr<Live> assembleLive(const AppEnvironment& environment, AppLiveSetup live);

// The app's conversations: each with its own action-service client, the realtime sockets on
// `io`, the screen read through the shared desktop, the activity recorder of `history` and the
// demonstration recorder; the teaching card (when there is one) shows what that records.
// Everything passed must outlive the conversations made.
class AppConversations {
 public:
  AppConversations(const AppEnvironment& environment, WsIoThread& io, ChatStore& chats, HistoryAssembly& history,
                   gtk::WindowTeachCard* teachCard);

  // The delegate whose life bounds the card's handlers; set once it is made.
  void setDelegate(std::weak_ptr<shell::App> delegate) { delegate_ = std::move(delegate); }

  // The conversation for the delegate's `makeLive`; a test run that aims the demonstration
  // folder at the user's real data stops the program.
  std::shared_ptr<ports::LivePort> make(const ports::LiveArguments& arguments);

 private:
  AppEnvironment environment_;
  WsIoThread& io_;
  ChatStore& chats_;
  HistoryAssembly& history_;
  gtk::WindowTeachCard* teachCard_;
  std::weak_ptr<shell::App> delegate_;
};

}  // namespace orvanel::app::compose
