// Published: a model's field that tells its watchers every time it is assigned. The History
// window's views watch the fields they draw and redraw when one is set; a model that wants
// to spare the views assigns only when the value really changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace orvanel::app::history_window {

// A published value: a field with a change notification, sent on every assignment.
// Single-threaded (the loop thread); watchers may set, watch and unwatch from inside a
// notification: a watcher removed during one is not called afterwards, one added during
// one is first called by the next assignment.
template <typename T>
class Published {
 public:
  using Token = std::uint64_t;

  explicit Published(T initial = T{}) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Assigns, then notifies every watcher, also when the value is equal to the old one.
  void set(T value) {
    value_ = std::move(value);
    ++assignments_;
    std::vector<Token> tokens;
    tokens.reserve(watchers_.size());
    for (const auto& [token, watcher] : watchers_) tokens.push_back(token);
    for (Token token : tokens) {
      auto found = watchers_.find(token);
      if (found == watchers_.end()) continue;
      // A copy: the watcher may unwatch itself while it runs.
      std::function<void()> watcher = found->second;
      watcher();
    }
  }

  // Calls `changed` after every assignment until unwatched; never 0.
  Token watch(std::function<void()> changed) {
    const Token token = nextToken_++;
    watchers_.emplace(token, std::move(changed));
    return token;
  }
  // Unknown or already removed tokens are ignored.
  void unwatch(Token token) { watchers_.erase(token); }

  // How many times set() ran (tests count these).
  std::uint64_t assignments() const { return assignments_; }

 private:
  T value_;
  std::map<Token, std::function<void()>> watchers_;
  Token nextToken_ = 1;
  std::uint64_t assignments_ = 0;
};

}  // namespace orvanel::app::history_window
