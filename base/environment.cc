// Reads the environment once into a value that can be passed around and faked in tests.
#include "base/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace orvanel {

Environment currentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // The first '=' splits, so A=b=c gives the name A and the value b=c.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    // emplace keeps an existing key, so of duplicate names the first in environ wins.
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::optional<std::string> lookup(const Environment& environment, const std::string& name) {
  const auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

std::string homeDirectory(const Environment& environment) {
  if (auto home = lookup(environment, "HOME"); home && !home->empty() && home->front() == '/') {
    return *home;
  }
  return accountHomeDirectory();
}

std::string accountHomeDirectory() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to suggest; 16384 bytes then serve.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when no entry exists, leaving found null, so both are tested. pw_dir
  // points into buffer, and the returned string copies it before buffer is freed.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace orvanel
