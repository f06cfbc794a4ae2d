// NotificationCenter: in-process notifications by name, delivered synchronously on the
// posting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace orvanel::app {

class NotificationCenter {
 public:
  using Observer = std::function<void()>;
  using Token = std::uint64_t;

  // Calls `observer` for every later post of `name`, until removed.
  Token observe(const std::string& name, Observer observer);
  void remove(Token token);
  // Calls the observers of `name` on this thread before returning. Observers may post,
  // observe and remove; an observer added during a post is called from the next post on.
  void post(const std::string& name);

 private:
  std::mutex mutex_;
  Token next_ = 1;
  std::map<Token, std::pair<std::string, Observer>> observers_;
};

}  // namespace orvanel::app
