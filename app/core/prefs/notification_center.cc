// Observers are copied out under the lock and called without it, so they may re-enter.
#include "app/core/prefs/notification_center.h"

#include <vector>

namespace orvanel::app {

NotificationCenter::Token NotificationCenter::observe(const std::string& name, Observer observer) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  observers_.emplace(token, std::make_pair(name, std::move(observer)));
  return token;
}

void NotificationCenter::remove(Token token) {
  std::lock_guard lock(mutex_);
  observers_.erase(token);
}

void NotificationCenter::post(const std::string& name) {
  std::vector<Observer> calls;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : observers_) {
      if (entry.first == name) calls.push_back(entry.second);
    }
  }
  for (const Observer& call : calls) call();
}

}  // namespace orvanel::app
