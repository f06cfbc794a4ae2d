// The app's chat threads as the delegate sees them: the chat store on disk, opened once at
// launch, behind the delegate's ChatStorePort seam.
#pragma once

#include <memory>

#include "app/core/prefs/app_preferences.h"
#include "app/ports/neighbours.h"
#include "app/chats/chat_store.h"

namespace orvanel::app::compose {

class StoredChats final : public ports::ChatStorePort {
 public:
  // `preferences` must outlive this object.
  StoredChats(std::unique_ptr<app::ChatStore> store, AppPreferences& preferences)
      : store_(std::move(store)), preferences_(preferences) {}

  void removeLegacyFixtures() override { store_->removeLegacyFixtures(preferences_); }

  // The store itself, for the conversation that records into it.
  app::ChatStore& store() { return *store_; }

 private:
  std::unique_ptr<app::ChatStore> store_;
  AppPreferences& preferences_;
};

}  // namespace orvanel::app::compose
