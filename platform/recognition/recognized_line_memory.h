// RecognizedLineMemory: what the text recognizer read in line images it has already seen,
// kept by a key made from their pixels, so that the unchanged lines of a changed picture
// are not read again.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvanel::platform {

// Holds at most `capacity` readings; the least recently used goes first. Not safe for two
// threads at once: its owner uses it from one recognition at a time.
class RecognizedLineMemory final {
 public:
  // What one line image read as: its text ("" when it held no word) and the confidence.
  struct Reading {
    std::string text;
    float confidence = 0;
  };

  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit RecognizedLineMemory(std::size_t capacity = kDefaultCapacity);
  RecognizedLineMemory(const RecognizedLineMemory&) = delete;
  RecognizedLineMemory& operator=(const RecognizedLineMemory&) = delete;

  // The reading kept under `key`, which becomes the most recently used; none when there is
  // none.
  std::optional<Reading> find(const std::string& key);
  // Keeps `reading` under `key`, replacing what was kept there, and drops the least
  // recently used readings beyond the capacity.
  void remember(const std::string& key, Reading reading);
  std::size_t size() const { return index_.size(); }
  // Every key kept, the most recently used first.
  std::vector<std::string> keys() const;

 private:
  using Entry = std::pair<std::string, Reading>;
  std::size_t capacity_;
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace orvanel::platform
