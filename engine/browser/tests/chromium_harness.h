// A real headless Chromium for tests: static pages in a temporary folder served by
// python3's http.server, and a browser on a temporary profile showing one of them. Both
// processes are started here and killed, with their process groups, when the harness
// goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvanel::engine::testing {

// A child process in its own process group; the group is killed and the child reaped on
// destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts argv[0] with the arguments; its standard output goes to `stdoutFd` when that is
  // not negative, else to /dev/null, and standard error to `stderrPath`. A non-empty
  // `home` becomes its HOME.
  ChildProcess(const std::vector<std::string>& argv, int stdoutFd, const std::string& stderrPath,
               const std::string& home = "");
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();
  pid_t pid() const { return pid_; }

 private:
  void stop();
  pid_t pid_ = -1;
};

class ChromiumHarness {
 public:
  // `pages` maps file names to their text. Waits (at most 15 s for the port file, then 15 s
  // for the page) until the browser lists `startPage` with the title `title`; error() then
  // says what failed.
  ChromiumHarness(const std::map<std::string, std::string>& pages, const std::string& startPage,
                  const std::string& title);
  ~ChromiumHarness();
  ChromiumHarness(const ChromiumHarness&) = delete;
  ChromiumHarness& operator=(const ChromiumHarness&) = delete;

  // Leaves the browser with one page target, a new one showing `page` with the title
  // `title`, as a browser started on that page shows it: every other page is closed. Waits
  // as the constructor does; the empty text on success, else what failed.
  std::string showOnly(const std::string& page, const std::string& title);

  const std::string& error() const { return error_; }
  // "http://127.0.0.1:<port>" of the browser's DevTools endpoint.
  const std::string& cdpURL() const { return cdpURL_; }
  std::string pageURL(const std::string& name) const;
  const std::string& root() const { return root_; }
  std::string profile() const { return root_ + "/prof"; }
  std::uint16_t devToolsPort() const { return devToolsPort_; }

 private:
  std::string root_;
  std::string error_;
  std::string cdpURL_;
  std::uint16_t webPort_ = 0;
  std::uint16_t devToolsPort_ = 0;
  ChildProcess server_;
  ChildProcess browser_;
};

// Sends one HTTP request with an empty body to 127.0.0.1 and returns the whole answer.
std::string httpExchange(std::uint16_t port, const std::string& method, const std::string& target);

}  // namespace orvanel::engine::testing
