// AppLog: the app's diagnostic log, one dated line per call appended to one file, each line
// naming the process that wrote it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace orvanel::app {

// How components write to the app log. Never fails; may be called from any thread.
using Trace = std::function<void(std::string_view message)>;

// The log's date form in UTC, for example "2026-03-01 09:05:07 +0000".
std::string logDate(WallTime time);

class AppLog {
 public:
  // `clock` must outlive the log.
  AppLog(std::string path, const Clock& clock) : path_(std::move(path)), clock_(clock) {}

  // Appends "<date> [<pid>] <message>\n" with one write, so lines from several threads or
  // processes never mix. The file is made 0600 when missing; its folder is not made. A line
  // that cannot be written (the file is a link, a FIFO, another user's file, its folder is
  // missing...) is dropped.
  void trace(std::string_view message) const;
  Trace tracer() const {
    return [this](std::string_view message) { trace(message); };
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  const Clock& clock_;
};

}  // namespace orvanel::app
