// The shared start of a suite whose tests all use what it starts once inside tests/x11_session
// with a session bus: a home folder of its own, the test applications it starts there, and the
// real desktop backend over the session's display.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/environment.h"
#include "base/spawned_process.h"
#include "platform/desktop/tests/bounded_wait.h"
#include "platform/desktop/tests/engine_desktop_options.h"
#include "platform/desktop/x11/x11_desktop.h"

namespace orvanel::platform::x11 {

// A bound for a broken session, never a wait for work.
inline constexpr int kSessionPatienceMs = 120'000;
// The bound of one wait for an application's elements or effects, by the clock however
// long each look takes: a failing wait ends the test with its own message well before the
// whole session's limit (400 s).
inline constexpr int kElementPatienceMs = 100'000;
// The most elements one search looks at.
inline constexpr std::size_t kSearchElements = 20'000;

// Whether this process runs inside tests/x11_session, and whether that session has a bus.
inline bool inX11Session() { return std::getenv("ORVANEL_X11_SESSION") != nullptr; }
inline bool withoutSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr; }

// The variables of this process a test application started in the session inherits.
inline const std::vector<std::string>& sessionApplicationVariables() {
  // XDG_CACHE_HOME among them: without it, Mesa (WebKitGTK's and Chromium's drawing) writes
  // its shader cache under the account's home from the password file, whatever HOME says.
  static const std::vector<std::string> names = {"DISPLAY",         "DBUS_SESSION_BUS_ADDRESS",
                                                 "HOME",            "XDG_RUNTIME_DIR",
                                                 "XDG_CACHE_HOME",  "PATH",
                                                 "GSETTINGS_BACKEND"};
  return names;
}

// Starts Chromium in the session on the local page file `page`, with its own profile under
// `home`, its pages shown to accessibility, in a process group of its own (end it with
// signalGroup).
inline Result<SpawnedProcess> startChromiumOn(const std::string& home, const std::string& page) {
  SpawnSpec spec;
  spec.program = "/usr/bin/chromium";
  spec.arguments = {"--no-first-run", "--no-default-browser-check", "--disable-gpu",
                    "--password-store=basic", "--force-renderer-accessibility",
                    "--user-data-dir=" + home + "/chromium", "file://" + page};
  if (geteuid() == 0) spec.arguments.insert(spec.arguments.begin(), "--no-sandbox");
  for (const std::string& name : sessionApplicationVariables()) {
    if (const char* value = std::getenv(name.c_str())) spec.environment[name] = value;
  }
  spec.ownProcessGroup = true;
  return SpawnedProcess::spawn(spec);
}

// The major release of the Chromium startChromiumOn starts ("Chromium 156.0…"), or 0 when its
// binary does not say.
inline int installedChromiumMajor() {
  std::FILE* answer = ::popen("/usr/lib/chromium/chromium --version 2>/dev/null", "r");
  if (answer == nullptr) return 0;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, answer) != nullptr;
  ::pclose(answer);
  int major = 0;
  return read && std::sscanf(line, "Chromium %d", &major) == 1 ? major : 0;
}

// Ends a browser startChromiumOn started, with its whole process group, and forgets it.
inline void endChromium(SpawnedProcess*& browser) {
  if (browser == nullptr) return;
  browser->signalGroup(SIGTERM);
  browser->reap();
  delete browser;
  browser = nullptr;
}

// The fixture base of such a suite. `Suite` is the derived fixture, so that each suite holds
// its own home and desktop; `kSearchDepth` bounds how deep `find` walks an element tree.
// The derived SetUpTestSuite calls startHome, starts its applications, then openDesktop; its
// TearDownTestSuite calls closeDesktop, ends its applications, then removeHome. Every test is
// skipped outside a session with a bus.
template <typename Suite, int kSearchDepth>
class X11SessionSuite : public testing::Test {
 protected:
  // Outside a session with a bus, false and nothing is made. Otherwise a fresh folder from
  // `pattern` (a mkdtemp pattern) becomes the suite's home and this process's HOME; false
  // (with a failure recorded) when it cannot be made.
  static bool startHome(const char* pattern) {
    if (!inX11Session() || withoutSessionBus()) return false;
    std::string folder(pattern);
    if (mkdtemp(folder.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << pattern;
      return false;
    }
    home_ = new std::string(folder);
    setenv("HOME", home_->c_str(), 1);
    setenv("XDG_CACHE_HOME", (*home_ + "/.cache").c_str(), 1);
    return true;
  }

  // Opens the suite's desktop over the session's display with `environment`.
  static void openDesktop(const Environment& environment) {
    Result<std::unique_ptr<X11Desktop>> opened = X11Desktop::open(
        std::getenv("DISPLAY"), environment, engineDesktopOptions(environment));
    ASSERT_TRUE(opened.ok()) << opened.error();
    desktop_ = opened.value().release();
  }

  static void closeDesktop() {
    delete desktop_;
    desktop_ = nullptr;
  }

  // Removes the home with everything in it; errors are ignored on purpose, as the folder is
  // the suite's own and a leftover harms no other test.
  static void removeHome() {
    if (home_ == nullptr) return;
    std::error_code ignored;
    std::filesystem::remove_all(*home_, ignored);
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    if (!inX11Session() || withoutSessionBus()) GTEST_SKIP() << "runs inside tests/x11_session with a bus";
    ASSERT_NE(desktop_, nullptr);
  }

  X11Desktop& desktop() { return *desktop_; }

  // The string value of `attribute`, or "" when it has none.
  std::string text(const Element& element, std::string_view attribute) {
    const AXRead read = desktop().copyAttributeValue(element, attribute);
    const auto* value = std::get_if<std::string>(&read.value);
    return value != nullptr ? *value : "";
  }

  // The first element below `root` (depth first, at most kSearchDepth levels down) for which
  // `match` holds. Each element is looked at once and at most kSearchElements in all: a
  // tree that names an element twice, or an ancestor as a child, ends the search instead of
  // multiplying it.
  std::optional<Element> find(const Element& root, const std::function<bool(const Element&)>& match) {
    std::vector<std::pair<Element, int>> stack{{root, 0}};
    std::set<std::uint64_t> seen;
    while (!stack.empty() && seen.size() < kSearchElements) {
      const auto [element, depth] = stack.back();
      stack.pop_back();
      if (!seen.insert(element.identity()).second) continue;
      if (match(element)) return element;
      if (depth > kSearchDepth) continue;
      const AXRead children = desktop().copyAttributeValue(element, "AXChildren");
      if (const auto* list = std::get_if<std::vector<Element>>(&children.value)) {
        for (auto child = list->rbegin(); child != list->rend(); ++child) stack.emplace_back(*child, depth + 1);
      }
    }
    return std::nullopt;
  }

  // Owned raw pointers: the suite's statics outlive no test and are freed in its teardown.
  static inline X11Desktop* desktop_ = nullptr;
  static inline std::string* home_ = nullptr;
};

}  // namespace orvanel::platform::x11
