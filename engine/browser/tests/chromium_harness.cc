// Process plumbing for the Chromium tests. Polling here waits for outside programs to come
// up; no test asserts how long anything takes.
#include "engine/browser/tests/chromium_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "engine/browser/cdp_discovery.h"
#include "engine/browser/devtools_port_file.h"

namespace orvanel::engine::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads one line from `fd` within `seconds`; empty on time-out or end of file.
std::string readLine(int fd, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  std::string line;
  while (Clock::now() < deadline) {
    // Waits at most 100 ms at a time so that the deadline is looked at again even when nothing
    // arrives. A poll cut short by a signal takes the same path.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // Takes one byte at a time so that nothing after the newline is consumed. A line cut off by
    // end of file is dropped, not returned in part.
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

}  // namespace

// Starts argv[0] in a process group of its own, with standard input from /dev/null and errors
// written to stderrPath. A negative stdoutFd discards the output, and an empty home keeps the
// inherited HOME. A program that cannot be executed ends with status 127 and is not reported here,
// so the caller notices it only by the missing output.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdoutFd,
                           const std::string& stderrPath, const std::string& home) {
  // The pointers refer to the strings in argv, and the list is finished before fork so that the
  // child has no memory to allocate for it.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // A test process that dies without its destructors still takes the child with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Parent and child both set the group, so it exists whichever of them runs first. stop relies on
  // it to reach the program's own children.
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

// The source is left with -1, so its destructor has nothing to kill.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far is killed and reaped before the new one is taken over. Assigning an
    // empty ChildProcess is therefore a way to stop one, which the harness destructor uses.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  // Also guards the signals below: kill with 0 would hit the test's own process group, and kill
  // with -1 every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the child so that no zombie remains, and waits again when a signal interrupts the call.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Works in stages: temporary folder, page server, browser, debugging port, visible page. A stage
// that fails sets error_ and returns without throwing, so the object still counts as built and its
// destructor clears up whatever had been started.
ChromiumHarness::ChromiumHarness(const std::map<std::string, std::string>& pages,
                                 const std::string& startPage, const std::string& title) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/orvanel-chromium-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  root_ = pattern;
  std::filesystem::create_directories(root_ + "/www");
  for (const auto& [name, text] : pages)
    std::ofstream(root_ + "/www/" + name, std::ios::binary) << text;

  int out[2];
  // O_CLOEXEC keeps both ends out of started programs. The copy that dup2 makes as standard output
  // does not inherit the flag, so the server can still write to it.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // Port 0 lets the server choose its port, and -u makes Python write its start line at once,
  // where it would otherwise sit in a buffer.
  server_ = ChildProcess({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                          "--directory", root_ + "/www"},
                         out[1], root_ + "/server.log");
  ::close(out[1]);
  // The parent has closed its write end by now, so a server that dies early ends the read at once
  // and does not use up the 15 seconds.
  const std::string banner = readLine(out[0], 15);
  ::close(out[0]);
  const std::size_t at = banner.find(" port ");
  if (at == std::string::npos) {
    error_ = "the page server did not start: " + banner;
    return;
  }
  // The searched text is 6 characters long and stoi stops at the first character that is no digit,
  // so "port 41233 (http" gives 41233.
  webPort_ = static_cast<std::uint16_t>(std::stoi(banner.substr(at + 6)));

  std::vector<std::string> argv = {"/usr/bin/chromium",
                                   "--headless=new",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--user-data-dir=" + profile(),
                                   "--remote-debugging-address=127.0.0.1",
                                   "--remote-debugging-port=0"};
  // Chromium refuses to run as root while its sandbox is on.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back(pageURL(startPage));
  // HOME is the temporary folder, so files Chromium puts under it disappear with the rest.
  browser_ = ChildProcess(argv, -1, root_ + "/chromium.log", root_);

  const auto portDeadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < portDeadline && devToolsPort_ == 0) {
    // Chromium picks its own port and writes it to this file once it is up. A missing file and
    // text that does not yet hold a port are treated alike: wait 100 ms and read again.
    CDPResult<std::string> text = readDevToolsActivePort(profile() + "/DevToolsActivePort");
    if (text.ok()) {
      if (const auto port = devToolsPortFromText(text.value())) devToolsPort_ = *port;
    }
    if (devToolsPort_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (devToolsPort_ == 0) {
    error_ = "Chromium wrote no DevToolsActivePort";
    return;
  }
  cdpURL_ = "http://127.0.0.1:" + std::to_string(devToolsPort_);

  const auto pageDeadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < pageDeadline) {
    CDPResult<Json> targets = fetchCDPTargets(cdpURL_, 5);
    if (targets.ok()) {
      for (const Json& t : targets.value()) {
        // A page can be listed before it has loaded, so address and title must both match before
        // the harness counts as ready. This return is the successful one and leaves error_ unset.
        if (t.value("type", "") == "page" && t.value("url", "") == pageURL(startPage) &&
            t.value("title", "") == title) {
          return;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "Chromium did not show " + pageURL(startPage);
}

// Returns an empty string on success and a description of the failure otherwise. The new page is
// opened before the others are closed, so the browser is never left without one.
std::string ChromiumHarness::showOnly(const std::string& page, const std::string& title) {
  const std::string opened = httpExchange(devToolsPort_, "PUT", "/json/new?" + pageURL(page));
  if (opened.find("200 OK") == std::string::npos) return "Chromium opened no page: " + opened;
  const std::size_t body = opened.find("\r\n\r\n");
  // Parsing with exceptions turned off yields a value that is no object when the text is broken,
  // which ends in the empty id handled below.
  const Json made = Json::parse(opened.substr(body == std::string::npos ? 0 : body + 4), nullptr, false);
  const std::string kept = made.is_object() ? made.value("id", "") : "";
  if (kept.empty()) return "Chromium named no new page: " + opened;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    CDPResult<Json> targets = fetchCDPTargets(cdpURL_, 5);
    bool shown = false, others = false;
    if (targets.ok()) {
      for (const Json& t : targets.value()) {
        if (t.value("type", "") != "page") continue;
        if (t.value("id", "") != kept) {
          // Set even though the page is being closed here, so success needs a later round whose
          // list confirms it. If round one shows the old and the new page, the old one is closed,
          // and round two returns once only the new one is listed.
          others = true;
          httpExchange(devToolsPort_, "GET", "/json/close/" + t.value("id", ""));
        } else {
          shown = t.value("url", "") == pageURL(page) && t.value("title", "") == title;
        }
      }
    }
    if (shown && !others) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "Chromium did not show " + pageURL(page) + " alone";
}

// Chromium's crash handler leaves the browser's process group; it is found by the
// temporary folder on its command line, which only this harness's processes carry.
static void killProcessesMentioning(const std::string& text) {
  std::error_code ec;
  // With the error code passed in, an unreadable /proc gives an empty loop and no exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    // The arguments are separated by zero bytes, so the file is read whole as binary. A process
    // that has ended meanwhile gives an empty text and does not match.
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    if (cmdline.find(text) == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != ::getpid()) ::kill(pid, SIGKILL);
  }
}

// The order matters: the programs go first, then stragglers found by the folder name, and the
// folder last, when nothing should be writing to it any more.
ChromiumHarness::~ChromiumHarness() {
  browser_ = ChildProcess();
  server_ = ChildProcess();
  // Without the check, an empty root_ would make the search text a single slash, which matches
  // nearly every command line on the machine.
  if (!root_.empty()) killProcessesMentioning(root_ + "/");
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string ChromiumHarness::pageURL(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(webPort_) + "/" + name;
}

// Returns the raw answer, status line and headers included, or an empty string when the connection
// fails. Callers look for the status themselves.
std::string httpExchange(std::uint16_t port, const std::string& method, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = method + " " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The browser keeps the connection open, so the answer ends where its length says.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      const std::size_t headEnd = answer.find("\r\n\r\n");
      // The head may arrive in several pieces, so nothing is decided until its blank line is
      // there.
      if (headEnd == std::string::npos) continue;
      std::size_t length = 0;
      // Only a field inside the head counts, not the same words in the body. The name with its
      // colon is 15 characters, and stoul skips the space after it. If the head ends at 100 and
      // the length is 20, reading stops at 124 bytes. With no such field the length stays 0 and
      // reading stops after the head.
      const std::size_t field = answer.find("Content-Length:");
      if (field != std::string::npos && field < headEnd)
        length = std::stoul(answer.substr(field + 15));
      if (answer.size() >= headEnd + 4 + length) break;
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace orvanel::engine::testing
