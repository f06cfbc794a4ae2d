// Lookups check the path as written and as resolved, so a link placed in an allowed
// folder cannot lead into a forbidden one.
#include "engine/core/executable_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "base/private_directory.h"

namespace orvanel::engine {
namespace {

// Entries must stay lower-case: a component is folded to lower case before it is compared, so an
// upper-case entry would never match.
constexpr std::array<std::string_view, 9> kLegacyToolRoots = {
    ".asdf", ".build", ".bun", ".cargo", ".dotnet", ".local", ".nvm", ".pyenv", ".volta"};

// Takes its argument by value because it folds the case in place. The whole component must match:
// ".Cargo" does, ".cargo-old" does not.
bool isLegacyToolRoot(std::string component) {
  if (component.size() < 2 || component[0] != '.') return false;
  for (char& c : component) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view root : kLegacyToolRoots) {
    if (root == component) return true;
  }
  return false;
}

// The resolved path of an acceptable executable at `path`, or nothing.
std::optional<std::string> resolvedExecutable(const std::string& path) {
  // The system calls below read a C string that ends at the first NUL, so without this test they
  // would examine a shorter path than the one checked here.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  if (isForbiddenLegacyExecutablePath(path)) return std::nullopt;
  // With a null buffer realpath allocates the result with malloc, hence std::free as the deleter.
  // It fails when a component does not exist.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  std::string resolved(real.get());
  // Catches a link such as /usr/local/bin/tool pointing to /home/u/.cargo/bin/tool, which passes
  // the check on the written path.
  if (isForbiddenLegacyExecutablePath(resolved)) return std::nullopt;
  struct stat info {};
  // The file type matters because X_OK on a folder only means it may be searched, so a folder
  // would pass the access test alone.
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::access(resolved.c_str(), X_OK) != 0) return std::nullopt;
  return resolved;
}

}  // namespace

bool somethingExistsAt(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool isForbiddenLegacyExecutablePath(std::string_view path) {
  const std::string normal = lexicallyNormalPath(std::string(path));
  std::size_t start = 0;
  // The last component sets start to size + 1, which ends the loop. "/home/u/.Cargo/bin" is tried
  // as "", "home", "u" and ".Cargo", where it answers true.
  while (start <= normal.size()) {
    std::size_t end = normal.find('/', start);
    if (end == std::string::npos) end = normal.size();
    if (isLegacyToolRoot(normal.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> executablePath(const std::vector<std::string>& candidates,
                                          const Environment& environment) {
  std::vector<std::string> folders;
  const std::string searchPath = lookup(environment, "PATH").value_or("");
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    // Dropping empty entries also lets the loop below read folder[0] and folder.back().
    if (end > start) folders.push_back(searchPath.substr(start, end - start));
    start = end + 1;
  }
  // Candidate order outranks PATH order: the first name found in the last folder beats the second
  // name found in the first.
  for (const std::string& candidate : candidates) {
    if (!candidate.empty() && candidate[0] == '/') {
      if (auto found = resolvedExecutable(candidate)) return found;
      continue;
    }
    for (const std::string& folder : folders) {
      if (folder[0] != '/' || isForbiddenLegacyExecutablePath(folder)) continue;
      const std::string joined =
          folder.back() == '/' ? folder + candidate : folder + "/" + candidate;
      if (auto found = resolvedExecutable(joined)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace orvanel::engine
