// ServiceLines: the request lines a client has written to a fake service's standard input,
// read without blocking and parsed; a line not yet ended waits for the next call.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"

namespace orvanel::test_support {

class ServiceLines {
 public:
  // The whole lines written to `input` since the last call.
  std::vector<Json> take(int input) {
    ::fcntl(input, F_SETFL, O_NONBLOCK);
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(input, chunk, sizeof chunk)) > 0)
      pending_.append(chunk, static_cast<std::size_t>(got));
    std::vector<Json> lines;
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;
         pending_.erase(0, end + 1)) {
      lines.push_back(parseJsonDocument(pending_.substr(0, end)).value());
    }
    return lines;
  }

 private:
  std::string pending_;
};

}  // namespace orvanel::test_support
